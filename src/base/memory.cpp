// A block of memory owned by one object: from AllocateLarge when large,
// from operator new otherwise; fresh memory touched side by side.
#include "base/base.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace strandel {

LargeBlock::LargeBlock(std::size_t bytes)
    : data_(bytes >= kLargeAllocation ? AllocateLarge(bytes) : ::operator new(bytes)), bytes_(bytes) {}

LargeBlock::~LargeBlock() {
  if (data_ == nullptr) return;
  if (bytes_ >= kLargeAllocation) {
    FreeLarge(data_, bytes_);
  } else {
    ::operator delete(data_);
  }
}

void TouchInParts(void* data, std::size_t bytes, std::size_t parts) {
  // Whole huge pages to each part, so that no page is cleared twice.
  constexpr std::size_t kPage = std::size_t{2} << 20;
  if (bytes == 0) return;
  auto* at = static_cast<unsigned char*>(data);
  const std::size_t pages = (bytes + kPage - 1) / kPage;
  parts = std::min(parts, pages / 4);
  if (parts <= 1) {
    std::memset(at, 0, bytes);
    return;
  }
  RunInParts(parts, [&](std::size_t part) {
    const std::size_t from = std::min(bytes, pages * part / parts * kPage);
    const std::size_t to = std::min(bytes, pages * (part + 1) / parts * kPage);
    std::memset(at + from, 0, to - from);
  });
}

}  // namespace strandel

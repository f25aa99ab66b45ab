// A block of memory owned by one object: from AllocateLarge when large,
// from operator new otherwise.
#include "base/base.h"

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

}  // namespace strandel

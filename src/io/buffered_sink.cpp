// Buffering small writes into large ones.
#include <cstring>

#include "io/io.h"

namespace strandel {

// Small pieces gather in one block, passed below when the next does not fit; after one failed
// write, Flush, Reserve and Write all refuse.
BufferedSink::BufferedSink(ByteSink& below) : below_(below), block_(kBlockSize) {}

bool BufferedSink::Flush() {
  if (failed_) return false;
  if (fill_ != 0 && !below_.Write(buffer(), fill_)) failed_ = true;
  // Emptied on failure too: the unsent bytes are dropped, never retried.
  fill_ = 0;
  return !failed_;
}

std::uint8_t* BufferedSink::Reserve(std::size_t size) {
  // Subtracting keeps a huge size from overflowing a sum, provided fill_ never exceeds kBlockSize.
  if (kBlockSize - fill_ < size && !Flush()) return nullptr;
  if (failed_ || size > kBlockSize) return nullptr;
  return buffer() + fill_;
}

bool BufferedSink::Write(const std::uint8_t* data, std::size_t size) {
  if (failed_) return false;
  if (size >= kBlockSize) {  // a large piece goes straight through
    // Earlier buffered bytes must leave first, or this piece would overtake them.
    if (!Flush()) return false;
    if (!below_.Write(data, size)) failed_ = true;
    return !failed_;
  }
  std::uint8_t* at = Reserve(size);
  if (at == nullptr) return false;
  if (size != 0) std::memcpy(at, data, size);
  Commit(size);
  return true;
}

}  // namespace strandel

// Buffering small writes into large ones.
#include <cstring>

#include "base/base.h"

namespace strandel {

BufferedSink::BufferedSink(ByteSink& below, std::size_t largest)
    : below_(below), largest_(largest < kFirstBlockSize ? kFirstBlockSize : largest > kBlockSize ? kBlockSize : largest),
      block_(kFirstBlockSize) {}

bool BufferedSink::Flush() {
  if (failed_) return false;
  if (fill_ != 0 && !below_.Write(buffer(), fill_)) failed_ = true;
  fill_ = 0;
  return !failed_;
}

std::uint8_t* BufferedSink::Reserve(std::size_t size) {
  if (failed_ || size > kBlockSize) return nullptr;
  if (block_.size() - fill_ >= size) return buffer() + fill_;
  // Full.  When the output has filled at least half of the buffer (or the
  // room asked for is more than the buffer holds), the output is large and
  // the buffer grows (empty, so nothing is copied) until it is a whole
  // block.  A small output that asks for much room at once (the decoder
  // asks for 64 KiB at a time) keeps the first buffer.
  const bool grow = 2 * fill_ >= block_.size() || size > block_.size();
  if (!Flush()) return nullptr;
  if (grow && block_.size() < largest_) {
    std::size_t grown = 2 * block_.size();
    while (grown < size) grown *= 2;
    block_ = LargeBlock(grown < largest_ ? grown : largest_);
  }
  return buffer();
}

bool BufferedSink::Write(const std::uint8_t* data, std::size_t size) {
  if (failed_) return false;
  if (size >= kBlockSize) {  // a large piece goes straight through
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

// Where bytes go: the sink interface, a sink in memory and the buffering
// layer every output is written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memory.h"

namespace strandel {

// Where bytes of an output go: a file, a buffer in memory, a buffering
// layer.  Write answers false once anything failed; a sink that failed stays
// failed.
class ByteSink {
 public:
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;

 protected:
  ByteSink() = default;
  ~ByteSink() = default;
  ByteSink(const ByteSink&) = default;
  ByteSink& operator=(const ByteSink&) = default;
};

// A sink that keeps everything in memory (tests, fuzzers, the benchmark).
class MemorySink final : public ByteSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

// Gathers small writes into blocks of `kBlockSize` bytes before they reach
// the sink below, so a file gets one system call per block.  The buffer
// starts at kFirstBlockSize and doubles each time the output fills it (at
// least half of it), up to kBlockSize: a small output never pays for a
// megabyte of memory, nor for more than the first buffer.
class BufferedSink final : public ByteSink {
 public:
  // One write call per megabyte: large enough that the calls cost nothing,
  // small enough to stay in cache (a buffer the size of the whole output
  // costs more in page faults than it saves).
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  static constexpr std::size_t kFirstBlockSize = std::size_t{1} << 16;
  static_assert(kFirstBlockSize <= kBlockSize, "the buffer grows up to a block");
  // The room a writer that fills the buffer directly (Reserve, Commit) asks
  // for at a time: smaller than a block, so the sink flushes whole blocks of
  // nearly their full size; large enough that the refills cost nothing next
  // to the bytes written.
  static constexpr std::size_t kReserveChunk = std::size_t{64} << 10;
  static_assert(kReserveChunk <= kFirstBlockSize, "a chunk fits in the first buffer");

  explicit BufferedSink(ByteSink& below);
  bool Write(const std::uint8_t* data, std::size_t size) override;
  // Room for at least `size` more bytes at the end of the buffer, flushing
  // first if needed; nullptr once the sink below has failed.  The caller
  // fills up to `size` bytes and reports how many with Commit.  `size` must
  // be at most kBlockSize.
  std::uint8_t* Reserve(std::size_t size);
  void Commit(std::size_t used) { fill_ += used; }
  // Sends everything buffered to the sink below.
  bool Flush();
  bool failed() const { return failed_; }
  // The size of the buffer now.
  std::size_t capacity() const { return block_.size(); }

 private:
  std::uint8_t* buffer() const { return static_cast<std::uint8_t*>(block_.data()); }

  ByteSink& below_;
  LargeBlock block_;  // from kFirstBlockSize up to kBlockSize bytes
  std::size_t fill_ = 0;
  bool failed_ = false;
};

}  // namespace strandel

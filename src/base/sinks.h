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

  // `largest`: the size the buffer grows to at most (kFirstBlockSize to
  // kBlockSize); a sink whose bytes go nowhere keeps the first buffer.
  explicit BufferedSink(ByteSink& below, std::size_t largest = kBlockSize);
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
  std::size_t largest_;
  LargeBlock block_;  // from kFirstBlockSize up to kBlockSize bytes
  std::size_t fill_ = 0;
  bool failed_ = false;
};

// A writing position in the buffer of a BufferedSink, for a writer that
// fills the buffer itself instead of calling Write for every few bytes: it
// asks for room a chunk (kReserveChunk) at a time, writes at `at` up to
// `limit`, and the bytes it wrote are handed over with the next chunk or
// with Commit.  `Room` is BufferedSink, or anything with the same Reserve,
// Commit and failed() (the encoder packs the blocks of its stream into memory).
// Once the sink has failed, Refill gives no room; a writer that must go on
// to its end regardless (the decoder, so that its counts stay exact) writes
// on into a scratch chunk of its own with WriteNowhere.
template <class Room = BufferedSink>
class ChunkCursor {
 public:
  static constexpr std::size_t kChunk = BufferedSink::kReserveChunk;

  explicit ChunkCursor(Room& room) : room_(room) {}
  ChunkCursor(const ChunkCursor&) = delete;
  ChunkCursor& operator=(const ChunkCursor&) = delete;

  // Room for `size` bytes (at most kChunk) at `at`; false when the sink has
  // failed.
  bool Ensure(std::size_t size) { return static_cast<std::size_t>(limit - at) >= size || Refill(); }
  // Hands what was written to the sink and asks for a new chunk of room.
  bool Refill() {
    Commit();
    nowhere_ = false;
    base_ = at = room_.Reserve(kChunk);
    if (at == nullptr) {
      limit = nullptr;
      return false;
    }
    limit = at + kChunk;
    return true;
  }
  // Hands what was written to the sink; the room that is left stays.
  void Commit() {
    const auto used = static_cast<std::size_t>(at - base_);
    if (used != 0 && !nowhere_) room_.Commit(used);
    handed_ += used;
    base_ = at;
  }
  // Commit, and no room is left.
  void Finish() {
    Commit();
    base_ = at = limit = nullptr;
  }
  // After a failed Refill: the `kChunk` bytes at `scratch` are the room from
  // now on, and what is written there is counted but goes nowhere.
  void WriteNowhere(std::uint8_t* scratch) {
    nowhere_ = true;
    base_ = at = scratch;
    limit = scratch + kChunk;
  }
  // Bytes written so far, handed over or not.
  std::uint64_t Position() const { return handed_ + static_cast<std::uint64_t>(at - base_); }
  bool failed() const { return room_.failed(); }

  std::uint8_t* at = nullptr;     // where the next byte goes
  std::uint8_t* limit = nullptr;  // the end of the room

 private:
  Room& room_;
  std::uint8_t* base_ = nullptr;  // the first byte not handed over yet
  std::uint64_t handed_ = 0;
  bool nowhere_ = false;
};

}  // namespace strandel

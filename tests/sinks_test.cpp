// Byte sinks: BufferedSink gathers small writes, gives room to writers that
// fill it directly, grows as the output does and passes on a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/base.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

// Counts the writes that reach it, and can be made to fail.
class CountingSink final : public ByteSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    ++writes;
    if (fail) return false;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
  int writes = 0;
  bool fail = false;
};

TEST(BufferedSink, PassesEveryByteOnInOrderWhileItsBufferGrows) {
  // Pieces of every size class: small writes, room asked for and partly
  // used, a whole block asked for at once, and a piece larger than a block
  // (which goes straight through).
  struct Piece {
    enum { kWrite, kReserve } how;
    std::size_t size, used;
  };
  const std::vector<Piece> pieces = {
      {Piece::kWrite, 1, 1},
      {Piece::kReserve, 100, 60},
      {Piece::kWrite, BufferedSink::kFirstBlockSize - 50, 0},
      {Piece::kReserve, BufferedSink::kFirstBlockSize + 1, BufferedSink::kFirstBlockSize + 1},
      {Piece::kReserve, BufferedSink::kBlockSize, BufferedSink::kBlockSize},
      {Piece::kWrite, 3 * BufferedSink::kFirstBlockSize, 0},
      {Piece::kWrite, BufferedSink::kBlockSize + 7, 0},
      {Piece::kReserve, BufferedSink::kBlockSize, 5},
      {Piece::kWrite, 2, 0},
  };
  CountingSink below;
  Bytes expected;
  {
    BufferedSink sink(below);
    std::uint32_t next = 0;
    for (const Piece& piece : pieces) {
      const std::size_t count = piece.how == Piece::kWrite ? piece.size : piece.used;
      Bytes bytes(count);
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(next++ * 7 / 3);
      expected.insert(expected.end(), bytes.begin(), bytes.end());
      if (piece.how == Piece::kWrite) {
        ASSERT_TRUE(sink.Write(bytes.data(), bytes.size()));
      } else {
        std::uint8_t* room = sink.Reserve(piece.size);
        ASSERT_NE(room, nullptr);
        std::copy(bytes.begin(), bytes.end(), room);
        sink.Commit(bytes.size());
      }
    }
    ASSERT_TRUE(sink.Flush());
    EXPECT_EQ(sink.Reserve(BufferedSink::kBlockSize + 1), nullptr);  // more than a block is never given
  }
  EXPECT_EQ(below.bytes, expected);
}

TEST(BufferedSink, GathersSmallWritesIntoOne) {
  CountingSink below;
  BufferedSink sink(below);
  const Bytes piece = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sink.Write(piece.data(), piece.size()));
  EXPECT_EQ(below.writes, 0);
  ASSERT_TRUE(sink.Flush());
  EXPECT_EQ(below.writes, 1);
  EXPECT_EQ(below.bytes.size(), 10000u);
}

// A small output keeps the first buffer even when room for all of it is
// asked for at once (the decoder asks for 64 KiB at a time); the buffer grows
// once the output has filled half of it or more, or when more room is asked
// for than it holds.  The bytes pass on in order either way.
TEST(BufferedSink, GrowsOnlyForALargeOutput) {
  CountingSink below;
  Bytes expected;
  BufferedSink sink(below);
  const auto reserve = [&](std::size_t size, std::size_t used) {
    std::uint8_t* room = sink.Reserve(size);
    ASSERT_NE(room, nullptr);
    for (std::size_t i = 0; i < used; ++i) room[i] = static_cast<std::uint8_t>(expected.size() + i);
    expected.insert(expected.end(), room, room + used);
    sink.Commit(used);
  };
  constexpr std::size_t kFirst = BufferedSink::kFirstBlockSize;
  EXPECT_EQ(sink.capacity(), kFirst);
  reserve(10, 10);
  reserve(kFirst, 100);  // full with 10 bytes in it: they are written, the buffer stays
  EXPECT_EQ(sink.capacity(), kFirst);
  EXPECT_EQ(below.writes, 1);
  reserve(kFirst, kFirst / 2);  // full with 100 bytes in it: the same
  EXPECT_EQ(sink.capacity(), kFirst);
  reserve(kFirst, 1);  // full with half a buffer in it: the output is large
  EXPECT_EQ(sink.capacity(), 2 * kFirst);
  reserve(4 * kFirst + 1, 3);  // more than the buffer holds
  EXPECT_EQ(sink.capacity(), 8 * kFirst);
  ASSERT_TRUE(sink.Flush());
  EXPECT_EQ(below.bytes, expected);
}

// A buffer told its largest size grows to that size and no further, and
// still passes every byte on in order.
TEST(BufferedSink, GrowsNoFurtherThanItsLargestSize) {
  constexpr std::size_t kFirst = BufferedSink::kFirstBlockSize;
  for (const std::size_t largest : {kFirst, 2 * kFirst}) {
    SCOPED_TRACE(largest);
    CountingSink below;
    Bytes expected;
    BufferedSink sink(below, largest);
    for (std::size_t round = 0; round < 40; ++round) {
      std::uint8_t* room = sink.Reserve(kFirst);
      ASSERT_NE(room, nullptr);
      for (std::size_t i = 0; i < kFirst; ++i) room[i] = static_cast<std::uint8_t>(round + i);
      expected.insert(expected.end(), room, room + kFirst);
      sink.Commit(kFirst);
      EXPECT_LE(sink.capacity(), largest);
    }
    EXPECT_EQ(sink.capacity(), largest);
    ASSERT_TRUE(sink.Flush());
    EXPECT_EQ(below.bytes, expected);
  }
}

TEST(BufferedSink, AFailureBelowStaysAFailure) {
  CountingSink below;
  below.fail = true;
  BufferedSink sink(below);
  const Bytes piece(BufferedSink::kFirstBlockSize, 1);
  ASSERT_TRUE(sink.Write(piece.data(), piece.size()));  // buffered, not yet written
  EXPECT_FALSE(sink.Write(piece.data(), piece.size()));  // the buffer is full: its write fails
  EXPECT_TRUE(sink.failed());
  EXPECT_EQ(sink.Reserve(1), nullptr);
  EXPECT_FALSE(sink.Flush());
  EXPECT_EQ(below.writes, 1);
}

}  // namespace
}  // namespace strandel::test

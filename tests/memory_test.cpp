// Memory for data that grows with the input: FileBytes, ZeroedArray and
// TouchInParts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/base.h"
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#include "support/test_support.h"

namespace strandel::test {
namespace {

TEST(FileBytes, KeepsTheValuesItIsGiven) {
  // Only bytes created without a value are left unset; every value given
  // (filled, resized with a value, inserted, copied) is stored as with a
  // plain vector.
  FileBytes bytes(3, 0x41);
  bytes.resize(5, 0x42);
  bytes.push_back(0x43);
  const Bytes more = {0x44, 0x00};
  bytes.insert(bytes.end(), more.begin(), more.end());
  const FileBytes copy = bytes;
  EXPECT_EQ(Bytes(copy.begin(), copy.end()), (Bytes{0x41, 0x41, 0x41, 0x42, 0x42, 0x43, 0x44, 0x00}));

  // Growing from ordinary memory into large blocks and back keeps them too.
  const Bytes pattern = PatternBytes(5 * kLargeAllocation + 3);
  FileBytes grown;
  for (const std::uint8_t b : pattern) grown.push_back(b);
  EXPECT_TRUE(std::equal(grown.begin(), grown.end(), pattern.begin(), pattern.end()));
  grown.resize(100);
  grown.shrink_to_fit();
  EXPECT_TRUE(std::equal(grown.begin(), grown.end(), pattern.begin(), pattern.begin() + 100));
}

// ---- Tables ----------------------------------------------------------------

// A large table given back is kept for the next table of the same size on
// the same thread, and is zero again when taken.  Under AddressSanitizer the
// kept block is poisoned, so a use after it was given back is still
// reported.
TEST(ZeroedArray, AGivenBackTableIsTakenAgainByTheNextOfItsSize) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows tables are the heap's";
#else
  constexpr std::size_t kCount = kLargeAllocation / sizeof(std::uint64_t) + 3;
  // Tables of other sizes given back before (by earlier conversions on this
  // thread) fill every kept place; the table given back last is kept all the
  // same.
  for (std::size_t other = 1; other <= 6; ++other) {
    const ZeroedArray<std::uint64_t> earlier(kCount + 16 * other);
  }
  const std::uint64_t* first = nullptr;
  {
    ZeroedArray<std::uint64_t> table(kCount);
    first = table.data();
    for (std::size_t i = 0; i < kCount; ++i) table[i] = i + 1;
  }
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  EXPECT_TRUE(__asan_address_is_poisoned(first));
  EXPECT_TRUE(__asan_address_is_poisoned(first + kCount - 1));
#endif
#endif
  const ZeroedArray<std::uint64_t> again(kCount);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(std::count(again.data(), again.data() + kCount, std::uint64_t{0}), static_cast<std::ptrdiff_t>(kCount));
  // A block of another size is not that one.
  const ZeroedArray<std::uint64_t> other(kCount + 1);
  EXPECT_NE(other.data(), first);
#endif
}

TEST(TouchInParts, ZeroesEveryByteInAnyNumberOfParts) {
  // Sizes around the huge pages the parts are cut at, one byte past them,
  // and ones too small for a thread.
  constexpr std::size_t kPage = std::size_t{2} << 20;
  for (const std::size_t bytes : {std::size_t{1}, kPage - 1, 4 * kPage, 9 * kPage + 1, 17 * kPage + 12345}) {
    for (const std::size_t parts : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{8}}) {
      std::vector<unsigned char> block(bytes + 2, 0xAB);
      TouchInParts(block.data() + 1, bytes, parts);
      EXPECT_EQ(block.front(), 0xAB);
      EXPECT_EQ(block.back(), 0xAB);
      EXPECT_EQ(static_cast<std::size_t>(std::count(block.begin() + 1, block.end() - 1, 0)), bytes)
          << bytes << " bytes in " << parts << " parts";
    }
  }
  TouchInParts(nullptr, 0, 4);  // nothing to touch
}

}  // namespace
}  // namespace strandel::test

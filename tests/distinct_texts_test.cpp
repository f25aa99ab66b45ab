// Finding each distinct text once: equal texts share one number, in the
// order of first appearance, on one thread or in two halves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

TEST(DistinctTexts, NumbersTextsInOrderOfFirstAppearance) {
  const std::u16string withNul(u"ab\0c", 4);
  const EntryList entries = {
      {u"1", u"Hello"}, {u"2", u"hello"}, {u"3", u""},      {u"4", u"Hello"},  {u"5", u"abcdefgh"},
      {u"6", u"abcdefgi"}, {u"7", u""},   {u"8", withNul},  {u"9", u"ab"},     {u"10", u"abcdefgh"},
      {u"11", std::u16string(u"ab\0", 3)}, {u"12", withNul},
  };
  const std::vector<std::uint32_t> expected = {0, 1, 2, 0, 3, 4, 2, 5, 6, 3, 7, 5};
  const DistinctTexts texts(entries);
  ASSERT_EQ(texts.size(), 8u);
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(texts.IndexOf(i), expected[i]) << "entry " << i;
  const std::vector<std::uint32_t> first = {0, 1, 2, 4, 5, 7, 8, 10};
  for (std::size_t k = 0; k < first.size(); ++k) EXPECT_EQ(texts.FirstEntry(k), first[k]) << "text " << k;
}

TEST(DistinctTexts, ManyTexts) {
  // More texts than the table's first size, each met three times.
  EntryList entries;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20000; ++i) {
      const std::string digits = std::to_string(i * 7919);
      entries.emplace_back(u"1", std::u16string(digits.begin(), digits.end()));
    }
  }
  const DistinctTexts texts(entries);
  ASSERT_EQ(texts.size(), 20000u);
  for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(texts.IndexOf(i), i % 20000) << "entry " << i;
}

// The parts and groups of the work, one to four of them and one text a
// part at the least, give the numbers of one thread; the characters counted
// on the way are those of CollectCharacters.  Texts that share one string
// are the same text; equal texts in different strings too.
TEST(DistinctTexts, EveryCutGivesTheSameNumbersAndCounts) {
  const std::u16string shared = u"shared text";
  const std::u16string copy = shared;
  std::vector<EntryList> lists;
  EntryList sharing;
  for (int i = 0; i < 9; ++i) sharing.AddBorrowed(u"1", i % 3 == 2 ? std::u16string_view(copy) : shared);
  sharing.AddBorrowed(u"2", std::u16string_view(shared).substr(0, 6));  // the same units, a shorter text
  sharing.AddBorrowed(u"3", u"");
  lists.push_back(sharing);
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) lists.push_back(RandomEntries(rng, 1 + static_cast<int>(rng() % 300)));
  for (std::size_t l = 0; l < lists.size(); ++l) {
    SCOPED_TRACE("list " + std::to_string(l));
    const EntryList& entries = lists[l];
    const DistinctTexts one(entries);
    const auto expectedCounts = CollectCharacters(entries).Entries();
    for (std::size_t threads = 1; threads <= 4; ++threads) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      CharacterTable counts;
      const DistinctTexts texts(entries, &counts, CompileCuts{threads, 1, 1, 1});
      ASSERT_EQ(texts.size(), one.size());
      for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(texts.IndexOf(i), one.IndexOf(i)) << "entry " << i;
      for (std::size_t k = 0; k < texts.size(); ++k) ASSERT_EQ(texts.FirstEntry(k), one.FirstEntry(k)) << "text " << k;
      EXPECT_EQ(counts.Entries(), expectedCounts);
    }
  }
  const DistinctTexts texts(sharing);
  ASSERT_EQ(texts.size(), 3u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(texts.IndexOf(i), 0u) << "entry " << i;
}

}  // namespace
}  // namespace strandel::test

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

}  // namespace
}  // namespace strandel::test

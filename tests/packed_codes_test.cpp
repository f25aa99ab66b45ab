// The codes as (bits, length) pairs: the paths from the root, the same as
// the reference encoder's, and the limit on their length.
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

using Bits = std::vector<std::uint8_t>;

TEST(AssignCodes, CodesAreThePathsFromTheRoot) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<std::pair<char16_t, Bits>> codes;
  };
  const std::vector<Case> cases = {
      // Root is the end-of-string leaf: its code is empty.
      {"empty text", u"", {{u'\0', {}}}},
      {"a", u"a", {{u'\0', {0}}, {u'a', {1}}}},
      {"aab", u"aab", {{u'a', {0}}, {u'\0', {1, 0}}, {u'b', {1, 1}}}},
      // Root: left (0, 'b'), right ('d', ('a', 'c')).
      {"abcd", u"abcd", {{u'\0', {0, 0}}, {u'b', {0, 1}}, {u'd', {1, 0}}, {u'a', {1, 1, 0}}, {u'c', {1, 1, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryList entries = {{u"1", c.text}};
    const Compressed z = Compress(entries);
    for (const auto& [ch, code] : c.codes) {
      EXPECT_TRUE(z.codes.Has(ch)) << int(ch);
      EXPECT_EQ(z.codes.Code(ch), code) << int(ch);
    }
    std::size_t present = 0;
    for (std::uint32_t k = 0; k <= 0xFFFF; ++k) present += z.codes.Has(static_cast<char16_t>(k)) ? 1 : 0;
    EXPECT_EQ(present, c.codes.size());
  }
}

TEST(PackedCodes, AreTheReferenceCodesAsBitPairs) {
  std::mt19937 rng(77);
  std::vector<std::unique_ptr<HuffmanNode>> trees;
  for (int round = 0; round < 50; ++round) trees.push_back(BuildHuffmanTree(CollectCharacters(RandomEntries(rng, 30))));
  std::vector<char16_t> chain;
  for (char16_t c = 1; c <= 65; ++c) chain.push_back(c);  // codes of 1 to 64 bits
  chain.back() = 0;
  trees.push_back(Chain(chain));

  for (const auto& root : trees) {
    reference::CodeTable expected;
    reference::BitSequence path;
    reference::AssignCodes(root.get(), path, expected);
    PackedCodes codes;
    ASSERT_TRUE(codes.Assign(*root));
    for (std::uint32_t k = 0; k <= 0xFFFF; ++k) {
      const auto c = static_cast<char16_t>(k);
      ASSERT_EQ(codes.Has(c), expected.Has(c)) << k;
      const Bits& code = expected.Code(c);
      ASSERT_EQ(codes.Length(c), code.size()) << k;
      std::uint64_t bits = 0;
      for (std::size_t b = 0; b < code.size(); ++b) bits |= std::uint64_t{code[b]} << b;
      ASSERT_EQ(codes.Bits(c), bits) << k;
    }
  }
}

// Codes assigned again for another tree are that tree's alone: the units of
// the first tree that the second lacks have no code any more.
TEST(PackedCodes, AssignedAgainHoldOnlyTheNewTreesCodes) {
  PackedCodes codes;
  ASSERT_TRUE(codes.Assign(*BuildHuffmanTree(CollectCharacters(EntryList{{u"1", u"abc\uFFFF"}}))));
  EXPECT_TRUE(codes.Has(0xFFFF));
  ASSERT_TRUE(codes.Assign(*BuildHuffmanTree(CollectCharacters(EntryList{{u"1", u"bd"}}))));
  for (const char16_t c : {u'a', u'c', u'\uFFFF'}) {
    EXPECT_FALSE(codes.Has(c)) << int(c);
    EXPECT_EQ(codes.Length(c), 0u) << int(c);
    EXPECT_EQ(codes.Bits(c), 0u) << int(c);
  }
  std::vector<char16_t> units = codes.Units();
  std::sort(units.begin(), units.end());
  EXPECT_EQ(units, (std::vector<char16_t>{u'\0', u'b', u'd'}));
  for (const char16_t c : units) EXPECT_TRUE(codes.Has(c)) << int(c);
}

TEST(PackedCodes, RefuseCodesLongerThan64Bits) {
  std::vector<char16_t> chain;
  for (char16_t c = 1; c <= 66; ++c) chain.push_back(c);  // the last two leaves 65 bits deep
  PackedCodes codes;
  EXPECT_FALSE(codes.Assign(*Chain(chain)));
  chain.pop_back();
  EXPECT_TRUE(codes.Assign(*Chain(chain)));
  EXPECT_EQ(codes.Length(65), 64u);
  EXPECT_EQ(codes.Bits(65), ~std::uint64_t{0});
}

}  // namespace
}  // namespace strandel::test

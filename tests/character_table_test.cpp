// Character statistics: counting, and the iteration order of the character
// table, which decides the leaf order of the code tree and so the bytes of
// every written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

std::vector<char16_t> KeysOf(const CharacterTable& table) {
  std::vector<char16_t> keys;
  for (const auto& [key, count] : table.Entries()) keys.push_back(key);
  return keys;
}

CharacterTable TableOf(std::u16string_view keys) {
  CharacterTable table;
  for (const char16_t c : keys) table.Count(c);
  return table;
}

// The table of one entry with `text`: its code units plus one U+0000.
CharacterTable TableOfText(const std::u16string& text) { return CollectCharacters(EntryList{{u"1", text}}); }

// The hash of a key in closed form: one Park-Miller step (multiplier 16807,
// modulus 2^31 - 1) of the key XORed with 0xDEADBEEF read as a signed number
// works out to this for every 16-bit key.
std::uint32_t Hash(char16_t c) { return 16807u * (static_cast<std::uint32_t>(c) ^ 0xBEEFu) + 802877160u; }

TEST(CharacterTable, IterationOrderOfSmallTables) {
  struct Case {
    std::u16string text;
    std::u16string order;  // keys in iteration order
  };
  const std::vector<Case> cases = {
      // Up to 4 keys: one bucket, ascending.
      {u"ba", std::u16string(1, u'\0') + u"ab"},
      // 5 to 8 keys: odd code units first, then even ones.
      {u"Hello", u"eo" + std::u16string(1, u'\0') + u"Hl"},
      {u"abcd", u"ac" + std::u16string(1, u'\0') + u"bd"},
      // 9 to 12 keys: 3 (mod 4), then even, then 1 (mod 4).
      {u"abcdefgh", u"cg" + std::u16string(1, u'\0') + u"bdfhae"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const CharacterTable table = TableOfText(c.text);
    EXPECT_EQ(table.Size(), c.order.size());
    EXPECT_EQ(KeysOf(table), std::vector<char16_t>(c.order.begin(), c.order.end()));
  }
}

TEST(CharacterTable, EntriesCarryTheCounts) {
  const CharacterTable table = TableOfText(u"Hello");
  const std::vector<std::pair<char16_t, std::uint32_t>> expected = {
      {u'e', 1}, {u'o', 1}, {u'\0', 1}, {u'H', 1}, {u'l', 2}};
  EXPECT_EQ(table.Entries(), expected);
  EXPECT_EQ(table.CountOf(u'l'), 2u);
  EXPECT_EQ(table.CountOf(u'x'), 0u);
}

// The keys are found in blocks of counts that are all zero but a few: keys at
// the edges of blocks and of the groups inside them, the first and the last
// code unit.  A count added after the size was asked for counts.
TEST(CharacterTable, FindsKeysFarApartAndKeysAddedLater) {
  const std::u16string keys = {u'\0', 15, 16, 255, 256, 0x7FFF, 0x8000, 0xFFF0, 0xFFFF};
  CharacterTable table = TableOf(keys);
  EXPECT_EQ(table.Size(), keys.size());
  std::vector<char16_t> sorted = KeysOf(table);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, std::vector<char16_t>(keys.begin(), keys.end()));
  for (const char16_t k : keys) EXPECT_EQ(table.CountOf(k), 1u) << int(k);
  table.Count(0x1234);
  table.Count(0xFFFF);
  EXPECT_EQ(table.Size(), keys.size() + 1);
  EXPECT_EQ(table.CountOf(0xFFFF), 2u);
  EXPECT_EQ(KeysOf(table).size(), keys.size() + 1);
  const CharacterTable empty;
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.CountOf(u'a'), 0u);
  EXPECT_TRUE(empty.Entries().empty());
}

// From 13 keys on the bucket depends on more low bits of the hash; the rules
// below are the hash's low bits worked out per code unit.
TEST(CharacterTable, BucketsOfThirteenToTwentyKeys) {
  struct Rule {
    std::uint32_t firstSize, lastSize;
    std::uint32_t modulus;
    std::vector<std::uint32_t> bucketOfResidue;
  };
  const std::vector<Rule> rules = {
      {1, 4, 1, {0}},
      {5, 8, 2, {1, 0}},
      {9, 12, 4, {1, 2, 1, 0}},
      {13, 16, 4, {1, 2, 3, 0}},
      {17, 20, 8, {1, 2, 3, 4, 1, 2, 3, 0}},
  };
  for (const Rule& rule : rules) {
    for (std::uint32_t size = rule.firstSize; size <= rule.lastSize; ++size) {
      SCOPED_TRACE("size " + std::to_string(size));
      int wrong = 0;
      for (std::uint32_t key = 0; key <= 0xFFFF; ++key) {
        const std::uint32_t expected = rule.bucketOfResidue[key % rule.modulus];
        if (CharacterBucket(static_cast<char16_t>(key), size) != expected && ++wrong <= 5) {
          ADD_FAILURE() << "key " << key << ": bucket " << CharacterBucket(static_cast<char16_t>(key), size)
                        << ", expected " << expected;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }

  // The same rules seen through a whole table: sorted by bucket, then key.
  for (const std::uint32_t size : {13u, 16u, 17u, 20u}) {
    SCOPED_TRACE("table of " + std::to_string(size));
    const Rule& rule = size <= 16 ? rules[3] : rules[4];
    std::u16string keys;
    for (std::uint32_t i = 0; i < size; ++i) keys.push_back(static_cast<char16_t>(0x7FF0 + 3 * i));  // crosses 0x8000
    std::vector<char16_t> expected(keys.begin(), keys.end());
    std::stable_sort(expected.begin(), expected.end(), [&](char16_t a, char16_t b) {
      return rule.bucketOfResidue[a % rule.modulus] < rule.bucketOfResidue[b % rule.modulus];
    });
    std::reverse(keys.begin(), keys.end());
    EXPECT_EQ(KeysOf(TableOf(keys)), expected);
  }
}

TEST(CharacterTable, OrderDependsOnlyOnTheKeys) {
  const std::u16string keys = u"The quick brown fox jumps over the lazy dog \x8000\xFFFF\xD800";
  std::u16string shuffled = keys;
  std::mt19937 rng(7);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  EXPECT_EQ(KeysOf(TableOf(keys)), KeysOf(TableOf(shuffled)));

  // And the same two texts in either entry order.
  const EntryList forward = {{u"1", u"zebra"}, {u"2", u"apple pie"}};
  const EntryList backward = {{u"2", u"apple pie"}, {u"1", u"zebra"}};
  EXPECT_EQ(CollectCharacters(forward).Entries(), CollectCharacters(backward).Entries());
}

TEST(CharacterTable, KeysFrom0x8000SortAboveSmallerOnesInTheirBucket) {
  struct Case {
    const char* name;
    std::u16string keys;
    std::vector<char16_t> order;
  };
  const std::vector<Case> cases = {
      {"one bucket", u"\xFFFF\x8000\x7FFF\x0001", {0x0001, 0x7FFF, 0x8000, 0xFFFF}},
      // Six keys: odd ones form bucket 0, even ones bucket 1.
      {"two buckets", u"\x8001\x0001\x8000\x0002\xFFFE\x7FFF", {0x0001, 0x7FFF, 0x8001, 0x0002, 0x8000, 0xFFFE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeysOf(TableOf(c.keys)), c.order);
  }
}

TEST(CollectCharacters, CountsEachDistinctTextOncePlusOneEndOfString) {
  struct Case {
    const char* name;
    EntryList entries;
    std::vector<std::pair<char16_t, std::uint32_t>> counts;  // every key present
  };
  const std::vector<Case> cases = {
      {"one empty text", {{u"1", u""}}, {{u'\0', 1}}},
      {"three empty texts are one text", {{u"1", u""}, {u"2", u""}, {u"3", u""}}, {{u'\0', 1}}},
      {"'ab' twice and 'b'", {{u"1", u"ab"}, {u"2", u"ab"}, {u"3", u"b"}}, {{u'\0', 2}, {u'a', 1}, {u'b', 2}}},
      {"same text under different IDs", {{u"1", u"x"}, {u"1", u"x"}, {u"9", u"x"}}, {{u'\0', 1}, {u'x', 1}}},
      {"case matters", {{u"1", u"a"}, {u"2", u"A"}}, {{u'\0', 2}, {u'A', 1}, {u'a', 1}}},
      {"a prefix is another text", {{u"1", u"ab"}, {u"2", u"a"}, {u"3", u""}}, {{u'\0', 3}, {u'a', 2}, {u'b', 1}}},
      {"U+0000 inside a text counts as key 0",
       {{u"1", std::u16string(u"a") + u'\0' + u'\0'}},
       {{u'\0', 3}, {u'a', 1}}},
      {"'5:x' and '6:x'",
       {{u"5", u"5:x"}, {u"6", u"6:x"}},
       {{u'\0', 2}, {u'5', 1}, {u'6', 1}, {u':', 2}, {u'x', 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both ways of finding the distinct texts: the set of the reference
    // encoder and the numbering of the packed one.
    const DistinctTexts texts(c.entries);
    for (const CharacterTable& table : {CollectCharacters(c.entries), CollectCharacters(c.entries, texts)}) {
      EXPECT_EQ(table.Size(), c.counts.size());
      for (const auto& [key, count] : c.counts) EXPECT_EQ(table.CountOf(key), count) << "key " << int(key);
      std::uint32_t total = 0;
      for (const auto& [key, count] : table.Entries()) total += count;
      std::uint32_t expectedTotal = 0;
      for (const auto& [key, count] : c.counts) expectedTotal += count;
      EXPECT_EQ(total, expectedTotal);
    }
  }
}

// An independent model of the table: a linear-hashing table that splits one
// bucket each time it holds four keys per bucket, with its elements in one
// sequence of consecutive buckets, each kept ascending.
class LinearHashModel {
 public:
  void Insert(char16_t key) {
    const std::uint32_t h = Hash(key);
    for (const char16_t k : buckets_[BucketOf(h)]) {
      if (k == key) return;
    }
    if (size_ / 4 >= buckets_.size()) Split();
    std::vector<char16_t>& bucket = buckets_[BucketOf(h)];
    bucket.insert(std::upper_bound(bucket.begin(), bucket.end(), key), key);
    ++size_;
  }

  std::vector<char16_t> Sequence() const {
    std::vector<char16_t> out;
    for (const auto& bucket : buckets_) out.insert(out.end(), bucket.begin(), bucket.end());
    return out;
  }

 private:
  std::size_t BucketOf(std::uint32_t h) const {
    std::size_t j = h & mask_;
    if (j >= buckets_.size()) j = j - (mask_ >> 1) - 1;
    return j;
  }

  void Split() {
    const std::size_t used = buckets_.size();
    if (room_ <= used) {
      mask_ = 2 * static_cast<std::uint32_t>(room_) - 1;
      room_ = mask_ + 1;
    } else if (mask_ < used) {
      mask_ = 2 * mask_ + 1;
    }
    const std::size_t s = used - (mask_ >> 1) - 1;
    std::vector<char16_t> stay, move;
    for (const char16_t k : buckets_[s]) ((Hash(k) & mask_) == s ? stay : move).push_back(k);
    buckets_[s] = std::move(stay);
    buckets_.push_back(std::move(move));
  }

  std::vector<std::vector<char16_t>> buckets_ = std::vector<std::vector<char16_t>>(1);
  std::size_t room_ = 8;
  std::uint32_t mask_ = 1;
  std::size_t size_ = 0;
};

TEST(CharacterTable, MatchesALinearHashingTableForRandomKeySets) {
  std::mt19937 rng(20240611);
  std::vector<std::uint32_t> sizes(3000);
  std::iota(sizes.begin(), sizes.end(), 1u);
  for (const std::uint32_t size : sizes) {
    // Under the sanitizers and on Windows the first 200 sizes and every
    // seventh after.
    if (kFewerRounds && size > 200 && size % 7 != 0) continue;
    // Keys from the whole range, from a narrow window, or from both.
    const int kind = static_cast<int>(rng() % 3);
    std::uniform_int_distribution<std::uint32_t> wide(0, 0xFFFF);
    const std::uint32_t base = static_cast<std::uint32_t>(rng() % (0x10000 - 4000));
    std::uniform_int_distribution<std::uint32_t> narrow(base, base + 3999);
    std::vector<char16_t> distinct;
    std::vector<bool> present(0x10000);
    while (distinct.size() < size) {
      const bool useWide = kind == 0 || (kind == 2 && rng() % 2 == 0);
      const auto key = static_cast<char16_t>(useWide ? wide(rng) : narrow(rng));
      if (present[key]) continue;
      present[key] = true;
      distinct.push_back(key);
    }
    // Count keys in random order, each one to three times, interleaved.
    std::vector<char16_t> counted;
    std::vector<std::uint32_t> expectedCount(0x10000);
    for (const char16_t k : distinct) {
      const std::uint32_t times = 1 + static_cast<std::uint32_t>(rng() % 3);
      expectedCount[k] = times;
      counted.insert(counted.end(), times, k);
    }
    std::shuffle(counted.begin(), counted.end(), rng);

    CharacterTable table;
    LinearHashModel model;
    for (const char16_t k : counted) {
      table.Count(k);
      model.Insert(k);
    }
    ASSERT_EQ(table.Size(), size);
    const auto entries = table.Entries();
    std::vector<char16_t> keys;
    bool countsRight = true;
    for (const auto& [key, count] : entries) {
      keys.push_back(key);
      countsRight = countsRight && count == expectedCount[key];
    }
    ASSERT_EQ(keys, model.Sequence()) << "size " << size;
    ASSERT_TRUE(countsRight) << "size " << size;
  }
}

}  // namespace
}  // namespace strandel::test

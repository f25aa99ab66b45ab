// The encoding side from the tree on: codes, compression, the tree list, the
// packed words, ID conversion and the whole written file, checked byte for
// byte and by decoding what was written.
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

namespace strandel::test {
namespace {

using Bits = std::vector<std::uint8_t>;

// Everything from counting to compression, as the converter runs it.
struct Compressed {
  std::unique_ptr<HuffmanNode> root;
  CodeTable codes;
};

Compressed Compress(EntryList& entries) {
  Compressed out;
  const CharacterTable table = CollectCharacters(entries);
  out.root = BuildHuffmanTree(table);
  BitSequence path;
  AssignCodes(out.root.get(), path, out.codes);
  EXPECT_TRUE(path.empty());
  CompressStrings(entries, out.codes);
  return out;
}

Bits Cat(std::initializer_list<Bits> parts) {
  Bits out;
  for (const Bits& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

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

TEST(CompressStrings, OffsetsAndBits) {
  struct Expected {
    std::uint32_t offset;
    Bits bits;
  };
  struct Case {
    const char* name;
    EntryList entries;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      // 'a' = 0 and end-of-string = 1; the second 'a' points at the first.
      {"a, empty, a", {{u"1", u"a"}, {u"2", u""}, {u"3", u"a"}}, {{0, {0, 1}}, {2, {1}}, {0, {}}}},
      {"single a", {{u"1", u"a"}}, {{0, {1, 0}}}},
      {"aab", {{u"7", u"aab"}}, {{0, {0, 0, 1, 1, 1, 0}}}},
      // Only U+0000 counted: every code is empty and nothing is stored.
      {"all texts empty", {{u"1", u""}, {u"2", u""}, {u"3", u""}}, {{0, {}}, {0, {}}, {0, {}}}},
      // Keys 0 (2), 'a' (1), 'b' (1): 'a' + 'b' merge first, so 0 = 0,
      // 'a' = 10, 'b' = 11; the inner U+0000 gets the end-of-string code.
      {"U+0000 inside a text", {{u"1", std::u16string(u"a") + u'\0' + u"b"}}, {{0, {1, 0, 0, 1, 1, 0}}}},
      // Keys 0 (3), 'a' (1), 'b' (1): 'a' + 'b' merge first and the heavier
      // end-of-string leaf goes right: 'a' 00, 'b' 01, end-of-string 1.
      // Each repeat, the second empty text included, reuses the offset.
      {"repeats share offsets",
       {{u"1", u"a"}, {u"2", u""}, {u"3", u"b"}, {u"4", u"a"}, {u"5", u""}, {u"6", u"b"}},
       {{0, {0, 0, 1}}, {3, {1}}, {4, {0, 1, 1}}, {0, {}}, {3, {}}, {4, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryList entries = c.entries;
    Compress(entries);
    ASSERT_EQ(entries.size(), c.expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(entries[i].offset, c.expected[i].offset);
      EXPECT_EQ(entries[i].bits, c.expected[i].bits);
    }
  }
}

TEST(CompressStrings, DistinctTextsFollowEachOtherInTheStream) {
  EntryList entries = {{u"1", u"Hello"}, {u"2", u"hello"}, {u"3", u"Hello"}, {u"4", u"5:x"}, {u"5", u"6:x"},
                       {u"6", u""},      {u"7", u"hello"}, {u"8", u""}};
  const Compressed z = Compress(entries);
  std::uint32_t next = 0;
  std::vector<std::pair<std::u16string, std::uint32_t>> firstOffset;
  for (const TalkEntry& e : entries) {
    SCOPED_TRACE(std::string(e.id.begin(), e.id.end()));
    const std::pair<std::u16string, std::uint32_t>* earlier = nullptr;
    for (const auto& f : firstOffset) {
      if (f.first == e.text) earlier = &f;
    }
    if (earlier != nullptr) {
      EXPECT_EQ(e.offset, earlier->second);
      EXPECT_TRUE(e.bits.empty());
      continue;
    }
    Bits expected;
    for (const char16_t c : e.text) expected = Cat({expected, z.codes.Code(c)});
    expected = Cat({expected, z.codes.Code(u'\0')});
    EXPECT_EQ(e.offset, next);
    EXPECT_EQ(e.bits, expected);
    firstOffset.emplace_back(e.text, next);
    next += static_cast<std::uint32_t>(e.bits.size());
  }
  EXPECT_EQ(firstOffset.size(), 5u);  // Hello, hello, 5:x, 6:x and the empty text
}

std::vector<std::int32_t> SerializedTreeOfText(const std::u16string& text) {
  std::unique_ptr<HuffmanNode> root = BuildHuffmanTree(CollectCharacters(EntryList{{u"1", text}}));
  return SerializeTree(*root);
}

TEST(SerializeTree, Examples) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<std::int32_t> values;
  };
  const std::vector<Case> cases = {
      // Root R ('a', X), X (0, 'b'): X is visited second and written first.
      {"aab", u"aab", {-1, -99, -98, 0}},
      {"two leaves", u"a", {-1, -98}},
      {"U+8000 stays negative", u"\x8000", {-1, -32769}},
      {"U+FFFF", u"\xFFFF", {-1, -65536}},
      // A single leaf is written as one pair naming it twice.
      {"single leaf", u"", {-1, -1}},
      // Root (X2, X3), X2 (0, 'b'), X3 ('d', X1), X1 ('a', 'c'); visited
      // root, X3, X2, X1 (right before left), written in reverse.
      {"abcd", u"abcd", {-98, -100, -1, -99, -101, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SerializedTreeOfText(c.text), c.values);
  }
}

// Walking the tree list with a character's code reaches that character's
// leaf, children always stand before their parent, and the root is last.
TEST(SerializeTree, TheWrittenTreeGivesTheSameCodes) {
  std::mt19937 rng(555);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    EntryList entries;
    const int count = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < count; ++i) {
      std::u16string text;
      const int length = static_cast<int>(rng() % 30);
      const std::uint32_t alphabet = rng() % 2 ? 6 : 0xFFFF;
      for (int j = 0; j < length; ++j) text.push_back(static_cast<char16_t>(1 + rng() % alphabet));
      entries.emplace_back(u"1", text);
    }
    const Compressed z = Compress(entries);
    const std::vector<std::int32_t> values = SerializeTree(*z.root);
    ASSERT_FALSE(values.empty());
    ASSERT_EQ(values.size() % 2, 0u);
    const auto pairs = static_cast<std::int32_t>(values.size() / 2);
    for (std::int32_t p = 0; p < pairs; ++p) {
      for (int side = 0; side < 2; ++side) {
        const std::int32_t v = values[static_cast<std::size_t>(2 * p + side)];
        EXPECT_LT(v, p) << "pair " << p;
      }
    }
    std::size_t leaves = 0;
    for (std::uint32_t k = 0; k <= 0xFFFF; ++k) {
      const auto c = static_cast<char16_t>(k);
      if (!z.codes.Has(c)) continue;
      ++leaves;
      std::int32_t node = pairs - 1;
      std::int32_t reached = node;
      for (const std::uint8_t bit : z.codes.Code(c)) {
        ASSERT_GE(node, 0);
        reached = values[static_cast<std::size_t>(2 * node + bit)];
        node = reached;
      }
      if (z.codes.Code(c).empty()) reached = values[static_cast<std::size_t>(2 * (pairs - 1))];
      EXPECT_EQ(reached, -1 - static_cast<std::int32_t>(k)) << "code unit " << k;
    }
    EXPECT_EQ(static_cast<std::size_t>(pairs), leaves > 1 ? leaves - 1 : 1);
  }
}

TEST(CreateBinary, PacksBitsLeastSignificantFirstAcrossEntries) {
  struct Case {
    const char* name;
    std::vector<Bits> bits;  // one per entry
    std::vector<std::uint32_t> words;
  };
  const Bits zeros31(31, 0);
  const Bits ones16(16, 1);
  const Bits ones40(40, 1);
  const std::vector<Case> cases = {
      {"aab", {{0, 0, 1, 1, 1, 0}}, {0x0000001C}},
      {"no bits at all", {{}, {}}, {}},
      {"exactly 32 bits: no partial word", {Cat({zeros31, {1}})}, {0x80000000}},
      {"64 bits over two entries", {Cat({{1}, zeros31}), Cat({zeros31, {1}})}, {0x00000001, 0x80000000}},
      {"32 bits then one more", {Cat({zeros31, {1}}), {}, {1}}, {0x80000000, 0x00000001}},
      {"two entries in one word", {ones16, Cat({{1}, Bits(15, 0)})}, {0x0001FFFF}},
      {"entry spanning a word boundary", {Bits(20, 0), Cat({Bits(11, 0), {1, 1}, Bits(5, 0), {1}})},
       {0x80000000, 0x00000041}},
      {"40 ones", {ones40}, {0xFFFFFFFF, 0x000000FF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryList entries;
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < c.bits.size(); ++i) {
      TalkEntry e(std::u16string(1, static_cast<char16_t>(u'1' + i)), u"");
      e.offset = offset;
      e.bits = c.bits[i];
      offset += static_cast<std::uint32_t>(e.bits.size());
      entries.push_back(std::move(e));
    }
    const BinaryLists lists = CreateBinary(entries);
    EXPECT_EQ(lists.words, c.words);
    ASSERT_EQ(lists.records.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(lists.records[i].first, 1u + i);
      EXPECT_EQ(lists.records[i].second, entries[i].offset);
    }
  }
}

TEST(CreateBinary, RecordsTakeTheParsedIdAndTheOffset) {
  EntryList entries(3);
  entries[0].id = u"-5";
  entries[0].offset = 0;
  entries[1].id = u"0042";
  entries[1].offset = 0xFFFFFFFEu;
  entries[2].id = u"abc";
  entries[2].offset = 17;
  const BinaryLists lists = CreateBinary(entries);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0xFFFFFFFBu, 0}, {42, 0xFFFFFFFEu}, {0, 17}};
  EXPECT_EQ(lists.records, expected);
}

TEST(ParseId, ReadsLikeTheDecimalConversionAndKeepsTheBitPattern) {
  struct Case {
    std::u16string text;
    std::uint32_t id;
  };
  const std::vector<Case> cases = {
      {u"0", 0},
      {u"0042", 42},
      {u"12abc", 12},
      {u"abc", 0},
      {u"", 0},
      {u"-5", 0xFFFFFFFBu},
      {u"-1", 0xFFFFFFFFu},
      {u"  +7", 7},
      {u"\t\n\v\f\r 9", 9},
      {u"-0", 0},
      {u"+", 0},
      {u"-", 0},
      {u"+-5", 0},
      {u"- 5", 0},
      {u"5 6", 5},
      {u"\x00A0" u"8", 0},  // only ASCII white space is skipped
      {u"\xFF11", 0},       // a full-width digit is not a digit
      {u"2147483647", 0x7FFFFFFFu},
      {u"2147483648", 0x80000000u},
      {u"4294967294", 0xFFFFFFFEu},
      {u"4294967295", 0xFFFFFFFFu},
      {u"4294967296", 0xFFFFFFFFu},
      {u"99999999999999999999999", 0xFFFFFFFFu},
      {u"18446744073709551617", 0xFFFFFFFFu},  // 2^64 + 1 does not wrap
      {u"-2147483648", 0x80000000u},
      {u"-2147483649", 0x80000000u},
      {u"-4294967295", 0x80000000u},
      {u"-99999999999999999999999", 0x80000000u},
      {u"000000000000000000000000000007", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(ParseId(c.text), c.id);
  }
}

TEST(EncodeTalkTable, WorkedExampleByteForByte) {
  const Bytes prefix = WrittenPrefix();
  ASSERT_EQ(prefix.size(), 120u);
  ASSERT_EQ(prefix[60 + 4], 1);  // the HTLK type and flags read as one word: 0xC0000001
  ASSERT_EQ(ReadU32(&prefix[60 + 4]), 0xC0000001u);
  ASSERT_EQ(ReadU32(&prefix[72 + 4]), 0x80000005u);
  ASSERT_EQ(ReadU32(&prefix[84 + 4]), 0x80000004u);

  EntryList entries = {{u"7", u"aab"}};
  const TalkTableImage image = EncodeTalkTable(entries);
  const Bytes expected = WrittenTable({12, 24, 44, 1, 7, 0, 4, -1, -99, -98, 0, 1, 28});
  ASSERT_EQ(expected.size(), 172u);
  EXPECT_EQ(image.Joined(), expected);

  // The twelve pieces, in writing order.
  const std::vector<std::size_t> sizes = {28, 16, 16, 36, 24, 12, 4, 8, 4, 16, 4, 4};
  ASSERT_EQ(image.pieces.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(image.pieces[i].size(), sizes[i]) << "piece " << i + 1;

  EXPECT_EQ(entries[0].offset, 0u);
  EXPECT_EQ(entries[0].bits, (Bits{0, 0, 1, 1, 1, 0}));
}

// A written table read back through the decoder, with raw line breaks.
DecodedTable Decode(const Bytes& file) { return DecodeTable(file); }

TEST(EncodeTalkTable, AllTextsEmpty) {
  EntryList entries = {{u"1", u""}, {u"2", u""}, {u"3", u""}};
  const Bytes file = EncodeTalkTable(entries).Joined();
  // E = 3, one pair naming the end-of-string leaf twice, no words.
  const Bytes expected = WrittenTable({12, 40, 52, 3, 1, 0, 2, 0, 3, 0, 2, -1, -1, 0});
  EXPECT_EQ(file, expected);

  const DecodedTable d = Decode(file);
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.lists.treeValueCount, 2u);
  EXPECT_EQ(d.lists.wordCount, 0u);
  ASSERT_TRUE(d.decoded);
  ASSERT_EQ(d.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.records[i].id, std::u16string(1, static_cast<char16_t>(u'1' + i)));
    EXPECT_EQ(d.records[i].text, u"");
  }
}

TEST(EncodeTalkTable, NullIdsAndTextsCutByU0000) {
  EntryList entries = {{u"-1", u"gone"}, {u"4294967295", u"gone too"}, {u"3", std::u16string(u"ab") + u'\0' + u"cd"},
                       {u"4294967294", u"x"}};
  const DecodedTable d = Decode(EncodeTalkTable(entries).Joined());
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.report.nullRecords, 2u);
  ASSERT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.records[0].id, u"3");
  EXPECT_EQ(d.records[0].text, u"ab");
  EXPECT_EQ(d.records[1].id, u"-2");
  EXPECT_EQ(d.records[1].text, u"x");
}

// Random entry lists survive encoding and decoding unchanged.
TEST(EncodeTalkTable, RoundTripsRandomEntryLists) {
  std::mt19937 rng(31337);
  std::uniform_int_distribution<std::int64_t> anyId(-2147483648LL, 4294967295LL);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int count = round == 0 ? 3000 : 1 + static_cast<int>(rng() % 60);
    const int alphabet = static_cast<int>(rng() % 4);
    std::vector<std::pair<std::u16string, std::u16string>> expected;  // decoded ID and text
    EntryList entries;
    std::uint32_t nulls = 0;
    std::vector<std::u16string> texts;
    for (int i = 0; i < count; ++i) {
      // The ID: any value the field can hold, written in several ways.
      const std::int64_t value = rng() % 10 == 0 ? static_cast<std::int64_t>(rng() % 100) : anyId(rng);
      std::string idText = std::to_string(value);
      switch (rng() % 4) {
        case 0:
          idText = "  " + idText;
          break;
        case 1:
          if (value >= 0) idText = "+00" + idText;
          break;
        case 2:
          idText += "xyz";
          break;
        default:
          break;
      }
      const auto pattern = static_cast<std::uint32_t>(value);

      std::u16string text;
      if (!texts.empty() && rng() % 5 == 0) {
        text = texts[rng() % texts.size()];  // a repeat
      } else {
        const int length = rng() % 6 == 0 ? 0 : static_cast<int>(rng() % 40);
        for (int j = 0; j < length; ++j) {
          std::uint32_t c = 0;
          switch (alphabet) {
            case 0:
              c = static_cast<std::uint32_t>(u'a' + rng() % 3);
              break;
            case 1:
              c = static_cast<std::uint32_t>(0x20 + rng() % 95);
              if (rng() % 10 == 0) c = rng() % 2 ? u'\n' : u'\r';
              break;
            case 2:
              c = static_cast<std::uint32_t>(1 + rng() % 0xFFFF);
              break;
            default: {
              const std::uint32_t pick[] = {0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x8000, 0x7FFF, 1, u'a', 0xFEFF};
              c = pick[rng() % 10];
              break;
            }
          }
          text.push_back(static_cast<char16_t>(c));
        }
      }
      texts.push_back(text);
      entries.emplace_back(std::u16string(idText.begin(), idText.end()), text);
      if (pattern == 0xFFFFFFFFu) {
        ++nulls;
        continue;
      }
      const std::string decodedId = std::to_string(static_cast<std::int32_t>(pattern));
      expected.emplace_back(std::u16string(decodedId.begin(), decodedId.end()), text);
    }

    std::vector<std::u16string> distinct;
    for (const std::u16string& t : texts) {
      if (std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(t);
    }

    const TalkTableImage image = EncodeTalkTable(entries);
    const Bytes file = image.Joined();
    std::uint64_t bits = 0;
    for (const TalkEntry& e : entries) bits += e.bits.size();
    const CharacterTable table = CollectCharacters(entries);
    const std::uint64_t pairs = table.Size() > 1 ? table.Size() - 1 : 1;
    EXPECT_EQ(file.size(), 144 + 8 * entries.size() + 8 * pairs + 4 * ((bits + 31) / 32));

    const DecodedTable d = Decode(file);
    ASSERT_TRUE(d.opened);
    ASSERT_TRUE(d.decoded) << d.decoded.description;
    EXPECT_EQ(d.report.nullRecords, nulls);
    ASSERT_EQ(d.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(d.records[i].id, expected[i].first) << "entry " << i;
      ASSERT_EQ(d.records[i].text, expected[i].second) << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace strandel::test

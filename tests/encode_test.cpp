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
#include "reference/reference.h"

namespace strandel::test {
namespace {

using Bits = std::vector<std::uint8_t>;

// Everything from counting to compression, in the reference encoder's forms.
struct Compressed {
  std::unique_ptr<HuffmanNode> root;
  reference::CodeTable codes;
  std::vector<reference::CompressedEntry> entries;
};

Compressed Compress(const EntryList& entries) {
  Compressed out;
  const CharacterTable table = CollectCharacters(entries);
  out.root = BuildHuffmanTree(table);
  reference::BitSequence path;
  reference::AssignCodes(out.root.get(), path, out.codes);
  EXPECT_TRUE(path.empty());
  out.entries = reference::CompressStrings(entries, out.codes);
  return out;
}

// The whole file by each encoder, stage by stage.
Bytes BytesOf(std::unique_ptr<TalkTableEncoder> encoder) {
  MemorySink sink;
  EXPECT_EQ(RunEncoder(*encoder, sink), TableLimit::kFits);
  return sink.bytes;
}
Bytes PackedBytes(const EntryList& entries) { return BytesOf(MakePackedEncoder(entries)); }
Bytes ReferenceBytes(const EntryList& entries) { return BytesOf(MakeReferenceEncoder(entries)); }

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
    const Compressed z = Compress(c.entries);
    ASSERT_EQ(z.entries.size(), c.expected.size());
    for (std::size_t i = 0; i < z.entries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(z.entries[i].offset, c.expected[i].offset);
      EXPECT_EQ(z.entries[i].bits, c.expected[i].bits);
    }
  }
}

TEST(CompressStrings, DistinctTextsFollowEachOtherInTheStream) {
  EntryList entries = {{u"1", u"Hello"}, {u"2", u"hello"}, {u"3", u"Hello"}, {u"4", u"5:x"}, {u"5", u"6:x"},
                       {u"6", u""},      {u"7", u"hello"}, {u"8", u""}};
  const Compressed z = Compress(entries);
  std::uint64_t next = 0;
  std::vector<std::pair<std::u16string, std::uint64_t>> firstOffset;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TalkEntry& e = entries[i];
    const reference::CompressedEntry& got = z.entries[i];
    SCOPED_TRACE(std::string(e.id.begin(), e.id.end()));
    const std::pair<std::u16string, std::uint64_t>* earlier = nullptr;
    for (const auto& f : firstOffset) {
      if (f.first == e.text) earlier = &f;
    }
    if (earlier != nullptr) {
      EXPECT_EQ(got.offset, earlier->second);
      EXPECT_TRUE(got.bits.empty());
      continue;
    }
    Bits expected;
    for (const char16_t c : e.text) expected = Cat({expected, z.codes.Code(c)});
    expected = Cat({expected, z.codes.Code(u'\0')});
    EXPECT_EQ(got.offset, next);
    EXPECT_EQ(got.bits, expected);
    firstOffset.emplace_back(e.text, next);
    next += got.bits.size();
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
    std::vector<reference::CompressedEntry> compressed;
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < c.bits.size(); ++i) {
      entries.emplace_back(std::u16string(1, static_cast<char16_t>(u'1' + i)), u"");
      compressed.push_back({offset, c.bits[i]});
      offset += static_cast<std::uint32_t>(c.bits[i].size());
    }
    const reference::BinaryLists lists = reference::CreateBinary(entries, compressed);
    EXPECT_EQ(lists.words, c.words);
    ASSERT_EQ(lists.records.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(lists.records[i].first, 1u + i);
      EXPECT_EQ(lists.records[i].second, compressed[i].offset);
    }
  }
}

TEST(CreateBinary, RecordsTakeTheParsedIdAndTheOffset) {
  const EntryList entries = {{u"-5", u""}, {u"0042", u""}, {u"abc", u""}};
  const std::vector<reference::CompressedEntry> compressed = {{0, {}}, {0xFFFFFFFEu, {}}, {17, {}}};
  const reference::BinaryLists lists = reference::CreateBinary(entries, compressed);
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

  const EntryList entries = {{u"7", u"aab"}};
  const Bytes expected = WrittenTable({12, 24, 44, 1, 7, 0, 4, -1, -99, -98, 0, 1, 28});
  ASSERT_EQ(expected.size(), 172u);
  EXPECT_EQ(EncodeTalkTable(entries), expected);
  EXPECT_EQ(PackedBytes(entries), expected);
  EXPECT_EQ(ReferenceBytes(entries), expected);

  // The reference encoder's twelve pieces, in writing order.
  const Compressed z = Compress(entries);
  EXPECT_EQ(z.entries[0].offset, 0u);
  EXPECT_EQ(z.entries[0].bits, (Bits{0, 0, 1, 1, 1, 0}));
  const reference::TalkTableImage image =
      reference::AssembleTalkTable(reference::CreateBinary(entries, z.entries), SerializeTree(*z.root));
  const std::vector<std::size_t> sizes = {28, 16, 16, 36, 24, 12, 4, 8, 4, 16, 4, 4};
  ASSERT_EQ(image.pieces.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(image.pieces[i].size(), sizes[i]) << "piece " << i + 1;
  EXPECT_EQ(image.Joined(), expected);
}

// A written table read back through the decoder, with raw line breaks.
DecodedTable Decode(const Bytes& file) { return DecodeTable(file); }

TEST(EncodeTalkTable, AllTextsEmpty) {
  const EntryList entries = {{u"1", u""}, {u"2", u""}, {u"3", u""}};
  const Bytes file = EncodeTalkTable(entries);
  EXPECT_EQ(ReferenceBytes(entries), file);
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
  const DecodedTable d = Decode(EncodeTalkTable(entries));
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

    const Bytes file = EncodeTalkTable(entries);
    std::uint64_t bits = 0;
    for (const reference::CompressedEntry& e : Compress(entries).entries) bits += e.bits.size();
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

// ---- The packed encoder against the reference -----------------------------

// A random entry list: texts over a small, a printable or the whole 16-bit
// alphabet, some empty, some repeated, some holding U+0000; IDs of any form.
EntryList RandomEntries(std::mt19937& rng, int count) {
  EntryList entries;
  std::vector<std::u16string> texts;
  const int alphabet = static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i) {
    std::u16string text;
    if (!texts.empty() && rng() % 4 == 0) {
      text = texts[rng() % texts.size()];
    } else {
      const std::size_t length = rng() % 5 == 0 ? 0 : rng() % (rng() % 8 == 0 ? 400 : 30);
      for (std::size_t j = 0; j < length; ++j) {
        std::uint32_t c = 0;
        switch (alphabet) {
          case 0:
            c = static_cast<std::uint32_t>(u'a' + rng() % 3);
            break;
          case 1:
            c = static_cast<std::uint32_t>(0x20 + rng() % 95);
            break;
          case 2:
            c = static_cast<std::uint32_t>(rng() % 0x10000);
            break;
          default:
            c = rng() % 50 == 0 ? 0 : static_cast<std::uint32_t>(0x4E00 + rng() % 2000);
            break;
        }
        text.push_back(static_cast<char16_t>(c));
      }
    }
    texts.push_back(text);
    const std::string id = rng() % 5 == 0 ? " -" + std::to_string(rng()) + "x" : std::to_string(rng() % 100000);
    entries.emplace_back(std::u16string(id.begin(), id.end()), text);
  }
  return entries;
}

TEST(PackedEncoder, GivesTheReferenceBytes) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int count = round % 50 == 0 ? 5000 : 1 + static_cast<int>(rng() % 40);
    const EntryList entries = RandomEntries(rng, count);
    const Bytes reference = ReferenceBytes(entries);
    ASSERT_GE(reference.size(), kEmptyTableSize);
    ASSERT_EQ(PackedBytes(entries), reference);
  }
}

// Enough distinct texts that hashing, counting and measuring them, and
// packing the stream, each run as two halves side by side; the halves must
// add up to the same file.  The second half of the stream starts at a bit
// offset that differs from seed to seed, in the middle of a byte or not.
TEST(PackedEncoder, TextsTakenInTwoHalvesGiveTheReferenceBytes) {
  for (std::uint32_t seed = 1; seed <= (kSanitized ? 2u : 8u); ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const EntryList entries = RandomEntries(rng, static_cast<int>(3 * kSideBySideTexts + seed));
    ASSERT_GE(DistinctTexts(entries).size(), kSideBySideTexts);
    ASSERT_EQ(PackedBytes(entries), ReferenceBytes(entries));
  }
}

// Streams whose length ends on, just before and just after a word boundary:
// n texts "a" with 'a' = 0 and end-of-string = 1 give 2n bits, and one more
// text "aa" adds 3.
TEST(PackedEncoder, WordBoundaries) {
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    EntryList entries;
    for (int i = 0; i < n; ++i) {
      std::u16string text(static_cast<std::size_t>(i + 1), u'a');
      entries.emplace_back(u"1", text);
    }
    ASSERT_EQ(PackedBytes(entries), ReferenceBytes(entries));
  }
}

// A tree built by hand as a chain: leaf k (k = 0, 1, ...) hangs at depth
// k + 1 on the left, and the last two leaves share the deepest node, so a
// chain of n leaves has codes up to n - 1 bits long.
std::unique_ptr<HuffmanNode> Chain(const std::vector<char16_t>& leaves) {
  std::unique_ptr<HuffmanNode> node = std::make_unique<HuffmanNode>(leaves.back(), 1);
  for (std::size_t k = leaves.size() - 1; k-- > 0;) {
    node = std::make_unique<HuffmanNode>(std::make_unique<HuffmanNode>(leaves[k], 1), std::move(node));
  }
  return node;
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

// Codes longer than 32 bits cross words in the packer: the deep chain tree
// above, written by both encoders' writing stages.  One text is longer than
// the slices the packer asks room for at a time.
TEST(WriteTalkTable, LongCodesGiveTheReferenceWords) {
  std::vector<char16_t> chain;
  for (char16_t c = 0; c < 64; ++c) chain.push_back(static_cast<char16_t>(u'A' + c));
  chain[3] = 0;  // the end-of-string code 4 bits long
  const std::unique_ptr<HuffmanNode> root = Chain(chain);
  std::u16string deep, mixed;
  for (std::size_t i = 0; i < 9; ++i) deep += chain[63 - i % 3];
  for (int i = 0; i < 200; ++i) mixed += chain[static_cast<std::size_t>((i * 7) % 64 == 3 ? 4 : (i * 7) % 64)];
  std::u16string longText;
  for (int i = 0; i < 120; ++i) longText += mixed + deep;
  const EntryList entries = {{u"1", deep},         {u"2", mixed}, {u"3", u""},
                             {u"4", deep},         {u"5", mixed + deep}, {u"6", longText},
                             {u"7", longText + u'A'}};

  reference::CodeTable referenceCodes;
  reference::BitSequence path;
  reference::AssignCodes(root.get(), path, referenceCodes);
  const std::vector<std::int32_t> treeValues = SerializeTree(*root);
  const std::vector<reference::CompressedEntry> compressed = reference::CompressStrings(entries, referenceCodes);
  const Bytes expected =
      reference::AssembleTalkTable(reference::CreateBinary(entries, compressed), treeValues).Joined();

  PackedCodes codes;
  ASSERT_TRUE(codes.Assign(*root));
  const DistinctTexts texts(entries);
  const StreamPlan plan = PlanStream(entries, texts, codes);
  std::uint64_t bits = 0;
  for (const reference::CompressedEntry& c : compressed) bits += c.bits.size();
  EXPECT_EQ(plan.bits, bits);
  MemorySink sink;
  ASSERT_TRUE(WriteTalkTable(sink, entries, texts, plan, treeValues, codes));
  EXPECT_EQ(sink.bytes, expected);
}

TEST(DistinctTexts, NumbersTextsInOrderOfFirstAppearance) {
  const std::u16string withNul = std::u16string(u"ab") + u'\0' + u"c";
  const EntryList entries = {
      {u"1", u"Hello"}, {u"2", u"hello"}, {u"3", u""},      {u"4", u"Hello"},  {u"5", u"abcdefgh"},
      {u"6", u"abcdefgi"}, {u"7", u""},   {u"8", withNul},  {u"9", u"ab"},     {u"10", u"abcdefgh"},
      {u"11", std::u16string(u"ab") + u'\0'}, {u"12", withNul},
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

TEST(CheckTableSize, LimitsOfTheFormat) {
  EXPECT_EQ(CheckTableSize(1, 4, 0), TableLimit::kFits);
  EXPECT_EQ(TalkTableFileSize(1, 4, 6), 172u);  // the worked example
  EXPECT_EQ(TalkTableFileSize(3, 2, 0), 176u);
  EXPECT_EQ(TalkTableFileSize(1, 2, 32), 164u);
  EXPECT_EQ(TalkTableFileSize(1, 2, 33), 168u);
  // Every bit offset, the end of the stream included, must fit 32 bits.
  EXPECT_EQ(CheckTableSize(1, 2, 0xFFFFFFFFu), TableLimit::kFits);
  EXPECT_EQ(CheckTableSize(1, 2, 0x100000000u), TableLimit::kTooManyBits);
  // The file must stay below 4 GiB: 144 + 8E + 4V + 4W.
  const std::uint64_t room = (0xFFFFFFFFu - 144 - 8) / 8;  // entries that fit with 2 tree values and no words
  EXPECT_EQ(CheckTableSize(room, 2, 0), TableLimit::kFits);
  EXPECT_EQ(CheckTableSize(room + 1, 2, 0), TableLimit::kFileTooLarge);
  // Records and stream that fit on their own, but not together.
  EXPECT_EQ(CheckTableSize(470000000, 2, 0), TableLimit::kFits);
  EXPECT_EQ(CheckTableSize(1, 2, 0xFFFFFFFFu), TableLimit::kFits);
  EXPECT_EQ(CheckTableSize(470000000, 2, 0xFFFFFFFFu), TableLimit::kFileTooLarge);
}

}  // namespace
}  // namespace strandel::test

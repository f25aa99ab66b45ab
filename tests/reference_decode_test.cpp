// The reference decoder, stage by stage: the stream as one byte per bit,
// the ID and offset pairs, the IDs as text, and each string walked one node
// per bit.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/talk_tables.h"
#include "support/test_support.h"
#include "tlk/tlk.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

// ---- Reference decoder: bit expansion ---------------------------------------

TEST(ExpandBitStream, GivesBitsLeastSignificantFirstWordByWord) {
  struct Case {
    std::vector<std::uint32_t> words;
    std::vector<std::size_t> ones;  // positions of the 1 bits
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{0x00000012}, {1, 4}},
      {{0x80000001, 0x00000100, 0}, {0, 31, 40}},
      {{0, 0x00010000}, {48}},
      {{0xFFFFFFFF}, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    std::vector<std::uint8_t> expected(32 * c.words.size(), 0);
    for (const std::size_t p : c.ones) expected[p] = 1;
    EXPECT_EQ(Expand(c.words), expected);
  }
}

// ---- Pair reading -----------------------------------------------------------

TEST(ReadIdOffsetPairs, DropsAndCountsNullRecordsKeepingTheOrder) {
  const Bytes file = LayOutTalkTable({{1, 0},
                                    {0xFFFFFFFF, 0},
                                    {2, 0xFFFFFFFF},
                                    {0xFFFFFFFE, 2},
                                    {0xFFFFFFFF, 0xFFFFFFFF},
                                    {3, 0xFFFFFFFE}},
                                   kAbTree, {0x12});
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(file.data(), file.size(), lists));
  std::uint32_t nullCount = 99;
  const std::vector<IdOffsetPair> pairs = ReadIdOffsetPairs(lists, nullCount);
  EXPECT_EQ(nullCount, 3u);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].id, 1u);
  EXPECT_EQ(pairs[0].offset, 0u);
  EXPECT_EQ(pairs[1].id, 0xFFFFFFFEu);
  EXPECT_EQ(pairs[1].offset, 2u);
  EXPECT_EQ(pairs[2].id, 3u);
  EXPECT_EQ(pairs[2].offset, 0xFFFFFFFEu);

  const DecodedTable d = DecodeFile(file);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.report.records, 3u);
  EXPECT_EQ(d.report.nullRecords, 3u);
  EXPECT_EQ(d.records, (Records{{u"1", u"BA"}, {u"-2", u"A"}, {u"3", u""}}));
}

TEST(ReadIdOffsetPairs, CountStartsAtZero) {
  const Bytes file = LayOutTalkTable({{1, 0}}, kAbTree, {0x12});
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(file.data(), file.size(), lists));
  std::uint32_t nullCount = 99;
  EXPECT_EQ(ReadIdOffsetPairs(lists, nullCount).size(), 1u);
  EXPECT_EQ(nullCount, 0u);
}

// ---- Reference decoder: strings ---------------------------------------------

TEST(DecompressStrings, WorkedExampleOfTheDecoder) {
  const Tree tree = Load(kAbTree);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].zero, -66);
  EXPECT_EQ(tree[0].one, -67);
  EXPECT_EQ(tree[1].zero, 0);
  EXPECT_EQ(tree[1].one, -1);
  const std::vector<std::uint8_t> bits = Expand({0x00000012});
  std::uint64_t walked = 0;
  EXPECT_EQ(DecodeString(tree, bits, 0, true, &walked), u"BA");
  EXPECT_EQ(walked, 5u);
  EXPECT_EQ(DecodeString(tree, bits, 2, true, &walked), u"A");
  EXPECT_EQ(walked, 3u);
  EXPECT_EQ(DecompressStrings(tree, bits, {{7, 0}, {8, 2}, {9, 0}}, true),
            (Records{{u"7", u"BA"}, {u"8", u"A"}, {u"9", u"BA"}}));
}

TEST(DecodeString, OffsetAtOrBeyondTheStreamGivesAnEmptyText) {
  const Tree tree = Load(kAbTree);
  const std::vector<std::uint8_t> bits = Expand({0x00000012});
  for (const std::uint32_t offset : {32u, 33u, 1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(offset);
    std::uint64_t walked = 99;
    EXPECT_EQ(DecodeString(tree, bits, offset, true, &walked), u"");
    EXPECT_EQ(walked, 0u);
    if (offset == 0xFFFFFFFFu) continue;  // a null record, never decoded
    EXPECT_EQ(DecodeFile(LayOutTalkTable({{1, offset}}, kAbTree, {0x12})).records, (Records{{u"1", u""}}));
  }
  EXPECT_EQ(DecodeString(tree, Expand({}), 0, true), u"");
}

TEST(DecodeString, StreamEndingInsideAStringGivesWhatWasDecoded) {
  const Tree tree = Load(kAbTree);
  // Bits 0 1, then thirty 0 bits: B, then fifteen A, and no end code.
  const std::vector<std::uint8_t> bits = Expand({0x00000002});
  std::uint64_t walked = 0;
  EXPECT_EQ(DecodeString(tree, bits, 0, true, &walked), u"B" + std::u16string(15, u'A'));
  EXPECT_EQ(walked, 32u);
  EXPECT_EQ(DecodeString(tree, bits, 29, true, &walked), u"A");  // then half a code
  EXPECT_EQ(walked, 3u);
  EXPECT_EQ(DecodeString(tree, bits, 31, true), u"");   // half a code only
  const DecodedTable d = DecodeFile(LayOutTalkTable({{1, 0}, {2, 29}, {3, 31}}, kAbTree, {0x2}));
  EXPECT_EQ(d.records, (Records{{u"1", u"B" + std::u16string(15, u'A')}, {u"2", u"A"}, {u"3", u""}}));
  EXPECT_EQ(d.report.bitsWalked, 32u + 3u + 1u);
}

TEST(DecodeString, LeafHoldsTheLow16BitsOfTheComplement) {
  // Tree: node 0 = ('A', leaf under test), node 1 = (node 0, end).  The bits
  // 0 1 0 0 1 read: leaf under test, A, end.
  struct Case {
    std::int32_t leaf;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {-67, u"BA"},
      {-1, u""},                     // U+0000 ends the string at once
      {-65537, u""},                 // ~v = 0x10000: also U+0000
      {-65536, u"\xFFFF" u"A"},      // ~v = 0xFFFF
      {-65602, u"AA"},               // ~v = 0x10041: U+0041
      {INT32_MIN, u"\xFFFF" u"A"},   // ~v = 0x7FFFFFFF
      {-55297, u"\xD800" u"A"},      // an unpaired surrogate passes through
  };
  const std::vector<std::uint8_t> bits = Expand({0x12});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::vector<std::int32_t> values = {-66, c.leaf, 0, -1};
    EXPECT_EQ(DecodeString(Load(values), bits, 0, false), c.text);
    EXPECT_EQ(DecodeFile(LayOutTalkTable({{1, 0}}, values, {0x12}), false).records, (Records{{u"1", c.text}}));
  }
}

TEST(DecodeString, CyclesInTheTreeEndWithTheStream) {
  // The reference walk itself cannot loop: every step reads a bit.  (The
  // decoder refuses such trees before it walks them.)
  struct Case {
    const char* name;
    Tree tree;
    std::vector<std::uint32_t> words;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      // Root node 1 -> node 0 -> node 1 ... on 0 bits; 0 1 reaches 'A'.
      {"two nodes in a cycle, no leaf reached", {{1, -66}, {0, -67}}, {0, 0}, u""},
      {"two nodes in a cycle after a leaf", {{1, -66}, {0, -67}}, {0x2, 0}, u"A"},
      {"node pointing at itself", {{0, 0}}, {0xFFFFFFFF, 0x12345678}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t walked = 0;
    EXPECT_EQ(DecodeString(c.tree, Expand(c.words), 0, true, &walked), c.text);
    EXPECT_EQ(walked, 64u);
    EXPECT_EQ(CheckTree(c.tree, true).status, TlkStatus::kTreeCycle);
  }
}

// A tree of eight leaves, three bits per code (first bit: node 4 or 5, second
// bit: which bottom node, third bit: which leaf):
//   A 000, LF 001, CR 010, backslash 011, n 100, B 101, end 110 and 111.
const std::vector<std::int32_t> kEscapeTree = {
    -66, -11,   // node 0: 'A', LF
    -14, -93,   // node 1: CR, '\'
    -111, -67,  // node 2: 'n', 'B'
    -1, -1,     // node 3: end, end
    0, 1,       // node 4
    2, 3,       // node 5
    4, 5,       // node 6, the root
};

std::vector<int> CodeOf(char16_t c) {
  switch (c) {
    case u'A': return {0, 0, 0};
    case u'\n': return {0, 0, 1};
    case u'\r': return {0, 1, 0};
    case u'\\': return {0, 1, 1};
    case u'n': return {1, 0, 0};
    case u'B': return {1, 0, 1};
    default: return {1, 1, 0};  // end
  }
}

TEST(DecodeString, PlainLayoutEscapesLineBreaksOtherLayoutsKeepThem) {
  struct Case {
    const char* name;
    std::u16string stored;
    std::u16string plain;
    std::u16string raw;
  };
  const std::vector<Case> cases = {
      {"line feed inside", u"A\nB", u"A\\nB", u"A\nB"},
      {"CR LF", u"\r\n", u"\\r\\n", u"\r\n"},
      {"lone CR", u"B\rA", u"B\\rA", u"B\rA"},
      {"backslash n: the same as a line feed in the plain layout", u"A\\nB", u"A\\nB", u"A\\nB"},
      {"backslash alone", u"\\", u"\\", u"\\"},
      {"empty", u"", u"", u""},
      {"long, over word boundaries", u"AnB\nBnA\r\nA\\\\B\n\nAAAA", u"AnB\\nBnA\\r\\nA\\\\B\\n\\nAAAA",
       u"AnB\nBnA\r\nA\\\\B\n\nAAAA"},
  };
  // All strings in one stream, each starting where the last one ended.
  std::vector<int> stream;
  std::vector<IdOffsetPair> pairs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    pairs.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(stream.size())});
    records.emplace_back(pairs.back().id, pairs.back().offset);
    for (const char16_t c : cases[i].stored) {
      const std::vector<int> code = CodeOf(c);
      stream.insert(stream.end(), code.begin(), code.end());
    }
    const std::vector<int> end = CodeOf(u'\0');
    stream.insert(stream.end(), end.begin(), end.end());
  }
  const Tree tree = Load(kEscapeTree);
  ASSERT_TRUE(CheckTree(tree, true));
  const std::vector<std::uint8_t> bits = Expand(Pack(stream));
  const Records plain = DecompressStrings(tree, bits, pairs, true);
  const Records raw = DecompressStrings(tree, bits, pairs, false);
  const Bytes file = LayOutTalkTable(records, kEscapeTree, Pack(stream));
  const Records decodedPlain = DecodeFile(file, true).records;
  const Records decodedRaw = DecodeFile(file, false).records;
  ASSERT_EQ(plain.size(), cases.size());
  ASSERT_EQ(raw.size(), cases.size());
  ASSERT_EQ(decodedPlain.size(), cases.size());
  ASSERT_EQ(decodedRaw.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(plain[i].text, cases[i].plain);
    EXPECT_EQ(raw[i].text, cases[i].raw);
    EXPECT_EQ(decodedPlain[i].text, cases[i].plain);
    EXPECT_EQ(decodedRaw[i].text, cases[i].raw);
  }
}

// ---- ID texts -----------------------------------------------------------------

TEST(FormatId, GivesTheSigned32BitDecimal) {
  struct Case {
    std::uint32_t id;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {0, u"0"},
      {7, u"7"},
      {1234, u"1234"},
      {0x7FFFFFFF, u"2147483647"},
      {0x80000000, u"-2147483648"},
      {0xFFFFFFFE, u"-2"},
      {0xFFFFFFFF, u"-1"},
      {1000000000, u"1000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::u16string out = u"previous";
    ASSERT_TRUE(FormatId(c.id, out));
    EXPECT_EQ(out, c.text);
    // The decoder's own IDs, through the record sink of the tests.
    if (c.id != 0xFFFFFFFF) {
      EXPECT_EQ(DecodeFile(LayOutTalkTable({{c.id, 0}}, kAbTree, {1})).records.at(0).id, c.text);
    }
  }
}

}  // namespace
}  // namespace strandel::test

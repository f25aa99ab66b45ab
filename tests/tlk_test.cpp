// The talk table file: its fixed prefix, the opening checks that locate the
// three lists and say why they refuse a file, the tree check, and the
// reference decoder's stages (bits, pairs, strings).  The table-driven
// decoder has its own tests (decode_test.cpp); every file decoded here goes
// through both decoders, which must agree.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tlk/tlk.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

// ---- Fixtures -------------------------------------------------------------

Bytes Cat(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// One string "aab" under ID 7.  Tree: node 0 = (end, 'b'), node 1 = ('a',
// node 0), the root.  Codes: a = 0, end = 10, b = 11; the stream 0 0 1 1 1 0
// is the word 28.  Data block: root record 12, 24, 44; string list 1, (7, 0);
// tree list 4, -1, -99, -98, 0; bit stream 1, 28.  172 bytes in all.
Bytes WorkedExampleFile() {
  return WrittenTable({12, 24, 44, 1, 7, 0, 4, -1, -99, -98, 0, 1, 28});
}

// File offsets of the worked example's fields.
constexpr std::size_t kDataOffsetField = 24;
constexpr std::size_t kRootStringList = 120;
constexpr std::size_t kRootTreeList = 124;
constexpr std::size_t kRootBitStream = 128;
constexpr std::size_t kStringCount = 132;
constexpr std::size_t kTreeCount = 144;
constexpr std::size_t kWordCount = 164;


// Whether every element OpenTalkTable located lies inside [base, base+size).
void ExpectListsInside(const TalkTableLists& lists, const std::uint8_t* base, std::size_t size) {
  auto end = [&](const std::uint8_t* first, std::size_t bytes) {
    EXPECT_GE(first, base);
    return static_cast<std::size_t>(first - base) + bytes;
  };
  EXPECT_LE(end(lists.pairs, 8 * std::size_t{lists.pairCount}), size);
  EXPECT_LE(end(lists.tree, 8 * std::size_t{lists.treeValueCount / 2}), size);
  EXPECT_LE(end(lists.words, 4 * std::size_t{lists.wordCount}), size);
}

// Opens a copy of the first `size` bytes of `file`, held in a buffer of
// exactly that size.
TlkStatus OpenPrefix(const Bytes& file, std::size_t size) {
  Bytes copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
  TalkTableLists lists;
  const TlkResult result = OpenTalkTable(copy.data(), copy.size(), lists);
  if (result) {
    ExpectListsInside(lists, copy.data(), copy.size());
  } else {
    EXPECT_FALSE(result.description.empty());
    EXPECT_EQ(lists.pairs, nullptr);
  }
  return result.status;
}

// The whole file through the decoder's entry point, once with the lookup
// tables and once with the reference decoder: the two must agree on
// everything.
DecodedTable DecodeFile(const Bytes& file, bool escapeLineBreaks = true, DecodeOptions options = {},
                        bool ignoreEmpty = false) {
  const DecodedTable fast = DecodeBothWays(file, escapeLineBreaks, options, ignoreEmpty);
  if (fast.opened) ExpectListsInside(fast.lists, file.data(), file.size());
  return fast;
}

using Records = std::vector<ReferenceRecord>;

// The bit array of a stream of words, through the reference decoder's stage.
std::vector<std::uint8_t> Expand(const std::vector<std::uint32_t>& words) {
  const Bytes bytes = Words(words);
  TalkTableLists lists;
  lists.wordCount = static_cast<std::uint32_t>(words.size());
  lists.words = bytes.data();
  return ExpandBitStream(lists);
}

Tree Load(const std::vector<std::int32_t>& values) {
  Bytes bytes;
  for (const std::int32_t v : values) AppendU32(bytes, U(v));
  TalkTableLists lists;
  lists.treeValueCount = static_cast<std::uint32_t>(values.size());
  lists.tree = bytes.data();
  return LoadTree(lists);
}

// Packs bits into words, bit i of the stream being bit i%32 of word i/32.
std::vector<std::uint32_t> Pack(const std::vector<int>& bits) {
  std::vector<std::uint32_t> words((bits.size() + 31) / 32, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] != 0) words[i / 32] |= 1u << (i % 32);
  }
  return words;
}

// The worked tree of the decoder: node 0 = ('A', 'B'), node 1 = (node 0, end).
// Codes: A = 00, B = 01, end = 1.
const std::vector<std::int32_t> kAbTree = {-66, -67, 0, -1};

// ---- Fixed prefix and the worked example file -----------------------------

TEST(FixedPrefix, IsTheLayoutsHeaderStructsAndFields) {
  const FixedPrefix& p = GetFixedPrefix();
  EXPECT_EQ(p.header.size(), 28u);
  EXPECT_EQ(p.htlk.size(), 16u);
  EXPECT_EQ(p.hstr.size(), 16u);
  EXPECT_EQ(p.htlkFields.size(), 36u);
  EXPECT_EQ(p.hstrFields.size(), 24u);
  EXPECT_EQ(Cat({p.header, p.htlk, p.hstr, p.htlkFields, p.hstrFields}), WrittenPrefix());
  EXPECT_EQ(WrittenPrefix().size(), kFixedPrefixSize);
}

TEST(OpenTalkTable, WorkedExampleFileIsReadWhereTheLayoutPutsTheLists) {
  const Bytes file = WorkedExampleFile();
  ASSERT_EQ(file.size(), 172u);
  // The test helper builds the same bytes.
  EXPECT_EQ(LayOutTalkTable({{7, 0}}, {-1, -99, -98, 0}, {28}), file);

  TalkTableLists lists;
  const TlkResult opened = OpenTalkTable(file.data(), file.size(), lists);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened.status, TlkStatus::kOk);
  EXPECT_EQ(opened.description, "");
  EXPECT_EQ(lists.pairCount, 1u);
  EXPECT_EQ(lists.pairs, file.data() + 136);
  EXPECT_EQ(lists.treeValueCount, 4u);
  EXPECT_EQ(lists.tree, file.data() + 148);
  EXPECT_EQ(lists.wordCount, 1u);
  EXPECT_EQ(lists.words, file.data() + 168);

  const DecodedTable d = DecodeFile(file);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.records, (Records{{u"7", u"aab"}}));
  EXPECT_EQ(d.report.records, 1u);
  EXPECT_EQ(d.report.nullRecords, 0u);
  EXPECT_EQ(d.report.bitsWalked, 6u);
}

TEST(OpenTalkTable, ReadsAFileMadeByTheTestHelper) {
  const Bytes file = LayOutTalkTable({{7, 0}, {8, 2}, {0xFFFFFFFE, 0}}, kAbTree, {0x12});
  const DecodedTable d = DecodeFile(file);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.records, (Records{{u"7", u"BA"}, {u"8", u"A"}, {u"-2", u"BA"}}));
}

// ---- Tags -----------------------------------------------------------------

TEST(OpenTalkTable, AnyChangeInTheFiveTagsIsRefusedWithWhatWasFound) {
  const Bytes good = WorkedExampleFile();
  // Every byte of every tag, changed in one bit (blanks become NUL, letters
  // change case, digits become control characters).  The container's tags
  // (magic, version, platform) come first, then the file type, then the
  // talk table's version.
  for (std::size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    Bytes file = good;
    file[at] = static_cast<std::uint8_t>(file[at] ^ 0x20);
    const TlkStatus expected =
        at < 12 ? TlkStatus::kWrongMagic : at < 16 ? TlkStatus::kWrongType : TlkStatus::kWrongVersion;
    EXPECT_EQ(OpenPrefix(file, file.size()), expected);
  }
  // Tags of neighbouring files and versions, and the reason given.
  struct Case {
    std::size_t at;
    const char* tag;
    TlkStatus status;
    std::uint64_t offset;
    std::string description;
  };
  const std::string notGff = "it does not start with the tags \"GFF V4.0PC  \" of a talk table but with ";
  const std::vector<Case> cases = {
      {0, "GFF\0", TlkStatus::kWrongMagic, 0, notGff + "\"GFF.V4.0PC  \""},
      {4, "V3.2", TlkStatus::kWrongMagic, 0, notGff + "\"GFF V3.2PC  \""},
      {8, "X360", TlkStatus::kWrongMagic, 0, notGff + "\"GFF V4.0X360\""},
      {8, "PC 0", TlkStatus::kWrongMagic, 0, notGff + "\"GFF V4.0PC 0\""},
      {12, "DLG ", TlkStatus::kWrongType, 12, "its file type is \"DLG \", not the talk table's \"TLK \""},
      {12, "TLK\0", TlkStatus::kWrongType, 12, "its file type is \"TLK.\", not the talk table's \"TLK \""},
      {16, "V0.2", TlkStatus::kWrongVersion, 16,
       "it is a talk table of version \"V0.2\"; only version \"V0.5\" can be read"},
      {16, "V0.6", TlkStatus::kWrongVersion, 16,
       "it is a talk table of version \"V0.6\"; only version \"V0.5\" can be read"},
      {16, "v0.5", TlkStatus::kWrongVersion, 16,
       "it is a talk table of version \"v0.5\"; only version \"V0.5\" can be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag, 4));
    Bytes file = good;
    std::memcpy(file.data() + c.at, c.tag, 4);
    TalkTableLists lists;
    const TlkResult result = OpenTalkTable(file.data(), file.size(), lists);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.offset, c.offset);
    EXPECT_EQ(result.description, c.description);
  }
}

TEST(OpenTalkTable, FileShorterThanTheHeaderIsRefusedAsSuch) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{27}}) {
    SCOPED_TRACE(size);
    const Bytes whole = WorkedExampleFile();
    const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    TalkTableLists lists;
    const TlkResult result = OpenTalkTable(file.data(), file.size(), lists);
    EXPECT_EQ(result.status, TlkStatus::kTooShort);
    EXPECT_EQ(result.description,
              "the file is " + std::to_string(size) + " bytes long, too short for the 28-byte header of a talk table");
  }
  TalkTableLists lists;
  EXPECT_EQ(OpenTalkTable(nullptr, 100, lists).status, TlkStatus::kTooShort);
}

// ---- Bounds ---------------------------------------------------------------

TEST(OpenTalkTable, OffsetsAndCountsMustKeepEveryListInsideTheFile) {
  // The worked example (172 bytes) with one 32-bit field changed.
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    TlkStatus expected;
  };
  constexpr TlkStatus kPast = TlkStatus::kPastEnd;
  constexpr TlkStatus kOk = TlkStatus::kOk;
  const std::vector<Case> cases = {
      {"data offset at the end", kDataOffsetField, 172, kPast},
      {"root record one byte short", kDataOffsetField, 161, kPast},
      {"data offset leaving no room for the lists", kDataOffsetField, 157, kPast},
      {"data offset wrapping in 32 bits", kDataOffsetField, 0xFFFFFFF8, kPast},
      {"data offset 0xFFFFFFFF", kDataOffsetField, 0xFFFFFFFF, kPast},

      {"tree offset 0xFFFFFFFF", kRootTreeList, 0xFFFFFFFF, kPast},
      {"tree count one byte short", kRootTreeList, 49, kPast},
      // 120 + 0xFFFFFF9C is 2^32 + 20: wrapped in 32 bits it would name the
      // struct count 2 at file offset 20, a list that seems to fit.
      {"tree offset wrapping into the header", kRootTreeList, 0xFFFFFF9C, kPast},
      {"tree count 0xFFFFFFFE", kTreeCount, 0xFFFFFFFE, kPast},
      {"tree pairs wrapping in 32 bits", kTreeCount, 0x40000000, kPast},
      {"tree list of 3 pairs ending at the end", kTreeCount, 6, kOk},
      {"tree count 7: 3 pairs, the 7th value unread", kTreeCount, 7, kOk},
      {"tree list of 4 pairs", kTreeCount, 8, kPast},

      {"string count 0xFFFFFFFF", kStringCount, 0xFFFFFFFF, kPast},
      {"string records wrapping in 32 bits", kStringCount, 0x20000000, kPast},
      {"4 string records, inside the file", kStringCount, 4, kOk},
      {"5 string records, past the end", kStringCount, 5, kPast},

      {"bit stream offset 0xFFFFFFFF", kRootBitStream, 0xFFFFFFFF, kPast},
      {"bit stream count one byte short", kRootBitStream, 49, kPast},
      {"bit stream offset wrapping into the header", kRootBitStream, 0xFFFFFF9C, kPast},
      {"word count 0xFFFFFFFF", kWordCount, 0xFFFFFFFF, kPast},
      {"words wrapping in 32 bits", kWordCount, 0x40000000, kPast},
      {"one word too many", kWordCount, 2, kPast},
      {"no words", kWordCount, 0, kOk},
  };
  const Bytes good = WorkedExampleFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    PutU32(file, c.at, c.value);
    EXPECT_EQ(OpenPrefix(file, file.size()), c.expected);
  }
}

TEST(OpenTalkTable, ListPastTheEndIsNamedWithItsOffsets) {
  struct Case {
    std::size_t at;
    std::uint32_t value;
    std::uint64_t offset;
    std::string description;
  };
  const std::vector<Case> cases = {
      {kDataOffsetField, 161, 24,
       "the data block at byte 161 leaves no room for its 12-byte root record in a file of 172 bytes"},
      {kTreeCount, 8, 144, "the tree list (8 values at byte 144) reaches past the end of the file (172 bytes)"},
      {kRootTreeList, 0xFFFFFFFF, 4294967415,
       "the tree list starts at byte 4294967415, past the end of the file (172 bytes)"},
      {kStringCount, 5, 132, "the string list (5 records at byte 132) reaches past the end of the file (172 bytes)"},
      {kWordCount, 2, 164, "the bit stream (2 words at byte 164) reaches past the end of the file (172 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Bytes file = WorkedExampleFile();
    PutU32(file, c.at, c.value);
    TalkTableLists lists;
    const TlkResult result = OpenTalkTable(file.data(), file.size(), lists);
    EXPECT_EQ(result.status, TlkStatus::kPastEnd);
    EXPECT_EQ(result.offset, c.offset);
    EXPECT_EQ(result.description, c.description);
  }
}

TEST(OpenTalkTable, EveryTruncationOfAWrittenFileIsRefused) {
  // In a written file the bit-stream list runs to the last byte, so any
  // shorter file cuts into it (or into something before it).
  for (const Bytes& file : {WorkedExampleFile(), LayOutTalkTable({{1, 0}, {2, 2}}, kAbTree, {}),
                            LayOutTalkTable({}, {}, {})}) {
    for (std::size_t size = 0; size < file.size(); ++size) {
      SCOPED_TRACE(size);
      EXPECT_EQ(OpenPrefix(file, size), size < 28 ? TlkStatus::kTooShort : TlkStatus::kPastEnd);
    }
    EXPECT_EQ(OpenPrefix(file, file.size()), TlkStatus::kOk);
  }
}

TEST(OpenTalkTable, TrailingBytesAreNotNeeded) {
  // With bytes behind the last list, truncating into them still leaves every
  // list whole: exactly the lengths from the end of the lists up succeed.
  const Bytes file = Cat({WorkedExampleFile(), Bytes(8, 0xEE)});
  for (std::size_t size = 160; size <= file.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(OpenPrefix(file, size), size >= 172 ? TlkStatus::kOk : TlkStatus::kPastEnd);
  }
}

TEST(OpenTalkTable, OddLastTreeValueNeedNotBePresent) {
  // Lists in another order: root record, string list, bit stream, and the
  // tree list last, its count odd and its fifth value missing.
  auto build = [](std::uint32_t treeCount) {
    return WrittenTable({12, 32, 24, 1, 7, 0, 1, 28, treeCount, -1, -99, -98, 0});
  };
  const Bytes odd = build(5);
  ASSERT_EQ(odd.size(), 172u);
  const DecodedTable d = DecodeFile(odd);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.lists.treeValueCount, 5u);
  EXPECT_EQ(d.records, (Records{{u"7", u"aab"}}));
  for (std::size_t size = 0; size < odd.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_NE(OpenPrefix(odd, size), TlkStatus::kOk);
  }
  // Six values would need a third pair that is not there.
  const Bytes even = build(6);
  EXPECT_EQ(OpenPrefix(even, even.size()), TlkStatus::kPastEnd);
}

TEST(OpenTalkTable, CorruptDataBlockIsRefusedOrDecodedSafely) {
  // Any byte of the header fields after the tags or of the data block set to
  // an odd value: the file is either refused, or every list it gives lies
  // inside it and both decoders agree on it.
  const Bytes good = LayOutTalkTable({{7, 0}, {8, 2}, {9, 31}}, kAbTree, {0x12, 0x0});
  for (std::size_t at = 20; at < good.size(); ++at) {
    if (at >= 28 && at < 120) continue;  // the tables are not read
    for (const std::uint8_t value : Bytes{0x00, 0x01, 0x3F, 0x80, 0xFF}) {
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{value});
      Bytes file = good;
      file[at] = value;
      const DecodedTable d = DecodeFile(file);
      if (!d.opened) {
        EXPECT_EQ(d.opened.status, TlkStatus::kPastEnd);
        continue;
      }
      if (!d.decoded) {
        EXPECT_TRUE(d.decoded.status == TlkStatus::kNodeOutOfRange || d.decoded.status == TlkStatus::kTreeCycle ||
                    d.decoded.status == TlkStatus::kNoTree)
            << d.decoded.description;
      }
    }
  }
}

// ---- What the reader does not consult -------------------------------------

TEST(OpenTalkTable, StringListIsAlwaysBehindTheRootRecord) {
  for (const std::uint32_t stated : {0u, 24u, 44u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(stated);
    Bytes file = WorkedExampleFile();
    PutU32(file, kRootStringList, stated);
    TalkTableLists lists;
    ASSERT_TRUE(OpenTalkTable(file.data(), file.size(), lists));
    EXPECT_EQ(lists.pairs, file.data() + 136);
    EXPECT_EQ(DecodeFile(file).records, (Records{{u"7", u"aab"}}));
  }
}

TEST(OpenTalkTable, StructAndFieldTablesAreNotConsulted) {
  Bytes file = WorkedExampleFile();
  PutU32(file, 20, 0x12345678);  // struct count
  std::memset(file.data() + 28, 0xA5, 120 - 28);
  const DecodedTable d = DecodeFile(file);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.records, (Records{{u"7", u"aab"}}));
}

TEST(OpenTalkTable, DataBlockIsFoundThroughTheHeadersDataOffset) {
  // Sixteen bytes of something else between the tables and the data block.
  const Bytes worked = WorkedExampleFile();
  Bytes file(worked.begin(), worked.begin() + 120);
  file.insert(file.end(), 16, 0xCC);
  file.insert(file.end(), worked.begin() + 120, worked.end());
  PutU32(file, kDataOffsetField, 136);
  const DecodedTable d = DecodeFile(file);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.records, (Records{{u"7", u"aab"}}));
}

// ---- Tree loading and the tree check ----------------------------------------

TEST(LoadTree, TakesTwoValuesPerNodeAndIgnoresAnOddLastValue) {
  struct Case {
    std::vector<std::int32_t> values;
    Tree expected;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{-5}, {}},
      {{-66, -67, 0, -1}, {{-66, -67}, {0, -1}}},
      {{-66, -67, 0, -1, 99}, {{-66, -67}, {0, -1}}},
      {{1, 2, 3, 4, 5, 6, 7}, {{1, 2}, {3, 4}, {5, 6}}},
      {{INT32_MIN, INT32_MAX}, {{INT32_MIN, INT32_MAX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.size());
    const Tree tree = Load(c.values);
    ASSERT_EQ(tree.size(), c.expected.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
      EXPECT_EQ(tree[i].zero, c.expected[i].zero);
      EXPECT_EQ(tree[i].one, c.expected[i].one);
    }
  }
}

TEST(LoadTree, TreeCountOfSevenInAFileGivesThreeNodes) {
  const Bytes file = LayOutTalkTable({{7, 0}}, {-66, -67, -68, -69, 0, 1, -1000}, {0x0});
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(file.data(), file.size(), lists));
  const Tree tree = LoadTree(lists);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[2].zero, 0);
  EXPECT_EQ(tree[2].one, 1);
  // Bits 0 0: node 0, then 'A'; the stream of zeros is all A.
  EXPECT_EQ(DecodeFile(file).records, (Records{{u"7", std::u16string(16, u'A')}}));
}

TEST(CheckTree, RefusesTreesAWalkCouldLeaveOrLoopIn) {
  struct Case {
    const char* name;
    Tree tree;
    bool hasPairs;
    TlkStatus status;
    std::uint32_t depth;  // the longest code, when accepted
  };
  constexpr TlkStatus kOk = TlkStatus::kOk;
  const std::vector<Case> cases = {
      {"empty tree, nothing to decode", {}, false, kOk, 0},
      {"empty tree, a string to decode", {}, true, TlkStatus::kNoTree, 0},
      {"one node of leaves", {{-1, -66}}, true, kOk, 1},
      {"worked tree", {{-66, -67}, {0, -1}}, true, kOk, 2},
      {"child index equal to the node count", {{-66, 2}, {0, -1}}, true, TlkStatus::kNodeOutOfRange, 0},
      {"root child equal to the node count", {{-66, -67}, {2, -1}}, true, TlkStatus::kNodeOutOfRange, 0},
      {"out of range in a node the root does not reach", {{-66, 7}, {-1, -67}}, false, TlkStatus::kNodeOutOfRange, 0},
      {"child index INT32_MAX", {{INT32_MAX, -1}}, true, TlkStatus::kNodeOutOfRange, 0},
      {"leaf INT32_MIN", {{INT32_MIN, -1}}, true, kOk, 1},
      {"root pointing at itself", {{0, 0}}, true, TlkStatus::kTreeCycle, 0},
      {"root pointing at itself, nothing to decode", {{-1, 0}}, false, TlkStatus::kTreeCycle, 0},
      {"two nodes in a cycle", {{1, -66}, {0, -67}}, true, TlkStatus::kTreeCycle, 0},
      {"loop below the root", {{-66, 1}, {0, -1}, {1, -1}}, true, TlkStatus::kTreeCycle, 0},
      {"loop the root does not reach", {{1, -66}, {0, -67}, {-1, -68}}, true, kOk, 1},
      {"shared subtree", {{-66, -67}, {0, 0}}, true, kOk, 2},
      {"shared subtree at two depths", {{-66, -1}, {0, -67}, {1, 0}}, true, kOk, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t depth = 99;
    const TlkResult result = CheckTree(c.tree, c.hasPairs, &depth);
    EXPECT_EQ(result.status, c.status) << result.description;
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(result.description.empty(), c.status == kOk);
  }
}

TEST(CheckTree, RefusalsSayWhichNodes) {
  struct Case {
    Tree tree;
    std::string description;
  };
  const std::vector<Case> cases = {
      {{}, "the file has strings to decode but its code tree has no node"},
      {{{-66, 2}, {0, -1}}, "tree node 0 names node 2 as its child, but the tree has 2 nodes"},
      {{{-66, 1}, {0, -1}, {1, -1}}, "the code tree loops: a path from the root (node 2) through node 0 comes back to node 1"},
      {{{2, -66}, {-1, -67}, {0, 1}}, "the code tree loops: a path from the root (node 2) through node 0 comes back to node 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckTree(c.tree, true).description, c.description);
  }
}

TEST(CheckTree, LongChainIsWalkedWithoutRecursion) {
  // A million nodes, each leading to the next by bit 0: one code of a
  // million bits, then a loop back to the root at the bottom.
  constexpr std::int32_t kNodes = 1000000;
  Tree chain(kNodes);
  for (std::int32_t i = 1; i < kNodes; ++i) chain[static_cast<std::size_t>(i)] = {i - 1, -1};
  chain[0] = {-66, -1};
  std::uint32_t depth = 0;
  ASSERT_TRUE(CheckTree(chain, true, &depth));
  EXPECT_EQ(depth, static_cast<std::uint32_t>(kNodes));
  chain[0] = {kNodes - 1, -1};
  EXPECT_EQ(CheckTree(chain, true).status, TlkStatus::kTreeCycle);
}

TEST(CheckTree, FileWithOnlyNullRecordsNeedsNoTree) {
  const DecodedTable d = DecodeFile(LayOutTalkTable({{0xFFFFFFFF, 0}, {5, 0xFFFFFFFF}}, {}, {}));
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d.records.empty());
  EXPECT_EQ(d.report.records, 0u);
  EXPECT_EQ(d.report.nullRecords, 2u);
}

TEST(CheckTree, FileWithAStringAndNoTreeIsRefused) {
  for (const std::vector<std::int32_t>& values : {std::vector<std::int32_t>{}, std::vector<std::int32_t>{-1}}) {
    SCOPED_TRACE(values.size());
    const DecodedTable d = DecodeFile(LayOutTalkTable({{1, 0}}, values, {0}));
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.decoded.status, TlkStatus::kNoTree);
    EXPECT_EQ(d.report.records, 1u);  // counted before the tree is checked
  }
}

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

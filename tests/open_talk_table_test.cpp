// Opening a talk table: the checks that locate the three lists and say why
// they refuse a file.  Every file decoded here goes through both decoders,
// which must agree.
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

// ---- The worked example file -------------------------------------------------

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

}  // namespace
}  // namespace strandel::test

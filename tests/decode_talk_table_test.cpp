// The decoder's entry point: the table-driven decoder on every tree shape the
// reader accepts, checked against expected texts and against the reference
// decoder; the walk limit; leaving out empty texts; the output in chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"
#include "io/io.h"
#include "text/text.h"
#include "tlk/tlk.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

using Records = std::vector<ReferenceRecord>;
using RecordList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A stream of bits, first bit first, packed into words as the file holds them.
class BitWriter {
 public:
  // The low `length` bits of `code`, the most significant first (any bits
  // past the 64th are 0).
  void Put(std::uint64_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) bits_.push_back(i < 64 ? static_cast<int>((code >> i) & 1u) : 0);
  }
  void PutBits(const std::vector<int>& bits) { bits_.insert(bits_.end(), bits.begin(), bits.end()); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bits_.size()); }
  std::vector<std::uint32_t> Words() const {
    std::vector<std::uint32_t> words((bits_.size() + 31) / 32, 0);
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i] != 0) words[i / 32] |= 1u << (i % 32);
    }
    return words;
  }

 private:
  std::vector<int> bits_;
};

std::int32_t Leaf(char16_t unit) { return -1 - static_cast<std::int32_t>(unit); }

// A chain: "0" is units[0], "10" units[1], ..., 1^(n-1) 0 units[n-1], and
// 1^n the end of string.  Codes as long as the tree is deep.
std::vector<std::int32_t> ChainTree(const std::u16string& units) {
  const auto n = static_cast<std::int32_t>(units.size());
  std::vector<std::int32_t> values;
  // Node j (0 ... n-1) holds units[n-1-j] on bit 0 and node j-1 on bit 1;
  // node 0 holds the end of string on bit 1.  The root is node n-1.
  for (std::int32_t j = 0; j < n; ++j) {
    values.push_back(Leaf(units[static_cast<std::size_t>(n - 1 - j)]));
    values.push_back(j == 0 ? -1 : j - 1);
  }
  return values;
}

void PutChainCode(BitWriter& w, std::size_t index, std::size_t units = 40) {  // index == units: the end
  for (std::size_t i = 0; i < index; ++i) w.Put(1, 1);
  if (index < units) w.Put(0, 1);
}

TEST(DecodeTalkTable, LongCodesGoOnNodeByNode) {
  // Forty code units with codes of 1 to 40 bits: most are longer than the
  // lookup table's index, and some cross the 64-bit window.
  std::u16string units;
  for (char16_t c = u'A'; c < u'A' + 40; ++c) units.push_back(c);
  units[7] = u'\n';
  const std::vector<std::int32_t> tree = ChainTree(units);
  std::u16string text;
  BitWriter w;
  for (const std::size_t i : {0u, 39u, 12u, 13u, 1u, 0u, 7u, 38u, 11u, 25u, 0u, 0u, 0u, 2u, 39u, 39u}) {
    PutChainCode(w, i);
    text.push_back(units[i]);
  }
  PutChainCode(w, 40);  // the end of string: forty 1 bits
  const std::uint32_t length = w.size();
  w.Put(0, 5);  // "AAAAA" with no end: runs into the end of the stream
  const Bytes file = LayOutTalkTable({{1, 0}, {2, length}, {3, length + 3}}, tree, w.Words());
  const DecodedTable d = DecodeBothWays(file);
  ASSERT_TRUE(d.ok()) << d.decoded.description;
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_EQ(d.records[0].text, text);
  const std::size_t tail = 32 * ((length + 5 + 31) / 32) - length;  // zero bits after the string
  EXPECT_EQ(d.records[1].text, std::u16string(tail, u'A'));
  EXPECT_EQ(d.records[2].text, std::u16string(tail - 3, u'A'));
  std::u16string escaped = text;
  for (std::size_t p = 0; (p = escaped.find(u'\n', p)) != std::u16string::npos; p += 2) escaped.replace(p, 1, u"\\n");
  EXPECT_EQ(DecodeBothWays(file, true).records.at(0).text, escaped);
}

TEST(DecodeTalkTable, CodeCutOffByTheEndOfTheStreamGivesNothing) {
  // A long code (13 bits) cut off at every point, and a short one.
  std::u16string units;
  for (char16_t c = u'a'; c < u'a' + 20; ++c) units.push_back(c);
  const std::vector<std::int32_t> tree = ChainTree(units);
  for (std::uint32_t pad = 0; pad < 32; ++pad) {
    SCOPED_TRACE(pad);
    // 1^13 0 is 'n'; the stream holds `pad` zero bits ('a' each), then
    // thirteen 1 bits and the end of the word.
    BitWriter w;
    w.Put(0, pad);
    for (int i = 0; i < 13; ++i) w.Put(1, 1);
    const std::uint32_t used = w.size();
    const std::vector<std::uint32_t> words = w.Words();
    const std::uint32_t streamBits = 32 * static_cast<std::uint32_t>(words.size());
    // The rest of the last word is zeros: the code 1^13 0 is whole if a zero
    // bit follows, else it is cut off.
    std::u16string expected(pad, u'a');
    if (used < streamBits) expected += u'n' + std::u16string(streamBits - used - 1, u'a');
    const DecodedTable d = DecodeBothWays(LayOutTalkTable({{1, 0}}, tree, words));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.records.at(0).text, expected);
    EXPECT_EQ(d.report.bitsWalked, streamBits);
  }
}

TEST(DecodeTalkTable, EveryCodeUnitInOneTree) {
  // 65,536 leaves at depth 16: the code of unit u is u's 16 bits, the most
  // significant first, so U+0000 (sixteen 0 bits) ends a string.  Level 15
  // holds 32,768 nodes of two leaves; each level above pairs the nodes
  // below; the root comes last.
  std::vector<std::int32_t> values;
  std::int32_t levelStart = 0;
  for (std::int32_t u = 0; u < 0x10000; ++u) values.push_back(-1 - u);
  for (std::int32_t width = 0x4000; width >= 1; width /= 2) {
    const std::int32_t below = levelStart;
    levelStart = static_cast<std::int32_t>(values.size() / 2);
    for (std::int32_t p = 0; p < width; ++p) {
      values.push_back(below + 2 * p);
      values.push_back(below + 2 * p + 1);
    }
  }
  ASSERT_EQ(values.size(), 2u * 0xFFFF);
  std::u16string text;
  BitWriter w;
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    const auto u = static_cast<char16_t>(1 + rng() % 0xFFFF);
    text.push_back(u);
    w.Put(u, 16);
  }
  for (const char16_t u : {u'\xFFFF', u'\x0001', u'\x8000', u'\n', u'\r'}) {
    text.push_back(u);
    w.Put(u, 16);
  }
  w.Put(0, 16);
  const Bytes file = LayOutTalkTable({{5, 0}, {6, 16}}, values, w.Words());
  std::uint32_t depth = 0;
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(file.data(), file.size(), lists));
  ASSERT_TRUE(CheckTree(LoadTree(lists), true, &depth));
  EXPECT_EQ(depth, 16u);
  const DecodedTable d = DecodeBothWays(file);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.records, (Records{{u"5", text}, {u"6", text.substr(1)}}));
}

TEST(DecodeTalkTable, SmallTreesOfEveryShape) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> tree;
    std::vector<int> bits;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      // The root's own children are leaves: one bit per code, no end code.
      {"one node of two leaves", {Leaf(u'x'), Leaf(u'y')}, {0, 1, 1, 0}, u"xyyx" + std::u16string(28, u'x')},
      {"one node, end on bit 0", {-1, Leaf(u'y')}, {1, 1, 1, 0, 1}, u"yyy"},
      {"leaf beside a subtree", {Leaf(u'a'), Leaf(u'b'), Leaf(u'c'), 0}, {0, 1, 0, 1, 1, 0, 0},
       u"cab" + std::u16string(27, u'c')},
      {"shared subtree under both children", {Leaf(u'a'), -1, 0, 0}, {0, 0, 1, 0, 0, 1}, u"aa"},
      {"shared subtree at two depths", {Leaf(u'a'), -1, 0, Leaf(u'b'), 1, 0}, {0, 0, 0, 0, 1, 1, 0, 0, 0, 1},
       u"aba"},
      {"leaf value below -65536", {-65537, -65602}, {1, 1, 0, 1}, u"AA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    w.PutBits(c.bits);
    const DecodedTable d = DecodeBothWays(LayOutTalkTable({{1, 0}}, c.tree, w.Words()));
    ASSERT_TRUE(d.ok()) << d.decoded.description;
    EXPECT_EQ(d.records.at(0).text, c.text);
  }
}

TEST(DecodeTalkTable, OffsetAtOrPastTheEndGivesAnEmptyText) {
  const std::vector<std::int32_t> tree = {Leaf(u'A'), Leaf(u'B'), 0, -1};
  const DecodedTable d = DecodeBothWays(
      LayOutTalkTable({{1, 64}, {2, 65}, {3, 0x80000000}, {4, 0xFFFFFFFE}, {5, 63}, {6, 62}}, tree, {0x12, 0}));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.records, (Records{{u"1", u""}, {u"2", u""}, {u"3", u""}, {u"4", u""}, {u"5", u""}, {u"6", u"A"}}));
  EXPECT_EQ(d.report.bitsWalked, 3u);  // 1 bit of half a code, then 2 for 'A'
}

// Random trees (shared subtrees, leaves anywhere, long chains, line breaks
// and end codes among the leaves), random streams and offsets: the table
// decoder gives exactly what the reference decoder gives.
TEST(DecodeTalkTable, AgreesWithTheReferenceOnRandomTables) {
  std::mt19937 rng(4242);
  const char16_t pick[] = {u'a', u'b', u'\n', u'\r', u'\\', u'\x4E00', u'\xFFFF', u'\xD800', u'{'};
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int nodes = round % 10 == 0 ? 200 + static_cast<int>(rng() % 200) : 1 + static_cast<int>(rng() % 30);
    // Children always name lower nodes, so no loop can form; the root is last.
    std::vector<std::int32_t> tree;
    for (int i = 0; i < nodes; ++i) {
      for (int side = 0; side < 2; ++side) {
        if (i > 0 && rng() % 3 != 0) {
          // Mostly the node just below (long codes), sometimes any.
          tree.push_back(rng() % 2 ? i - 1 : static_cast<std::int32_t>(rng() % static_cast<unsigned>(i)));
        } else if (rng() % 8 == 0) {
          tree.push_back(-1);
        } else {
          tree.push_back(Leaf(pick[rng() % std::size(pick)]));
        }
      }
    }
    std::vector<std::uint32_t> words(rng() % 12);
    for (std::uint32_t& word : words) word = static_cast<std::uint32_t>(rng());
    if (rng() % 4 == 0) {
      for (std::uint32_t& word : words) word &= 0x11111111u;  // mostly 0 bits: long runs down one side
    }
    RecordList records;
    const std::uint32_t bits = 32 * static_cast<std::uint32_t>(words.size());
    const int count = static_cast<int>(rng() % 20);
    for (int r = 0; r < count; ++r) {
      const std::uint32_t offset = rng() % 10 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng() % (bits + 3));
      records.emplace_back(static_cast<std::uint32_t>(rng()), offset);
    }
    const Bytes file = LayOutTalkTable(records, tree, words);
    const bool escape = rng() % 2 != 0;
    const bool ignoreEmpty = rng() % 2 != 0;
    const DecodedTable d = DecodeBothWays(file, escape, {}, ignoreEmpty);
    ASSERT_TRUE(d.ok()) << d.decoded.description;
  }
}

// ---- Leaving out empty texts; output in chunks -------------------------------

TEST(DecodeTalkTable, EmptyTextsAreLeftOutAndCountedAcrossChunks) {
  // 'a' is 0, the end 1.  Texts of 0, 50,000 and 1 'a', over and over: the
  // long ones fill more than one chunk of output each, so the records left
  // out sit at every kind of place in the output buffer.
  const std::vector<std::int32_t> tree = {Leaf(u'a'), -1};
  BitWriter w;
  w.Put(1, 1);  // offset 0: empty
  w.Put(0, 50000);
  w.Put(1, 1);  // offset 1: 50,000 'a'
  const std::uint32_t one = w.size();
  w.Put(0, 1);
  w.Put(1, 1);  // offset 50,002: "a"
  RecordList records;
  Records expected;
  for (std::uint32_t i = 0; i < 30; ++i) {
    const std::uint32_t offset = i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : one;
    records.emplace_back(i, offset);
  }
  for (std::uint32_t i = 0; i < 30; ++i) {
    if (i % 3 == 0) continue;
    const std::string id = std::to_string(i);
    expected.push_back({std::u16string(id.begin(), id.end()), i % 3 == 1 ? std::u16string(50000, u'a') : u"a"});
  }
  const Bytes file = LayOutTalkTable(records, tree, w.Words());
  const DecodedTable skipped = DecodeBothWays(file, false, {}, true);
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ(skipped.report.ignored, 10u);
  EXPECT_EQ(skipped.records, expected);
  const DecodedTable kept = DecodeBothWays(file, false, {}, false);
  EXPECT_EQ(kept.report.ignored, 0u);
  EXPECT_EQ(kept.records.size(), 30u);
}

// ---- The walk limit ---------------------------------------------------------

// Records at neighbouring offsets of a stream without end codes: each walks
// to the end of the stream.
Bytes NeighbouringOffsets(std::uint32_t records, std::uint32_t words) {
  RecordList list;
  for (std::uint32_t i = 0; i < records; ++i) list.emplace_back(i, i);
  return LayOutTalkTable(list, {Leaf(u'a'), Leaf(u'b'), 0, -1}, std::vector<std::uint32_t>(words, 0));
}

TEST(DecodeTalkTable, WalkLimitRefusesOnceTheBitsWalkedPassIt) {
  // Four records over 64 bits walk 64, 63, 62 and 61 bits: 250 in all.
  const Bytes file = NeighbouringOffsets(4, 2);
  struct Case {
    std::uint64_t perBit, allowance;
    bool limit;
    TlkStatus status;
    std::uint64_t walked;  // where it stopped
  };
  const std::vector<Case> cases = {
      {1, 0, true, TlkStatus::kWalkLimit, 127},   // 64 allowed: the second record passes it
      {1, 63, true, TlkStatus::kWalkLimit, 189},  // 127 allowed: the third passes it
      {1, 186, true, TlkStatus::kOk, 250},        // 250 allowed: exactly enough
      {1, 185, true, TlkStatus::kWalkLimit, 250},
      {4, 0, true, TlkStatus::kOk, 250},          // 256 allowed
      {0, 0, false, TlkStatus::kOk, 250},         // no limit
      {0, 0, true, TlkStatus::kWalkLimit, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.perBit << " per bit + " << c.allowance);
    DecodeOptions options;
    options.walkBitsPerStreamBit = c.perBit;
    options.walkAllowance = c.allowance;
    options.walkLimit = c.limit;
    const DecodedTable d = DecodeBothWays(file, false, options);
    EXPECT_EQ(d.decoded.status, c.status);
    EXPECT_EQ(d.report.bitsWalked, c.walked);
  }
}

TEST(DecodeTalkTable, WalkLimitSaysHowFarDecodingWent) {
  DecodeOptions options;
  options.walkAllowance = 100;
  options.walkBitsPerStreamBit = 1;
  const DecodedTable d = DecodeBothWays(NeighbouringOffsets(5, 1), false, options);
  EXPECT_EQ(d.decoded.status, TlkStatus::kWalkLimit);
  EXPECT_EQ(d.decoded.description,
            "decoding had walked 150 bits from distinct offsets by record 4 of the string list (counting from 0), "
            "more than 1 times the stream's 32 bits plus 100; a table written by an encoder walks its stream once "
            "at most (--no-walk-limit decodes it anyway)");
}

// ---- Shared strings ----------------------------------------------------------

TEST(DecodeTalkTable, RecordsSharingAStringWalkItOnce) {
  // Records sharing one string of 10,000 bits (a stream of 10,016): each
  // distinct offset is walked once, whatever the number of records naming
  // it, so the default limit (8 x 10,016 + 2^20) is never near.  Before,
  // every record walked it again and 1,800 of them passed the limit.
  // 624 codes of 16 bits and the end of string, 16 bits too.
  const std::vector<std::int32_t> tree = ChainTree(u"abcdefghijklmnop");
  BitWriter w;
  for (int i = 0; i < 624; ++i) PutChainCode(w, 15, 16);
  PutChainCode(w, 16, 16);
  ASSERT_EQ(w.size(), 10000u);
  const std::u16string text(624, u'p');
  for (const std::uint32_t count : {2u, 1800u, 5000u}) {
    SCOPED_TRACE(count);
    const Bytes file = LayOutTalkTable(RecordList(count, {1, 0}), tree, w.Words());
    const DecodedTable d = DecodeBothWays(file);
    ASSERT_TRUE(d.ok()) << d.decoded.description;
    EXPECT_EQ(d.report.bitsWalked, 10000u);
    ASSERT_EQ(d.records.size(), count);
    for (const ReferenceRecord& r : d.records) ASSERT_EQ(r, (ReferenceRecord{u"1", text}));
  }
}

TEST(DecodeTalkTable, AFewStringsForAllRecords) {
  // Three strings (one of them empty, one longer than the decoder's room of
  // output) named in turn by 500 records, with null records and records
  // past the end of the stream among them; with -i and without, escaped and
  // not.  'a' is 00, '\n' 01, the end 1.
  const std::vector<std::int32_t> tree = {Leaf(u'a'), Leaf(u'\n'), 0, -1};
  BitWriter w;
  w.Put(1, 1);  // offset 0: empty
  for (int i = 0; i < 40000; ++i) w.Put(i % 7 == 0 ? 1 : 0, 2);
  w.Put(1, 1);  // offset 1: 40,000 units
  const std::uint32_t third = w.size();
  w.Put(0, 2);
  w.Put(1, 2);
  w.Put(1, 1);  // "a\n"
  const std::uint32_t streamBits = (w.size() + 31) / 32 * 32;
  RecordList records;
  for (std::uint32_t i = 0; i < 500; ++i) {
    const std::uint32_t offsets[] = {0, 1, third, 0xFFFFFFFFu, streamBits + i};
    records.emplace_back(i, offsets[i % 5]);
  }
  const Bytes file = LayOutTalkTable(records, tree, w.Words());
  for (const bool escape : {false, true}) {
    for (const bool ignoreEmpty : {false, true}) {
      SCOPED_TRACE(testing::Message() << escape << ignoreEmpty);
      const DecodedTable d = DecodeBothWays(file, escape, {}, ignoreEmpty);
      ASSERT_TRUE(d.ok()) << d.decoded.description;
      EXPECT_EQ(d.report.bitsWalked, 1u + 80001u + 5u);
      EXPECT_EQ(d.report.nullRecords, 100u);
      EXPECT_EQ(d.report.ignored, ignoreEmpty ? 200u : 0u);
      EXPECT_EQ(d.records.size(), ignoreEmpty ? 200u : 400u);
      const std::u16string lineBreak = escape ? u"\\n" : u"\n";
      std::u16string longText;
      for (int i = 0; i < 40000; ++i) longText += i % 7 == 0 ? lineBreak : u"a";
      for (const ReferenceRecord& r : d.records) {
        const std::uint32_t i = static_cast<std::uint32_t>(std::stoul(std::string(r.id.begin(), r.id.end())));
        const std::u16string expected = i % 5 == 1 ? longText : i % 5 == 2 ? u"a" + lineBreak : u"";
        ASSERT_EQ(r.text, expected) << i;
      }
    }
  }
}

TEST(DecodeTalkTable, ASharedStringTooLongToKeepIsDecodedAgain) {
  // Strings of 60,000 and 2,000 'a' (the first one crossing the decoder's
  // room of output) each named by several records, the decoder keeping 5,000
  // bytes of shared strings: the long one does not fit and each record
  // naming it decodes it again, with the same bytes; the short one is kept
  // and copied.  Each walk counts once.
  const std::vector<std::int32_t> tree = {Leaf(u'a'), -1};
  BitWriter w;
  w.Put(0, 60000);
  w.Put(1, 1);
  w.Put(0, 2000);
  w.Put(1, 1);
  const Bytes file = LayOutTalkTable({{1, 0}, {2, 60001}, {3, 0}, {4, 60001}, {5, 5}, {6, 0}}, tree, w.Words());
  DecodeOptions options;
  options.sharedBytesKept = 5000;
  const DecodedTable d = DecodeBothWays(file, false, options);
  ASSERT_TRUE(d.ok()) << d.decoded.description;
  EXPECT_EQ(d.report.bitsWalked, 60001u + 2001u + 59996u);
  const std::size_t lengths[] = {60000, 2000, 60000, 2000, 59995, 60000};
  ASSERT_EQ(d.records.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(d.records[i].text == std::u16string(lengths[i], u'a')) << i;
}

// A sink that keeps only a hash of what it is given, its size and its end.
class HashSink final : public ByteSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ data[i]) * 0x100000001B3u;
    size += count;
    tail.insert(tail.end(), data, data + count);
    if (tail.size() > 4096) tail.erase(tail.begin(), tail.end() - 4096);
    return true;
  }
  std::uint64_t hash = 0xCBF29CE484222325u;
  std::uint64_t size = 0;
  Bytes tail;
};

TEST(DecodeTalkTable, OneStringForAMillionRecords) {
  // A table as the encoder writes it for a million entries of one string:
  // decoded without options, into the plain layout, the table decoder's
  // copies give exactly the bytes of the reference decoder's walks.
  const std::uint32_t count = kFewerRounds ? 200000 : 1000000;
  const std::u16string text = u"<placeholder {0} \\n to translate>";
  EntryList entries;
  std::vector<std::u16string> ids(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string id = std::to_string(i);
    ids[i].assign(id.begin(), id.end());
    entries.AddBorrowed(ids[i], text);
  }
  const Bytes table = EncodeTalkTable(entries);
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  HashSink written[2];
  std::size_t warned[2] = {};
  for (const bool reference : {false, true}) {
    BufferedSink buffered(written[reference]);
    Warnings warnings;
    TextRenderer renderer(TextLayout::kPlain, false, buffered, &warnings);
    const DecodeOptions options = DecodeOptionsFor(reference ? CodePath::kReference : CodePath::kFast);
    DecodeReport report;
    const TlkResult decoded = DecodeTalkTable(lists, renderer, options, report);
    ASSERT_TRUE(decoded) << decoded.description;
    ASSERT_TRUE(buffered.Flush());
    EXPECT_EQ(report.records, count);
    warned[reference] = warnings.size();
  }
  EXPECT_EQ(written[0].hash, written[1].hash);
  EXPECT_EQ(written[0].size, written[1].size);
  // {ID} CR LF, the string (the backslash as it stands), CR LF CR LF.
  std::uint64_t size = 0;
  for (const std::u16string& id : ids) size += 2 * (id.size() + 4 + text.size() + 4);
  EXPECT_EQ(written[0].size, size);
  const Bytes last = Utf16Le(u"{" + ids.back() + u"}\r\n" + text + u"\r\n\r\n");
  ASSERT_GE(written[0].tail.size(), last.size());
  EXPECT_TRUE(std::equal(last.begin(), last.end(), written[0].tail.end() - static_cast<std::ptrdiff_t>(last.size())));
  // Every record holds a brace: one warning each.
  EXPECT_EQ(warned[0], count);
  EXPECT_EQ(warned[1], count);
}

TEST(DecodeTalkTable, TheWalkLimitCountsEachOffsetOnce) {
  // Records at bits 0 and 1 of a stream of 64 bits without end codes, named
  // over and over: 64 + 63 bits walked, however many records.
  RecordList list;
  for (std::uint32_t i = 0; i < 100; ++i) list.emplace_back(i, i % 2);
  const Bytes file = LayOutTalkTable(list, {Leaf(u'a'), Leaf(u'b'), 0, -1}, std::vector<std::uint32_t>(2, 0));
  for (const std::uint64_t allowance : {63u, 62u}) {
    DecodeOptions options;
    options.walkBitsPerStreamBit = 1;
    options.walkAllowance = allowance;
    const DecodedTable d = DecodeBothWays(file, false, options);
    EXPECT_EQ(d.decoded.status, allowance == 63 ? TlkStatus::kOk : TlkStatus::kWalkLimit) << allowance;
    EXPECT_EQ(d.report.bitsWalked, 127u);
    EXPECT_EQ(d.records.size(), allowance == 63 ? 100u : 0u);
  }
}

TEST(DecodeTalkTable, CyclicTreeIsRefusedBeforeAnyRecordIsDecoded) {
  // The root's bit 0 leads back to the root: without the check, every
  // record would read the rest of the stream as one endless code.
  const Bytes file = LayOutTalkTable({{1, 0}, {2, 5}}, {Leaf(u'a'), 1, 0, -1}, std::vector<std::uint32_t>(100, 0));
  const DecodedTable d = DecodeBothWays(file);
  EXPECT_EQ(d.decoded.status, TlkStatus::kTreeCycle);
  EXPECT_EQ(d.report.records, 2u);
  EXPECT_EQ(d.report.bitsWalked, 0u);
}

}  // namespace
}  // namespace strandel::test

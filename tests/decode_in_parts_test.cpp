// Decoding a table's string list in parts on several threads, in ranges of
// records on several threads, and decoding only the records asked for: every record's string exactly as one decoding
// of the whole table gives it, with the same counts, walks and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "reference/reference.h"
#include "support/test_support.h"
#include "tlk/tlk.h"

namespace strandel::test {
namespace {

constexpr std::uint32_t kNull = 0xFFFFFFFFu;

// What a sink was given for one record.
struct Given {
  bool seen = false;
  bool repeated = false;  // TextRepeated: the text is the first record's of its string
  std::uint32_t id = 0;
  std::uint32_t shared = DecodeSink::kUnshared;
  std::u16string text;
};

// Each record's units as UTF-16LE with nothing around them (as the commands
// that collect strings take them), kept by record in a list that the sinks
// of all parts share, each writing its own records.
class RecordSink final : public UnitSink {
 public:
  // `takesRepeats`: what takesRepeatedBytes answers.
  explicit RecordSink(std::vector<Given>& given, bool takesRepeats = true)
      : given_(given), takesRepeats_(takesRepeats) {}
  bool takesRepeatedBytes() const override { return takesRepeats_; }
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { AppendUnits(text_, begin, end); }
  void TextEnd(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    AppendUnits(text_, begin, end);
    Given& given = given_.at(record);
    EXPECT_FALSE(given.seen) << "record " << record << " given twice";
    given = {true, false, id, shared, text_};
    text_.clear();
  }
  void TextRepeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared) override {
    Given& given = given_.at(record);
    EXPECT_FALSE(given.seen) << "record " << record << " given twice";
    EXPECT_NE(shared, kUnshared);
    given = {true, true, id, shared, {}};
  }

 private:
  std::vector<Given>& given_;
  bool takesRepeats_;
  std::u16string text_;
};

// (record, ID, text) of every record given, in order, a repeat's text taken
// from the first record given of its string.
struct Decoded {
  TlkResult result;
  DecodeReport report;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::u16string>> records;
};

void Resolve(const std::vector<Given>& given, Decoded& decoded) {
  std::vector<const std::u16string*> firstText;
  for (std::uint32_t record = 0; record < given.size(); ++record) {
    const Given& g = given[record];
    if (!g.seen) continue;
    const std::u16string* text = &g.text;
    if (g.shared != DecodeSink::kUnshared) {
      if (g.shared >= firstText.size()) firstText.resize(g.shared + std::size_t{1}, nullptr);
      if (g.repeated) {
        EXPECT_NE(firstText[g.shared], nullptr) << "record " << record << " repeats a string never given";
        if (firstText[g.shared] != nullptr) text = firstText[g.shared];
      } else if (firstText[g.shared] == nullptr) {
        firstText[g.shared] = &g.text;
      }
    } else {
      EXPECT_FALSE(g.repeated) << record;
    }
    decoded.records.emplace_back(record, g.id, *text);
  }
}

TalkTableLists Open(const Bytes& table) {
  TalkTableLists lists;
  EXPECT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  return lists;
}

Decoded Whole(const Bytes& table, const DecodeOptions& options, bool takesRepeats = true) {
  const TalkTableLists lists = Open(table);
  std::vector<Given> given(lists.pairCount);
  RecordSink sink(given, takesRepeats);
  Decoded decoded;
  decoded.result = DecodeTalkTable(lists, sink, options, decoded.report);
  Resolve(given, decoded);
  return decoded;
}

Decoded InParts(const Bytes& table, std::size_t parts, const DecodeOptions& options, bool takesRepeats = true) {
  const TalkTableLists lists = Open(table);
  std::vector<Given> given(lists.pairCount);
  std::vector<std::unique_ptr<RecordSink>> sinks;
  std::vector<DecodeSink*> pointers;
  for (std::size_t k = 0; k < parts; ++k) {
    sinks.push_back(std::make_unique<RecordSink>(given, takesRepeats));
    pointers.push_back(sinks.back().get());
  }
  Decoded decoded;
  decoded.result = DecodeTalkTableInParts(lists, pointers, options, decoded.report);
  Resolve(given, decoded);
  return decoded;
}

void ExpectSame(const Decoded& got, const Decoded& whole) {
  EXPECT_EQ(got.result.status, whole.result.status);
  EXPECT_EQ(got.result.description, whole.result.description);
  EXPECT_EQ(got.report.records, whole.report.records);
  EXPECT_EQ(got.report.nullRecords, whole.report.nullRecords);
  EXPECT_EQ(got.report.bitsWalked, whole.report.bitsWalked);
  if (whole.result) {
    EXPECT_TRUE(got.records == whole.records);
  }
}

// A table as the encoder writes it: strings that repeat (each distinct text
// is stored once and its records share it), empty ones, a long one, and a
// last record that repeats the first record's string.
Bytes EncodedTable(std::uint32_t count) {
  std::vector<std::u16string> ids(count), texts(count);
  EntryList entries;
  std::mt19937 random(7);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string id = std::to_string(1000 + i);
    ids[i].assign(id.begin(), id.end());
    if (i == count - 1 || i % 97 == 0) {
      texts[i] = u"the first string, shared";
    } else if (i == count / 2) {
      texts[i] = std::u16string(70000, u'\x00E9');
    } else if (i % 13 == 0) {
      texts[i] = u"";
    } else if (i % 5 == 0) {
      texts[i] = u"repeated \x4E2D\x6587 " + std::u16string(1, static_cast<char16_t>(u'a' + i % 11));
    } else {
      for (int n = static_cast<int>(random() % 40); n >= 0; --n) texts[i] += static_cast<char16_t>(u'a' + random() % 26);
    }
    entries.AddBorrowed(ids[i], texts[i]);
  }
  return EncodeTalkTable(entries);
}

// A table laid out by hand over a stream of random bits ('a' is 00, 'b'
// 01, the end of string 1): records at offsets drawn from a few (so that
// records far apart share strings), null records, records past the end of
// the stream, overlapping strings.
Bytes LaidOutTable(std::uint32_t count) {
  std::mt19937 random(11);
  std::vector<std::uint32_t> words(64);
  for (std::uint32_t& word : words) word = static_cast<std::uint32_t>(random());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t pick = static_cast<std::uint32_t>(random() % 10);
    std::uint32_t offset = static_cast<std::uint32_t>(random() % (32 * words.size()));
    if (pick < 4) offset = 17 * pick;    // shared by many records across the list
    if (pick == 4) offset = kNull;       // a null record
    if (pick == 5) offset = 5000 + i;    // past the end: an empty text
    records.emplace_back(i % 17 == 3 ? kNull : i, offset);
  }
  records.back().second = 17;  // the last record shares a string
  return LayOutTalkTable(records, {-1 - 'a', -1 - 'b', 0, -1}, words);
}

TEST(DecodeTalkTableInParts, EveryRecordAsOneDecodingOfTheWholeTableGivesIt) {
  struct Table {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Table> tables = {
      {"encoded", EncodedTable(3000)},
      {"laid out by hand", LaidOutTable(2000)},
      {"one record", EncodedTable(1)},
      {"no records", LayOutTalkTable({}, {}, {})},
  };
  for (const Table& table : tables) {
    for (const CodePath path : {CodePath::kFast, CodePath::kReference}) {
      // The default room for shared strings, and one too small to keep the
      // longer ones (decoded again for each record).
      for (const std::size_t kept : {kSharedBytesKept, std::size_t{64}}) {
        DecodeOptions options = DecodeOptionsFor(path);
        options.sharedBytesKept = kept;
        const Decoded whole = Whole(table.bytes, options);
        ASSERT_TRUE(whole.result) << whole.result.description;
        for (const std::size_t parts : {1u, 2u, 3u, 7u, 16u}) {
          SCOPED_TRACE(testing::Message() << table.name << ", " << (path == CodePath::kFast ? "fast" : "reference")
                                          << ", " << kept << " bytes kept, " << parts << " parts");
          ExpectSame(InParts(table.bytes, parts, options), whole);
        }
      }
    }
  }
}

// Each record's text between '<' and '>' (its units as UTF-16LE) in one
// buffer, with a sink that takes no bytes of a repeat.
class FramingSink final : public DecodeSink {
 public:
  FramingSink() : buffered_(memory_) {}
  BufferedSink& out() override { return buffered_; }
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override {
    bytes[0] = static_cast<std::uint8_t>(unit & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(unit >> 8);
    return 2;
  }
  std::uint8_t* WriteBefore(std::uint32_t, std::uint8_t* at) const override {
    *at = '<';
    return at + 1;
  }
  std::uint8_t* WriteAfter(std::uint8_t* at) const override {
    *at = '>';
    return at + 1;
  }
  bool skipsEmpty() const override { return false; }
  bool takesRepeatedBytes() const override { return false; }
  void TextRepeated(std::uint32_t record, std::uint32_t, std::uint32_t) override { repeats.push_back(record); }

  Bytes Written() {
    EXPECT_TRUE(buffered_.Flush());
    return memory_.bytes;
  }
  std::vector<std::uint32_t> repeats;  // the records given as repeats, in order

 private:
  MemorySink memory_;
  BufferedSink buffered_;
};

TEST(DecodeTalkTableInParts, ASinkThatTakesNoBytesOfARepeatIsGivenItsRecordAlone) {
  struct Table {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Table> tables = {
      {"encoded", EncodedTable(3000)},
      {"laid out by hand", LaidOutTable(2000)},
  };
  for (const Table& table : tables) {
    for (const CodePath path : {CodePath::kFast, CodePath::kReference}) {
      for (const std::size_t kept : {kSharedBytesKept, std::size_t{64}}) {
        SCOPED_TRACE(testing::Message() << table.name << ", " << (path == CodePath::kFast ? "fast" : "reference")
                                        << ", " << kept << " bytes kept");
        DecodeOptions options = DecodeOptionsFor(path);
        options.sharedBytesKept = kept;
        const Decoded whole = Whole(table.bytes, options);
        ASSERT_TRUE(whole.result) << whole.result.description;
        // The same strings, counts and walks, whole and in parts.
        ExpectSame(Whole(table.bytes, options, false), whole);
        for (const std::size_t parts : {1u, 3u, 7u}) {
          SCOPED_TRACE(testing::Message() << parts << " parts");
          ExpectSame(InParts(table.bytes, parts, options, false), whole);
        }

        // Nothing written for a repeat, not even its frame: the buffer holds
        // the records decoded, and the repeats are the table decoder's
        // further records of a shared string (the reference decoder decodes
        // every record).
        const TalkTableLists lists = Open(table.bytes);
        FramingSink sink;
        DecodeReport report;
        ASSERT_TRUE(DecodeTalkTable(lists, sink, options, report));
        Bytes expected;
        std::vector<std::uint32_t> repeats;
        std::vector<bool> met;
        std::vector<std::uint32_t> sharedOf(lists.pairCount, DecodeSink::kUnshared);
        {
          std::vector<Given> given(lists.pairCount);
          RecordSink shared(given);
          DecodeReport ignored;
          ASSERT_TRUE(DecodeTalkTable(lists, shared, options, ignored));
          for (std::uint32_t record = 0; record < lists.pairCount; ++record) sharedOf[record] = given[record].shared;
        }
        for (const auto& [record, id, text] : whole.records) {
          const std::uint32_t s = sharedOf[record];
          if (path == CodePath::kFast && s != DecodeSink::kUnshared) {
            if (s >= met.size()) met.resize(s + std::size_t{1}, false);
            if (met[s]) {
              repeats.push_back(record);
              continue;
            }
            met[s] = true;
          }
          expected.push_back('<');
          for (const char16_t unit : text) {
            expected.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            expected.push_back(static_cast<std::uint8_t>(unit >> 8));
          }
          expected.push_back('>');
        }
        EXPECT_EQ(sink.repeats, repeats);
        EXPECT_FALSE(path == CodePath::kFast && repeats.empty()) << "the table shares no string";
        EXPECT_TRUE(sink.Written() == expected);
        EXPECT_EQ(report.bitsWalked, whole.report.bitsWalked);
      }
    }
  }
}

TEST(DecodeTalkTableInParts, TheWalkLimitIsPassedWhereOneDecodingPassesIt) {
  // Eight records at neighbouring offsets of 64 bits without an end code:
  // they walk 64, 63, ..., 57 bits (484 in all).  In four parts each part
  // walks at most 127 bits, so a limit above that is passed by the sum of
  // the parts alone.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::uint32_t i = 0; i < 8; ++i) records.emplace_back(i, i);
  const Bytes table = LayOutTalkTable(records, {-1 - 'a', -1 - 'b', 0, -1}, {0, 0});
  struct Case {
    std::uint64_t allowance;  // over 1 bit per stream bit
    TlkStatus status;
  };
  const std::vector<Case> cases = {
      {0, TlkStatus::kWalkLimit},    // 64 allowed: passed at the second record
      {150, TlkStatus::kWalkLimit},  // 214: passed at the fourth record
      {400, TlkStatus::kWalkLimit},  // 464: passed at the last record
      {420, TlkStatus::kOk},         // 484: exactly enough
  };
  for (const Case& c : cases) {
    DecodeOptions options;
    options.walkBitsPerStreamBit = 1;
    options.walkAllowance = c.allowance;
    const Decoded whole = Whole(table, options);
    ASSERT_EQ(whole.result.status, c.status) << c.allowance;
    for (const std::size_t parts : {1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << c.allowance << " allowed, " << parts << " parts");
      ExpectSame(InParts(table, parts, options), whole);
    }
  }
}

TEST(DecodeTalkTableInParts, ATreeRefusedIsRefusedBeforeAnyPartStarts) {
  // The root's bit 0 leads back to the root.
  const Bytes table = LayOutTalkTable({{1, 0}, {2, 5}}, {-1 - 'a', 1, 0, -1}, std::vector<std::uint32_t>(4, 0));
  const Decoded whole = Whole(table, {});
  ASSERT_EQ(whole.result.status, TlkStatus::kTreeCycle);
  const Decoded parts = InParts(table, 2, {});
  ExpectSame(parts, whole);
  EXPECT_TRUE(parts.records.empty());
}

// The string list in ranges of `perRange` records, the ranges dealt out to
// `threads` threads in turn, each with its own sink and range decoder.
Decoded InRanges(const Bytes& table, std::size_t perRange, std::size_t threads, const DecodeOptions& options) {
  const TalkTableLists lists = Open(table);
  std::vector<Given> given(lists.pairCount);
  Decoded decoded;
  TableInRanges ranges;
  decoded.result = ranges.Prepare(lists, options);
  if (!decoded.result) return decoded;
  std::vector<TlkResult> results(threads);
  std::vector<std::thread> running;
  for (std::size_t t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      RecordSink sink(given);
      RangeDecoder decoder(ranges, sink);
      for (std::uint64_t from = t * perRange; from < lists.pairCount && results[t]; from += threads * perRange) {
        results[t] = decoder.Decode(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(from + perRange));
      }
    });
  }
  for (std::thread& thread : running) thread.join();
  for (const TlkResult& result : results) {
    if (!result && decoded.result) decoded.result = result;
  }
  Resolve(given, decoded);
  return decoded;
}

TEST(TableInRanges, EveryRangeAndThreadCountGivesTheStringsOfOneDecoding) {
  struct Table {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Table> tables = {
      {"encoded", EncodedTable(3000)},
      {"laid out by hand", LaidOutTable(2000)},
      {"one record", EncodedTable(1)},
      {"no records", LayOutTalkTable({}, {}, {})},
  };
  for (const Table& table : tables) {
    for (const CodePath path : {CodePath::kFast, CodePath::kReference}) {
      for (const std::size_t kept : {kSharedBytesKept, std::size_t{64}}) {
        DecodeOptions options = DecodeOptionsFor(path);
        options.sharedBytesKept = kept;
        const Decoded whole = Whole(table.bytes, options);
        ASSERT_TRUE(whole.result) << whole.result.description;
        for (const std::size_t perRange : {1u, 3u, 250u, 100000u}) {
          for (const std::size_t threads : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << table.name << ", " << (path == CodePath::kFast ? "fast" : "reference")
                                            << ", " << kept << " bytes kept, ranges of " << perRange << ", "
                                            << threads << " threads");
            const Decoded ranges = InRanges(table.bytes, perRange, threads, options);
            ASSERT_TRUE(ranges.result) << ranges.result.description;
            EXPECT_TRUE(ranges.records == whole.records);
          }
        }
      }
    }
  }
}

TEST(TableInRanges, ATableOneDecodingRefusesIsRefusedInRanges) {
  // The table of TheWalkLimitIsPassedWhereOneDecodingPassesIt: no string is
  // shared, so the walks of the ranges add up to those of one decoding.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::uint32_t i = 0; i < 8; ++i) records.emplace_back(i, i);
  const Bytes table = LayOutTalkTable(records, {-1 - 'a', -1 - 'b', 0, -1}, {0, 0});
  for (const std::uint64_t allowance : {0u, 150u, 400u, 420u}) {
    DecodeOptions options;
    options.walkBitsPerStreamBit = 1;
    options.walkAllowance = allowance;
    const Decoded whole = Whole(table, options);
    for (const std::size_t perRange : {1u, 3u, 8u}) {
      for (const std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << allowance << " allowed, ranges of " << perRange << ", " << threads
                                        << " threads");
        const Decoded ranges = InRanges(table, perRange, threads, options);
        EXPECT_EQ(ranges.result.status, whole.result.status);
        if (whole.result) {
          EXPECT_TRUE(ranges.records == whole.records);
        }
      }
    }
  }
  // A string shared by every record is walked once per range: four ranges
  // of two walk it four times, past a limit that one decoding keeps.
  const Bytes shared = LayOutTalkTable({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}},
                                       {-1 - 'a', -1 - 'b', 0, -1}, {0, 0});
  DecodeOptions options;
  options.walkBitsPerStreamBit = 1;
  options.walkAllowance = 100;  // 164 bits: one walk of 64, not four
  ASSERT_TRUE(Whole(shared, options).result);
  EXPECT_EQ(InRanges(shared, 2, 1, options).result.status, TlkStatus::kWalkLimit);
  EXPECT_TRUE(InRanges(shared, 8, 1, options).result);
}

TEST(TableInRanges, ATreeRefusedIsRefusedByPrepare) {
  const Bytes table = LayOutTalkTable({{1, 0}, {2, 5}}, {-1 - 'a', 1, 0, -1}, std::vector<std::uint32_t>(4, 0));
  const TalkTableLists lists = Open(table);
  TableInRanges ranges;
  EXPECT_EQ(ranges.Prepare(lists, {}).status, TlkStatus::kTreeCycle);
}

TEST(DecodeTalkTableRecords, OnlyTheRecordsAskedForAsOneDecodingGivesThem) {
  const Bytes encoded = EncodedTable(3000);
  const Bytes laidOut = LaidOutTable(2000);
  struct Case {
    const char* name;
    const Bytes* table;
    std::vector<std::uint32_t> records;
  };
  std::vector<Case> cases = {
      {"none", &encoded, {}},
      // 2999 repeats the string of record 0, which is not asked for.
      {"the last, sharing with one not asked for", &encoded, {2999}},
      {"a shared string twice, the long one, an empty one", &encoded, {97, 194, 1500, 13, 2999, 5000}},
      {"every record", &encoded, {}},
      {"every seventh", &laidOut, {}},
  };
  for (std::uint32_t i = 0; i < 3000; ++i) cases[3].records.push_back(i);
  for (std::uint32_t i = 0; i < 2000; i += 7) cases[4].records.push_back(i);
  for (const Case& c : cases) {
    for (const CodePath path : {CodePath::kFast, CodePath::kReference}) {
      SCOPED_TRACE(testing::Message() << c.name << (path == CodePath::kFast ? ", fast" : ", reference"));
      const DecodeOptions options = DecodeOptionsFor(path);
      const Decoded whole = Whole(*c.table, options);
      ASSERT_TRUE(whole.result);
      // Shorter than the encoded table: the records past its end are not
      // asked for.
      std::vector<bool> wanted(2000, false);
      for (const std::uint32_t record : c.records) {
        if (record >= wanted.size()) wanted.resize(record + std::size_t{1}, false);
        wanted[record] = true;
      }
      Decoded expected;
      for (const auto& record : whole.records) {
        if (std::get<0>(record) < wanted.size() && wanted[std::get<0>(record)]) expected.records.push_back(record);
      }
      const TalkTableLists lists = Open(*c.table);
      // One sink (DecodeTalkTableRecords), then in parts on threads: the
      // wanted records cut by their count, so that a shared string's
      // records fall into different parts.
      for (const std::size_t parts : {0u, 1u, 2u, 3u, 7u, 16u}) {
        SCOPED_TRACE(testing::Message() << parts << " parts");
        std::vector<Given> given(lists.pairCount);
        std::vector<std::unique_ptr<RecordSink>> sinks;
        std::vector<DecodeSink*> pointers;
        for (std::size_t k = 0; k < std::max<std::size_t>(parts, 1); ++k) {
          sinks.push_back(std::make_unique<RecordSink>(given));
          pointers.push_back(sinks.back().get());
        }
        Decoded got;
        got.result = parts == 0 ? DecodeTalkTableRecords(lists, wanted, *sinks[0], options, got.report)
                                : DecodeTalkTableRecordsInParts(lists, wanted, pointers, options, got.report);
        ASSERT_TRUE(got.result) << got.result.description;
        Resolve(given, got);
        EXPECT_TRUE(got.records == expected.records);
        EXPECT_EQ(got.report.records, whole.report.records);
        EXPECT_EQ(got.report.nullRecords, whole.report.nullRecords);
        EXPECT_LE(got.report.bitsWalked, whole.report.bitsWalked);
      }
    }
  }
}

TEST(DecodeTalkTableRecords, InPartsTheWalkLimitOfEachPartRefuses) {
  // Eight records at neighbouring offsets of 64 bits without an end code
  // walk 64, 63, ..., 57 bits; with 64 bits allowed, the first part's second
  // record passes the limit, whatever the count of parts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::uint32_t i = 0; i < 8; ++i) records.emplace_back(i, i);
  const Bytes table = LayOutTalkTable(records, {-1 - 'a', -1 - 'b', 0, -1}, {0, 0});
  DecodeOptions options;
  options.walkBitsPerStreamBit = 1;
  options.walkAllowance = 0;
  const TalkTableLists lists = Open(table);
  const std::vector<bool> wanted(8, true);
  for (const std::size_t parts : {1u, 2u}) {
    std::vector<Given> given(lists.pairCount);
    std::vector<std::unique_ptr<RecordSink>> sinks;
    std::vector<DecodeSink*> pointers;
    for (std::size_t k = 0; k < parts; ++k) {
      sinks.push_back(std::make_unique<RecordSink>(given));
      pointers.push_back(sinks.back().get());
    }
    DecodeReport report;
    const TlkResult result = DecodeTalkTableRecordsInParts(lists, wanted, pointers, options, report);
    EXPECT_EQ(result.status, TlkStatus::kWalkLimit) << parts;
    EXPECT_NE(result.description.find("by record 1 of the string list"), std::string::npos) << result.description;
  }
}

}  // namespace
}  // namespace strandel::test

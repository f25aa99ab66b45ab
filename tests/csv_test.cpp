// The CSV and TSV reader in ranges side by side: for every place a small
// file could be cut, and for all its line feeds at once, the entries and the
// first fault (message, line and column) are those of one pass, read whole
// or handed over range by range; a cut is kept exactly where a record
// starts; the cuts the reader chooses itself fall at record starts of the
// files the writer writes, past cells that run over many lines, and a long
// file gives the same entries and faults in ranges as in one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "exchange/csv_ranges.h"
#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"
#include "support/exchange_entries.h"

namespace strandel::test {
namespace {

using exchange_internal::TableKind;

std::string Described(const ExchangeReadStatus& status, const ExchangeFile& file,
                      std::span<const ExchangeEntry> entries) {
  if (!status.ok) {
    return "fault " + std::to_string(status.line) + ":" + std::to_string(status.column) + " " + status.reason + "\n";
  }
  std::string out =
      "ok sources " + std::to_string(file.hasSources) + " targets " + std::to_string(file.hasTargets) + "\n";
  for (const ExchangeEntry& entry : entries) {
    out += std::to_string(entry.id) + " s=" + Units(entry.source) + " hs=" + std::to_string(entry.hasSource) +
           " t=" + Units(entry.target) + " tr=" + std::to_string(entry.translated) +
           " fz=" + std::to_string(entry.fuzzy) + " ob=" + std::to_string(entry.obsolete) +
           " p=" + std::to_string(entry.hasPreviousSource) + ":" + Units(entry.previousSource) + " n=" + entry.notes +
           " c=" + entry.comments + " f=" + entry.flags + "\n";
  }
  return out;
}

std::string Described(const ExchangeReadStatus& status, const ExchangeFile& file) {
  return Described(status, file, std::span<const ExchangeEntry>(file.entries.data(), file.entries.size()));
}

// What ReadCsv or ReadTsv gives.
std::string ReadWhole(TableKind kind, const std::string& bytes) {
  ExchangeFile file;
  Warnings warnings;
  const ExchangeReadStatus status = kind == TableKind::kCsv ? ReadCsv(BytesOf(bytes), bytes.size(), file, warnings)
                                                            : ReadTsv(BytesOf(bytes), bytes.size(), file, warnings);
  EXPECT_TRUE(warnings.TakeLines().empty());
  return Described(status, file);
}

std::string ReadWithCuts(TableKind kind, const std::string& bytes, const std::vector<std::size_t>& cuts,
                         bool* inRanges = nullptr) {
  ExchangeFile file;
  const ExchangeReadStatus status =
      exchange_internal::ReadTableInRanges(kind, BytesOf(bytes), bytes.size(), cuts, 0, file, nullptr, inRanges);
  return Described(status, file);
}

// The same handed over to a taker: its pieces put together, and how many
// pieces and restarts there were.
struct Taken {
  std::string described;
  std::size_t pieces = 0;
  std::size_t restarts = 0;
  bool inRanges = false;
};
Taken ReadIntoWithCuts(TableKind kind, const std::string& bytes, const std::vector<std::size_t>& cuts) {
  ExchangeFile file;
  CollectingTaker taker;
  Taken taken;
  const ExchangeReadStatus status =
      exchange_internal::ReadTableInRanges(kind, BytesOf(bytes), bytes.size(), cuts, 0, file, &taker, &taken.inRanges);
  EXPECT_TRUE(file.entries.empty());
  const std::vector<ExchangeEntry> entries = taker.entries();
  taken.described = Described(status, file, entries);
  taken.pieces = taker.pieces();
  taken.restarts = taker.restarts();
  return taken;
}

std::string Utf16Le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

ExchangeFile WritersFile() {
  ExchangeFile file;
  file.hasTargets = true;
  file.entries.push_back(ExchangeEntryOf(1, u"One", u"Un", true));
  file.entries.push_back(ExchangeEntryOf(2, u"Two\nlines, \"quoted\"", u"Deux\r\nlignes", true));
  file.entries.push_back(ExchangeEntryOf(3, u"", u"", true));
  file.entries.push_back(ExchangeEntryOf(4, u"caf\xE9 \xD83D\xDE00 and a long run of plain text", u""));
  ExchangeEntry fuzzy = ExchangeEntryOf(4000000000u, u"New", u"Alt", true);
  fuzzy.fuzzy = true;
  fuzzy.hasPreviousSource = true;
  fuzzy.previousSource = u"Old\n";
  fuzzy.notes = "a note, \"quoted\"\nover two lines";
  file.entries.push_back(fuzzy);
  ExchangeEntry obsolete = ExchangeEntryOf(6, u"Gone", u"", true);
  obsolete.obsolete = true;
  file.entries.push_back(obsolete);
  file.entries.push_back(
      ExchangeEntryOf(7, u"nul " + std::u16string(1, u'\0') + u" and \x01 controls\"\"", u"\xD800 lone", true));
  return file;
}

std::string Written(bool tsv, const ExchangeFile& file) {
  MemorySink sink;
  Warnings warnings;
  EXPECT_TRUE(tsv ? WriteTsv(file, sink, warnings) : WriteCsv(file, sink, warnings));
  return std::string(sink.bytes.begin(), sink.bytes.end());
}

struct SmallFile {
  const char* name;
  TableKind kind;
  std::string bytes;
  const char* fault = nullptr;  // the first fault, "line:column reason"
};

// Small files: the writers' own, what other tools write (LF records, empty
// lines, columns in another order, quoted cells over several lines with LF
// and CR LF, doubled quotes, a last record without a line break, UTF-8 with
// and without its mark), and faults in the first, a middle and the last
// record, where a later one in the same record, or malformed UTF-8 anywhere
// after it, is the one a file is refused for.
const std::vector<SmallFile>& SmallFiles() {
  static const std::vector<SmallFile> files = {
      {"the CSV writer's", TableKind::kCsv, Written(false, WritersFile())},
      {"the TSV writer's", TableKind::kTsv, Written(true, WritersFile())},
      {"LF records, empty lines, other columns", TableKind::kCsv,
       "notes,target,id,extra\n\"n\nm\",T,12,whatever\n\n,,13,\n\"\",\"a\"\"\n\"\"b\",14,\"q\r\n\"\n\n"},
      {"quoted line breaks, no last line break", TableKind::kCsv,
       "id,source\r\n1,\"a\r\n\r\nb\"\r\n2,\"\"\"\"\r\n3,\"x\ny\"\r\n4,c"},
      {"UTF-8 past ASCII, lone surrogates, NUL", TableKind::kCsv,
       "\xEF\xBB\xBFid,source,target\r\n1,caf\xC3\xA9 au lait \xF0\x9F\x98\x80 bien s\xC3\xBBr,\xED\xA0\x80x\r\n2,\"" +
           std::string(1, '\0') + "\n\xE6\x97\xA5\xE6\x9C\xAC\",z\r\n"},
      {"TSV as UTF-8 without its mark", TableKind::kTsv,
       "id\tsource\ttarget\n1\t\"tab\there\"\tx\n2\t\"two\nlines\"\t\n"},
      {"TSV UTF-16LE by hand", TableKind::kTsv,
       Utf16Le(u"id\tsource\ttarget\tcontext\r\n5\t\"a\"\"b\r\nc\"\t\xD800\t\r\n6\t\t\ttranslated\r\n\r\n"
               u"7\t\"\n\"\t\"" +
               std::u16string(1, u'\0') + u"\"\tfuzzy\r\n")},
      {"a fault in the first record", TableKind::kCsv, "id,source\r\n1,a\"b\r\n2,c\r\n3,d\r\n",
       "2:4 a quote inside a cell that does not start with one"},
      {"an unclosed quote in a middle record", TableKind::kCsv, "id,source\r\n1,a\r\n2,\"b\r\n3,c\r\n4,d\r\n",
       "3:3 a quoted cell without its closing quote"},
      {"text after a closing quote in the last record", TableKind::kCsv, "id,source\r\n1,a\r\n2,b\r\n3,\"c\"d\r\n",
       "4:6 text after the closing quote of a cell"},
      {"a bad ID in a middle record", TableKind::kCsv, "id,source\r\n1,a\r\nx,\"b\nc\"\r\n3,c\r\n",
       "3:1 the id cell is not an ID (a decimal number)"},
      {"more cells, and a quote fault later in the record", TableKind::kCsv, "id,source\r\n1,a\r\n2,b,c,d\"e\r\n",
       "3:8 a quote inside a cell that does not start with one"},
      {"a quote fault, then malformed UTF-8 after it", TableKind::kCsv,
       "id,source\r\n1,a\"b\r\n2,\"c\r\nd\"\r\n3,\xE2\x82\r\n", "5:3 malformed UTF-8"},
      {"a lone CR in a middle record", TableKind::kCsv, "id,source\r\n1,a\r\n2,b\rc\r\n3,d\r\n",
       "3:4 a carriage return outside quotes without a line feed after it"},
      {"TSV UTF-16LE, a fault in the last record", TableKind::kTsv,
       Utf16Le(u"id\tsource\r\n1\t\"a\nb\"\r\n2\tc\"\r\n"), "4:4 a quote inside a cell that does not start with one"},
  };
  return files;
}

std::vector<std::size_t> AfterLineFeeds(const SmallFile& file) {
  std::vector<std::size_t> cuts;
  const bool utf16 = file.kind == TableKind::kTsv && file.bytes.starts_with("\xFF\xFE");
  for (std::size_t i = 0; i < file.bytes.size(); ++i) {
    if (file.bytes[i] == '\n' && (!utf16 || (i % 2 == 0 && i + 1 < file.bytes.size() && file.bytes[i + 1] == 0))) {
      cuts.push_back(i + (utf16 ? 2 : 1));
    }
  }
  return cuts;
}

TEST(TableRanges, EveryCutOfSmallFilesGivesTheEntriesAndFaultOfOnePass) {
  for (const SmallFile& file : SmallFiles()) {
    SCOPED_TRACE(file.name);
    const std::string whole = ReadWhole(file.kind, file.bytes);
    if (file.fault != nullptr) {
      EXPECT_EQ(whole, "fault " + std::string(file.fault) + "\n");
    }
    std::size_t kept = 0;
    for (std::size_t cut = 0; cut <= file.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      bool inRanges = true;
      EXPECT_EQ(ReadWithCuts(file.kind, file.bytes, {cut}, &inRanges), whole);
      kept += inRanges ? 1 : 0;
      const Taken taken = ReadIntoWithCuts(file.kind, file.bytes, {cut});
      EXPECT_EQ(taken.described, whole);
      EXPECT_EQ(taken.inRanges, inRanges);
      // Two ranges, a piece each; or one pass, started again at most once.
      if (inRanges) {
        EXPECT_EQ(taken.pieces, 2u);
        EXPECT_EQ(taken.restarts, 0u);
      } else {
        EXPECT_LE(taken.restarts, 1u);
      }
    }
    // Each well-formed file has records after its first to cut at; a
    // fault anywhere, and no cut is kept.
    EXPECT_EQ(kept != 0, whole.starts_with("ok ")) << kept;
    // A range after every line feed.
    const std::vector<std::size_t> cuts = AfterLineFeeds(file);
    EXPECT_EQ(ReadWithCuts(file.kind, file.bytes, cuts), whole);
    EXPECT_EQ(ReadIntoWithCuts(file.kind, file.bytes, cuts).described, whole);
  }
}

// A cell's units at every place within the eight bytes (four units) read
// at a time: a character past ASCII, a doubled quote, a line break, a
// separator inside quotes, at each place of cells of every length up to
// three words, in CSV and in UTF-16LE TSV.
TEST(TableRanges, CellsReadTheSameAtEveryPlaceInAWord) {
  const struct {
    const char* name;
    std::u16string special;  // the units of the string
    std::string utf8;        // as a CSV cell writes them
    bool quoted;
  } kSpecials[] = {
      {"é", u"\xE9", "\xC3\xA9", false},
      {"a character past the BMP", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", false},
      {"a lone surrogate", u"\xDC00", "\xED\xB0\x80", false},
      {"a doubled quote", u"\"", "\"\"", true},
      {"CR LF", u"\r\n", "\r\n", true},
      {"a separator", u",", ",", true},
  };
  for (const auto& special : kSpecials) {
    SCOPED_TRACE(special.name);
    for (std::size_t length = 0; length <= 24; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        SCOPED_TRACE(std::to_string(length) + " letters, the unit after " + std::to_string(at));
        std::u16string want;
        std::string cell;
        for (std::size_t i = 0; i < length; ++i) {
          if (i == at) {
            want += special.special;
            cell += special.utf8;
          }
          want.push_back(static_cast<char16_t>(u'a' + i % 26));
          cell.push_back(static_cast<char>('a' + i % 26));
        }
        if (at == length) {
          want += special.special;
          cell += special.utf8;
        }
        if (special.quoted) cell = "\"" + cell + "\"";
        const std::string csv = "id,source,target\r\n7," + cell + ",x\r\n";
        ExchangeFile read;
        Warnings warnings;
        ASSERT_TRUE(ReadCsv(BytesOf(csv), csv.size(), read, warnings).ok) << csv;
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_TRUE(read.entries[0].source == want) << csv;
        EXPECT_TRUE(read.entries[0].target == u"x");
        // The same in UTF-16LE TSV, with a tab for the separator.
        std::u16string tsvCell;
        for (const char16_t unit : want) {
          if (unit == u'"') {
            tsvCell += u"\"\"";
          } else {
            tsvCell.push_back(unit == u',' ? u'\t' : unit);
          }
        }
        if (special.quoted) tsvCell = u"\"" + tsvCell + u"\"";
        std::u16string wantTsv = want;
        std::replace(wantTsv.begin(), wantTsv.end(), u',', u'\t');
        const std::string tsv = Utf16Le(u"id\tsource\ttarget\r\n7\t" + tsvCell + u"\tx\r\n");
        ExchangeFile readTsv;
        ASSERT_TRUE(ReadTsv(BytesOf(tsv), tsv.size(), readTsv, warnings).ok);
        ASSERT_EQ(readTsv.entries.size(), 1u);
        EXPECT_TRUE(readTsv.entries[0].source == wantTsv);
      }
    }
  }
}

// The cuts kept are exactly the starts of records after the first (where
// the first range starts anyway); one inside quotes (after a quoted LF or
// CR LF), inside the header or within a UTF-16 unit leaves the file to one
// pass.
TEST(TableRanges, ACutIsKeptExactlyWhereARecordStarts) {
  const struct {
    const char* name;
    TableKind kind;
    std::string bytes;
    std::vector<std::string> records;  // the records after the first, as they start
  } kCases[] = {
      {"CSV", TableKind::kCsv, "id,\"so\nurce\"\r\n1,\"a\r\n\r\nb\"\r\n2,\"\"\"\"\r\n\r\n3,\"x\ny\"\r\n4,c",
       {"2,", "\r\n3,", "3,", "4,"}},
      {"TSV", TableKind::kTsv, Utf16Le(u"id\tsource\r\n1\t\"a\r\nb\"\r\n2\t\"\n\"\n3\tc\r\n"),
       {Utf16Le(u"2\t").substr(2), Utf16Le(u"3\t").substr(2)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::set<std::size_t> starts;
    for (const std::string& record : c.records) {
      const std::size_t at = c.bytes.find(record);
      ASSERT_NE(at, std::string::npos) << record;
      starts.insert(at);
    }
    std::set<std::size_t> kept;
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      bool inRanges = false;
      ReadWithCuts(c.kind, c.bytes, {cut}, &inRanges);
      if (inRanges) kept.insert(cut);
    }
    EXPECT_EQ(kept, starts);
    // The cuts the reader would choose, with a share for every byte: the
    // same places, and the first record's start.
    const std::vector<std::size_t> chosen =
        exchange_internal::TableRangeCuts(c.kind, BytesOf(c.bytes), c.bytes.size(), c.bytes.size());
    std::set<std::size_t> expected = starts;
    expected.insert(c.kind == TableKind::kCsv ? c.bytes.find("1,") : c.bytes.find(Utf16Le(u"1\t").substr(2)));
    EXPECT_EQ(std::set<std::size_t>(chosen.begin(), chosen.end()), expected);
  }
}

// The reader's cuts for shares of every size: each at the first record
// start just after a line feed within its share (quotes before it in the
// same eight bytes or not), none for a share without one.
TEST(TableRanges, TheChosenCutIsTheFirstRecordStartOfItsShare) {
  ExchangeFile file;
  file.hasTargets = true;
  for (std::uint32_t round = 0; round < 12; ++round) {
    for (ExchangeEntry entry : WritersFile().entries) {
      entry.id = entry.id * 100 + round;
      if (round % 3 == 1) entry.source += u"\"\n\"";
      file.entries.push_back(std::move(entry));
    }
  }
  for (const bool tsv : {false, true}) {
    SCOPED_TRACE(tsv ? "TSV" : "CSV");
    const TableKind kind = tsv ? TableKind::kTsv : TableKind::kCsv;
    const std::string bytes = Written(tsv, file);
    // Where records start: the first after the header's line feed, the
    // others by the cuts the reader keeps.
    std::vector<std::size_t> starts{bytes.find('\n') + (tsv ? 2 : 1)};
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      bool inRanges = false;
      ReadWithCuts(kind, bytes, {cut}, &inRanges);
      if (inRanges) starts.push_back(cut);
    }
    ASSERT_GT(starts.size(), 50u);
    const std::size_t start = tsv ? 2 : 3;  // the byte-order mark
    const std::size_t unit = tsv ? 2 : 1;
    const std::size_t units = (bytes.size() - start) / unit;
    const std::size_t kShares[] = {2, 3, 7, 16, 50, 333};
    for (const std::size_t parts : kShares) {
      SCOPED_TRACE(std::to_string(parts) + " shares");
      std::vector<std::size_t> expected;
      for (std::size_t k = 1; k < parts; ++k) {
        // The share [from, to) of the text, in units.
        const std::size_t from = units / parts * k, to = k + 1 == parts ? units : units / parts * (k + 1);
        for (const std::size_t at : starts) {
          const std::size_t lineFeed = (at - start) / unit - 1;
          if (lineFeed >= from && lineFeed < to) {
            expected.push_back(at);
            break;
          }
        }
      }
      EXPECT_EQ(exchange_internal::TableRangeCuts(kind, BytesOf(bytes), bytes.size(), parts), expected);
    }
  }
}

// A file of the order of megabytes, as the writer writes it: strings over
// several lines, with quotes, separators, CR LF, text past ASCII, and every
// few hundred entries one of tens of kilobytes over many lines, so that
// some shares of the file start inside quotes.
ExchangeFile LongFile(std::size_t entries) {
  ExchangeFile file;
  file.hasTargets = true;
  for (std::size_t i = 0; i < entries; ++i) {
    std::u16string n;
    for (const char c : std::to_string(i)) n.push_back(static_cast<char16_t>(c));
    std::u16string source = u"Entry " + n + (i % 3 == 0 ? u"\nsecond line, \"quoted\"" : u" caf\xE9 \xD83D\xDE00");
    if (i % 5 == 0) source += u"\r\nthird\tline";
    if (i % 401 == 0) {
      for (std::size_t k = 0; k < 2000; ++k) source += u"long \"line\"\n" + n + u"\r\n";
    }
    ExchangeEntry entry = ExchangeEntryOf(static_cast<std::uint32_t>(i * 7), source,
                                          i % 4 == 0 ? u"" : u"Eintrag " + n + u"\n\"zitiert\"", i % 4 != 0);
    if (i % 11 == 0) entry.notes = "note " + std::to_string(i) + ",\nsecond";
    if (i % 13 == 0 && entry.translated) {
      entry.fuzzy = true;
      entry.hasPreviousSource = true;
      entry.previousSource = u"Old " + n;
    }
    file.entries.push_back(std::move(entry));
  }
  return file;
}

std::string AsUtf8Tsv(const std::string& utf16) {
  std::u16string units;
  for (std::size_t i = 2; i + 1 < utf16.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(utf16[i]) |
                                          static_cast<std::uint8_t>(utf16[i + 1]) << 8));
  }
  std::string utf8;
  exchange_internal::UnitFlags flags;
  exchange_internal::AppendUtf8(utf8, units, true, false, flags);
  return utf8;
}

TEST(TableRanges, ALongFileReadsInRangesAsInOnePass) {
  const ExchangeFile file = LongFile(20000);
  const std::string tsv16 = Written(true, file);
  const struct {
    const char* name;
    TableKind kind;
    std::string bytes;
  } kCases[] = {
      {"CSV", TableKind::kCsv, Written(false, file)},
      {"TSV", TableKind::kTsv, tsv16},
      {"TSV as UTF-8", TableKind::kTsv, AsUtf8Tsv(tsv16)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.bytes.size(), std::size_t{2} << 20);  // past the size from which the reader cuts, on two threads
    const std::string onePass = ReadWithCuts(c.kind, c.bytes, {});
    ASSERT_TRUE(onePass.starts_with("ok ")) << onePass.substr(0, 200);
    EXPECT_EQ(ReadWhole(c.kind, c.bytes), onePass);
    // The reader's own cuts, every one kept.
    const std::vector<std::size_t> cuts = exchange_internal::TableRangeCuts(c.kind, BytesOf(c.bytes), c.bytes.size(), 8);
    EXPECT_EQ(cuts.size(), 7u);
    bool inRanges = false;
    EXPECT_EQ(ReadWithCuts(c.kind, c.bytes, cuts, &inRanges), onePass);
    EXPECT_TRUE(inRanges);
    // Handed over range by range, no list of the whole file's entries.
    ExchangeFile rest;
    CollectingTaker taker;
    Warnings warnings;
    const ExchangeReadStatus status = c.kind == TableKind::kCsv
                                          ? ReadCsvInto(BytesOf(c.bytes), c.bytes.size(), rest, taker, warnings)
                                          : ReadTsvInto(BytesOf(c.bytes), c.bytes.size(), rest, taker, warnings);
    const std::vector<ExchangeEntry> entries = taker.entries();
    EXPECT_EQ(Described(status, rest, entries), onePass);
    EXPECT_GE(taker.pieces(), 2u);
    EXPECT_EQ(taker.restarts(), 0u);
    EXPECT_TRUE(rest.entries.empty());
  }
}

// Faults in a long file: the place and reason of one pass, read whole and
// handed over in pieces (started again once), including a stray quote at
// the start, after which every share's count of quotes is off by one.
TEST(TableRanges, FaultsInALongFileAreThoseOfOnePass) {
  const std::string csv = Written(false, LongFile(20000));
  const std::size_t late = csv.rfind("\r\n", csv.size() - 1000) + 2;
  const std::size_t middle = csv.find("\r\n", csv.size() / 2) + 2;
  const std::size_t early = csv.find("\r\n", 100) + 2;
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } kCases[] = {
      {"a quote in a late record", csv.substr(0, late) + "9,a\"b\r\n" + csv.substr(late),
       "a quote inside a cell that does not start with one"},
      {"an unclosed quote in the middle", csv.substr(0, middle) + "9,\"a\r\n" + csv.substr(middle),
       "text after the closing quote of a cell"},
      {"a stray quote early, malformed UTF-8 late", csv.substr(0, early) + "9,\"a\r\n" +
                                                        csv.substr(early, late - early) + "\xC3(" + csv.substr(late),
       "malformed UTF-8"},
      {"a bad ID at the end", csv + "x,y\r\n", "the id cell is not an ID (a decimal number)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string onePass = ReadWithCuts(TableKind::kCsv, c.bytes, {});
    ASSERT_TRUE(onePass.starts_with("fault ")) << onePass.substr(0, 200);
    EXPECT_NE(onePass.find(c.reason), std::string::npos) << onePass;
    EXPECT_EQ(ReadWhole(TableKind::kCsv, c.bytes), onePass);
    ExchangeFile rest;
    CollectingTaker taker;
    Warnings warnings;
    const ExchangeReadStatus status = ReadCsvInto(BytesOf(c.bytes), c.bytes.size(), rest, taker, warnings);
    EXPECT_EQ(Described(status, rest, {}), onePass);
    EXPECT_EQ(taker.restarts(), 1u);
  }
}

// A cell of megabytes over many lines, with doubled quotes: no cut falls
// inside it, though shares of the file start there.
TEST(TableRanges, NoCutFallsInsideACellOverManyShares) {
  ExchangeFile file;
  std::u16string big;
  for (std::size_t k = 0; k < 200000; ++k) big += u"a \"quoted\" line\n";
  file.entries.push_back(ExchangeEntryOf(1, u"before"));
  file.entries.push_back(ExchangeEntryOf(2, big));
  for (std::uint32_t id = 3; id < 20000; ++id) file.entries.push_back(ExchangeEntryOf(id, u"after,\nand more"));
  const std::string csv = Written(false, file);
  const std::size_t bigStart = csv.find("\r\n2,") + 2;
  const std::size_t bigEnd = csv.find("\r\n3,") + 2;
  const std::vector<std::size_t> cuts = exchange_internal::TableRangeCuts(TableKind::kCsv, BytesOf(csv), csv.size(), 16);
  ASSERT_FALSE(cuts.empty());
  std::size_t past = 0;
  for (const std::size_t cut : cuts) {
    EXPECT_FALSE(cut > bigStart && cut < bigEnd) << cut;
    past += cut >= bigEnd ? 1 : 0;
  }
  EXPECT_GT(past, 0u);
  bool inRanges = false;
  const std::string onePass = ReadWithCuts(TableKind::kCsv, csv, {});
  EXPECT_EQ(ReadWithCuts(TableKind::kCsv, csv, cuts, &inRanges), onePass);
  EXPECT_TRUE(inRanges);
  EXPECT_EQ(ReadWhole(TableKind::kCsv, csv), onePass);
}

}  // namespace
}  // namespace strandel::test

// What import keeps of an exchange file's entries: the taker fed by a
// reader that hands its entries over in many pieces, in any order, on
// several threads, and starts again; the comparison of a recorded source
// text by its digest; and the exchange file read from its mapping, with a
// file cut short while it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/exchange_commands.h"
#include "app/import_entries.h"
#include "io/io.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

constexpr DigestKey kKey{0x0123456789ABCDEFu, 0xFEDCBA9876543210u};

// An exchange file's entries of every kind the import tells apart: taken
// with and without a recorded source, fuzzy, untranslated, obsolete; IDs
// not in order, one of them twice.
std::vector<ExchangeEntry> MixedEntries(std::size_t count) {
  std::vector<ExchangeEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    ExchangeEntry& entry = entries[i];
    entry.id = static_cast<std::uint32_t>(i % 97 == 5 ? 3 : (i * 7919) % 1000003);
    entry.source = u"source " + std::u16string(i % 13, u'x') + static_cast<char16_t>(u'A' + i % 26);
    entry.target = u"target " + std::u16string(i % 11, u'y') + static_cast<char16_t>(u'a' + i % 26);
    entry.notes = "a note that is not kept";
    entry.previousSource = u"previous";
    entry.hasPreviousSource = i % 3 == 0;
    entry.hasSource = i % 10 != 4;
    entry.translated = i % 5 != 1;
    entry.fuzzy = i % 7 == 2;
    entry.obsolete = i % 19 == 6;
  }
  return entries;
}

// What the taker must keep of `entry`, worked out here field by field; the
// recorded source as it is or as its digest, either way compared alike.
void ExpectKept(const ExchangeEntry& entry, const ImportEntry& kept, bool useFuzzy, std::size_t at) {
  const bool taken = !entry.obsolete && entry.translated && (!entry.fuzzy || useFuzzy);
  EXPECT_EQ(kept.id, entry.id) << at;
  EXPECT_EQ(kept.obsolete, entry.obsolete) << at;
  EXPECT_EQ(kept.taken, taken) << at;
  EXPECT_EQ(kept.fuzzyLeft, entry.translated && !taken) << at;
  EXPECT_EQ(kept.hasSource, entry.hasSource) << at;
  EXPECT_EQ(kept.target, taken ? entry.target : std::u16string()) << at;
  if (taken && entry.hasSource) {
    EXPECT_EQ(kept.sourceLength, entry.source.size()) << at;
    EXPECT_EQ(kept.source, kept.sourceKept ? entry.source : std::u16string()) << at;
    EXPECT_TRUE(SameSourceText(kept, kKey, entry.source)) << at;
    std::u16string other = entry.source;
    other.back() = static_cast<char16_t>(other.back() + 1);
    EXPECT_FALSE(SameSourceText(kept, kKey, other)) << at;
  } else {
    EXPECT_EQ(kept.sourceLength, 0u) << at;
    EXPECT_FALSE(kept.sourceKept) << at;
    EXPECT_EQ(kept.source, u"") << at;
  }
}

// How many of `kept` hold their recorded source text as it is.
std::size_t SourcesKept(const ImportEntries& kept) {
  return static_cast<std::size_t>(
      std::count_if(kept.begin(), kept.end(), [](const ImportEntry& entry) { return entry.sourceKept; }));
}

// A reader that hands `entries` over in pieces of 1 to `most` entries, the
// pieces in a shuffled order, taken by `threads` threads at once; with
// `restartAfter` pieces of another file handed over first and then a
// Restart, as a reader does that reads again from the start.
void HandOver(const std::vector<ExchangeEntry>& entries, std::size_t most, std::size_t threads,
              std::size_t restartAfter, unsigned seed, EntryTaker& taker) {
  std::mt19937 random(seed);
  std::vector<std::vector<ExchangeEntry>> pieces;
  for (std::size_t at = 0; at < entries.size();) {
    const std::size_t size = std::min<std::size_t>(1 + random() % most, entries.size() - at);
    pieces.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(at),
                        entries.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  if (restartAfter != 0) {
    // Entries of another reading, all to be forgotten.
    std::vector<ExchangeEntry> wrong = MixedEntries(restartAfter);
    for (ExchangeEntry& entry : wrong) entry.id += 5000000;
    for (std::size_t k = 0; k < wrong.size(); ++k) taker.Take(restartAfter - 1 - k, std::span(&wrong[k], 1));
    taker.Restart();
  }
  std::vector<std::size_t> order(pieces.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), random);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < order.size();) taker.Take(order[k], std::span(pieces[order[k]]));
    });
  }
  for (std::thread& worker : workers) worker.join();
}

TEST(ImportTaker, PiecesInAnyOrderOnSeveralThreadsAreKeptInFileOrder) {
  struct Case {
    std::size_t count, most, threads, restartAfter;
    bool useFuzzy;
  };
  const std::vector<Case> cases = {
      {1, 1, 1, 0, false},       // one entry, one piece
      {1000, 1, 4, 0, false},    // a piece per entry
      {1000, 37, 4, 0, true},    // pieces of many sizes, fuzzy taken
      {1000, 37, 3, 25, false},  // after a restart
      {5000, 400, 8, 3, true},
      // Pieces large enough to be taken in parts side by side themselves.
      {140000, 70000, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries, pieces of at most " << c.most << ", "
                                    << c.threads << " threads");
    const std::vector<ExchangeEntry> entries = MixedEntries(c.count);
    ImportTaker taker(c.useFuzzy, kKey);
    HandOver(entries, c.most, c.threads, c.restartAfter, static_cast<unsigned>(c.count + c.most), taker);
    ImportEntries kept;
    taker.MoveInto(kept);
    ASSERT_EQ(kept.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) ExpectKept(entries[i], kept[i], c.useFuzzy, i);
    // Pieces this small keep digests only.
    if (c.most < 65536) {
      EXPECT_EQ(SourcesKept(kept), 0u);
    }
    // The taker is empty once its entries are moved out.
    ImportEntries again;
    taker.MoveInto(again);
    EXPECT_TRUE(again.empty());
  }
}

TEST(ImportTaker, TheWholeFileAsOnePieceIsKeptAsOneInPartsWithItsSourceTexts) {
  // A reader that hands its whole file over at once: a piece long enough
  // to be taken in parts side by side, which keeps its recorded source
  // texts as they are; one entry fewer, and it keeps their digests.
  for (const std::size_t count : {std::size_t{65536}, std::size_t{65535}}) {
    const std::vector<ExchangeEntry> entries = MixedEntries(count);
    std::vector<ExchangeEntry> piece = entries;
    ImportTaker taker(false, kKey);
    taker.Take(0, std::span(piece));
    ImportEntries kept;
    taker.MoveInto(kept);
    ASSERT_EQ(kept.size(), entries.size());
    std::size_t withSources = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ExpectKept(entries[i], kept[i], false, i);
      withSources += kept[i].taken && kept[i].hasSource ? 1 : 0;
    }
    EXPECT_EQ(SourcesKept(kept), count == 65536 ? withSources : 0u) << count;
  }
}

TEST(ImportTaker, EachFileIsAppendedAfterTheOnesBefore) {
  const std::vector<ExchangeEntry> first = MixedEntries(300), second = MixedEntries(200);
  ImportEntries kept;
  ImportTaker one(false, kKey), two(false, kKey);
  HandOver(first, 17, 2, 0, 1, one);
  one.MoveInto(kept);
  HandOver(second, 1, 1, 0, 2, two);
  two.MoveInto(kept);
  ASSERT_EQ(kept.size(), first.size() + second.size());
  for (std::size_t i = 0; i < first.size(); ++i) ExpectKept(first[i], kept[i], false, i);
  for (std::size_t i = 0; i < second.size(); ++i) ExpectKept(second[i], kept[first.size() + i], false, i);
}

TEST(ImportTaker, ARestartForgetsEveryPiece) {
  std::vector<ExchangeEntry> entries = MixedEntries(40);
  ImportTaker taker(false, kKey);
  taker.Take(1, std::span(entries).subspan(20));
  taker.Take(0, std::span(entries).first(20));
  taker.Restart();
  ImportEntries kept;
  taker.MoveInto(kept);
  EXPECT_TRUE(kept.empty());
}

TEST(SameSourceText, TheLengthAndEveryCodeUnitCountWhetherKeptOrDigested) {
  ImportEntry entry;
  const std::u16string recorded = std::u16string(u"Line one\nline two ") + u'\0' + u"\xD800";
  entry.sourceLength = recorded.size();
  entry.sourceDigest = DigestOf(kKey, recorded);
  ImportEntry kept = entry;
  kept.sourceKept = true;
  kept.source = recorded;
  struct Case {
    std::u16string text;
    bool same;
  };
  std::u16string lastUnit = recorded;
  lastUnit.back() = u'\xD801';
  const std::vector<Case> cases = {
      {recorded, true},
      {lastUnit, false},                             // the same length, one unit other
      {recorded.substr(0, recorded.size() - 1), false},  // one unit shorter
      {recorded + u'\0', false},                     // one unit longer
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameSourceText(entry, kKey, c.text), c.same) << c.text.size();
    EXPECT_EQ(SameSourceText(kept, kKey, c.text), c.same) << c.text.size();
  }
  // Under another key the digest is another; a text kept needs no key.
  EXPECT_FALSE(SameSourceText(entry, DigestKey{1, 2}, recorded));
  EXPECT_TRUE(SameSourceText(kept, DigestKey{1, 2}, recorded));
}

// The exchange file through ReadExchangeTaken: read from its mapping, its
// entries handed to the taker.
class ReadExchangeTakenTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir_.File(name); }
  TempDir dir_;
};

TEST_F(ReadExchangeTakenTest, AFileIsReadIntoTheTaker) {
  const std::string po =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgctxt \"1\"\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n\n"
      "#, fuzzy\nmsgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"Zwei\"\n\n"
      "msgctxt \"3\"\nmsgid \"Three\"\nmsgstr \"\"\n";
  WriteBytes(File("in.po"), Bytes(po.begin(), po.end()));
  ExchangeFile file;
  Warnings warnings;
  ImportTaker taker(false, kKey);
  ASSERT_TRUE(ReadExchangeTaken(File("in.po").c_str(), ExchangeFormat::kPo, file, taker, warnings));
  EXPECT_TRUE(file.entries.empty());
  EXPECT_EQ(warnings.size(), 0u);
  ImportEntries kept;
  taker.MoveInto(kept);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].id, 1u);
  EXPECT_TRUE(kept[0].taken);
  EXPECT_EQ(kept[0].target, u"Hallo");
  EXPECT_TRUE(SameSourceText(kept[0], kKey, u"Hello"));
  EXPECT_EQ(kept[1].id, 2u);
  EXPECT_FALSE(kept[1].taken);
  EXPECT_TRUE(kept[1].fuzzyLeft);
  EXPECT_EQ(kept[1].target, u"");
  EXPECT_EQ(kept[2].id, 3u);
  EXPECT_FALSE(kept[2].taken);
  EXPECT_FALSE(kept[2].fuzzyLeft);
}

TEST_F(ReadExchangeTakenTest, AFaultAndAMissingFileAreNamed) {
  const std::string po = "msgctxt \"1\"\nmsgid \"Hello\n";
  WriteBytes(File("bad.po"), Bytes(po.begin(), po.end()));
  ExchangeFile file;
  Warnings warnings;
  ImportTaker taker(false, kKey);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadExchangeTaken(File("bad.po").c_str(), ExchangeFormat::kPo, file, taker, warnings));
  const std::string fault = testing::internal::GetCapturedStderr();
  // The reader's own words and place, as ReadExchange gives them.
  ExchangeFile whole;
  Warnings wholeWarnings;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadExchange(File("bad.po").c_str(), ExchangeFormat::kPo, whole, wholeWarnings));
  EXPECT_EQ(fault, testing::internal::GetCapturedStderr());
  EXPECT_EQ(fault.rfind("strandel: cannot read '" + File("bad.po") + "': line ", 0), 0u) << fault;

  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadExchangeTaken(File("missing.po").c_str(), ExchangeFormat::kPo, file, taker, warnings));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "strandel: cannot read '" + File("missing.po") + "': " + DescribeError(ENOENT) + "\n");
}

#ifndef _WIN32
// The path the shrinking reader cuts short, and the bytes it saw.
std::string shrinkingPath;
std::size_t shrinkingSeen = 0;

// A reader whose file is cut to a page and a half as it reads: it reads
// every byte after the cut (the lost pages read as zeros) and answers that
// all was well, as a reader might of a file that ends in zeros.
ExchangeReadStatus ReadWhileCut(ExchangeFormat, const std::uint8_t* bytes, std::size_t size, ExchangeFile&,
                                EntryTaker& taker, Warnings&) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (::truncate(shrinkingPath.c_str(), static_cast<off_t>(page + page / 2)) != 0) return {};
  shrinkingSeen = 0;
  for (std::size_t i = 0; i < size; ++i) shrinkingSeen += bytes[i] != 0 ? 1 : 0;
  std::vector<ExchangeEntry> entries(1);
  entries[0].id = 1;
  taker.Take(0, std::span(entries));
  return {};
}

TEST_F(ReadExchangeTakenTest, AFileCutShortWhileReadIsRefused) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  shrinkingPath = File("cut.json");
  WriteBytes(shrinkingPath, Bytes(4 * page, 'x'));
  ExchangeFile file;
  Warnings warnings;
  ImportTaker taker(false, kKey);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadExchangeTaken(shrinkingPath.c_str(), ExchangeFormat::kJson, file, taker, warnings, ReadWhileCut));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "strandel: cannot read '" + shrinkingPath + "': " + DescribeError(EIO) + "\n");
  // The pages still in the file were read; those past its new end were not.
  EXPECT_LT(shrinkingSeen, 2 * page);
  EXPECT_GE(shrinkingSeen, page);
  // Read again as it is now, the file is whole and not refused for it.
  ImportTaker again(false, kKey);
  EXPECT_TRUE(ReadExchangeTaken(shrinkingPath.c_str(), ExchangeFormat::kJson, file, again, warnings,
                                [](ExchangeFormat, const std::uint8_t*, std::size_t, ExchangeFile&, EntryTaker&,
                                   Warnings&) { return ExchangeReadStatus{}; }));
}
#endif

}  // namespace
}  // namespace strandel::test

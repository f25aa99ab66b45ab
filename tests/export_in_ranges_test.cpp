// export of talk tables range by range: for every format, range size and
// number of threads, the bytes, the warnings (in their order) and the counts
// are those of the whole-file export of the same tables; whatever the
// ranged export does not take is left to the whole-file export untouched;
// and the program gives the same files, lines and statuses for two tables
// as for the same strings read from texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/exchange_commands.h"
#include "io/io.h"
#include "reference/reference.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

using Rows = std::vector<std::pair<std::uint32_t, std::u16string>>;

// Rows are encoded in the order given, without sorting by ID; the test with unordered tables
// relies on this.
Bytes TableOf(const Rows& rows) {
  EntryList entries;
  for (const auto& [id, text] : rows) {
    // The ID is written as a signed decimal, so one above 0x7FFFFFFF would come out negative; the
    // highest used here, 0x7FFFFFF0, stays positive.
    const std::string number = std::to_string(static_cast<std::int32_t>(id));
    // The digits are plain ASCII, so widening them one by one gives correct UTF-16.
    entries.emplace_back(std::u16string(number.begin(), number.end()), text);
  }
  return EncodeTalkTable(entries);
}

// A source of `count` strings with what the writers warn about (a formula
// cell, a control XLIFF 1.2 cannot hold, a lone surrogate, a leading line
// break the translation lacks), texts that repeat far apart (one shared
// string of the table, met by many ranges), empty ones, and gaps between
// the IDs; its translation lacks some IDs, has some the source lacks
// (before the first, between two, after the last) and shares strings too.
struct Pair {
  // Both lists must rise by ID, since ExportInRanges declines tables whose IDs do not.
  Rows source, target;
};
Pair MakePair(std::uint32_t count) {
  Pair pair;
  pair.target.emplace_back(1, u"only in the target, before the first");
  for (std::uint32_t i = 0; i < count; ++i) {
    // A step of 3 leaves two free IDs after each string: i = 5 gives 25, the next is 28, so the
    // extra target ID 26 can never meet a source ID.
    const std::uint32_t id = 10 + 3 * i;
    std::u16string text;
    // The cycle lengths 9 here, 7 and 11 below share no factor, so over enough strings each kind
    // of text turns up both translated and untranslated.
    switch (i % 9) {
      case 0: text = u"shared by many"; break;
      case 1: text = u""; break;
      case 2: text = u"=SUM(A" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u")"; break;
      case 3: text = u"bell \x0007 " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)); break;
      case 4: text = u"lone \xD800 half"; break;
      case 5: text = u"\nleading break " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)); break;
      default: text = u"text " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" \"quoted\", <b>&"; break;
    }
    pair.source.emplace_back(id, text);
    // This also skips the extra target row below: with 60 strings, i = 38 meets both conditions,
    // so extras follow only i = 5, 16, 27 and 49.
    if (i % 7 == 3) continue;  // untranslated
    // The added first letter means an empty source gets a translation that is not empty and a
    // formula no longer starts with "=" in the target, while the control character and the lone
    // surrogate are carried into the target too.
    pair.target.emplace_back(id, i % 9 == 0 ? u"von vielen geteilt" : i % 9 == 5 ? u"no leading break" : u"\x00DC" + text);
    if (i % 11 == 5) pair.target.emplace_back(id + 1, u"only in the target, between two");
  }
  pair.target.emplace_back(0x7FFFFFF0u, u"only in the target, after the last");
  return pair;
}

struct Export {
  // Only InRanges ever clears this; when it does, the other fields keep their defaults and are not
  // worth comparing.
  bool taken = true;
  Bytes bytes;
  std::vector<std::string> warnings;
  std::size_t entries = 0, translated = 0;
};

// Does for the whole-file side what the skip options ask of the ranged export. An entry goes if
// any one of the options set applies to it.
void Keep(ExchangeFile& file, const CommandOptions& options) {
  std::erase_if(file.entries, [&](const ExchangeEntry& entry) {
    return (options.skipEmpty && entry.source.empty()) || (options.skipTranslated && entry.translated) ||
           (options.skipUntranslated && !entry.translated);
  });
}

// The export of whole tables: every string decoded, joined, written.
Export Whole(const std::string& source, const std::string* target, ExchangeFormat format,
             const CommandOptions& options) {
  // One collector serves reading, joining and writing in turn, so its lines come out in that
  // order, and the ranged export has to reproduce it.
  Warnings warnings;
  std::vector<TableString> sourceStrings, targetStrings;
  const bool read = target != nullptr ? ReadTwoTableStrings(source.c_str(), target->c_str(), options.flags,
                                                            sourceStrings, targetStrings, warnings)
                                      : ReadTableStrings(source.c_str(), options.flags, sourceStrings, warnings);
  EXPECT_TRUE(read);
  ExchangeFile file;
  JoinById(sourceStrings, target != nullptr ? &targetStrings : nullptr, file, warnings);
  file.sourceLanguage = options.sourceLanguage;
  file.targetLanguage = options.targetLanguage;
  // Entries are dropped after the join and before writing, so warnings of the join also cover
  // dropped entries, while the writer and the counts below see only those kept.
  Keep(file, options);
  MemorySink sink;
  EXPECT_TRUE(WriteExchange(format, file, sink, warnings));
  Export result;
  result.bytes = sink.bytes;
  result.warnings = warnings.TakeLines();
  result.entries = file.entries.size();
  for (const ExchangeEntry& entry : file.entries) result.translated += entry.translated ? 1 : 0;
  return result;
}

// The options are taken by value because the paths are filled in here; they point into the
// caller's strings, which must outlive the call.
Export InRanges(const std::string& source, const std::string* target, const std::string& output,
                ExchangeFormat format, CommandOptions options) {
  options.paths = {source.c_str()};
  if (target != nullptr) options.paths.push_back(target->c_str());
  options.paths.push_back(output.c_str());
  Export result;
  Warnings warnings;
  ExportCounts counts;
  {
    // The block ends the output file's life before the bytes are read back. On the early return it
    // is destroyed without Commit, which must leave an existing file as it was.
    OutputFile out;
    result.taken = ExportInRanges(source.c_str(), target != nullptr ? target->c_str() : nullptr, format, options,
                                  out, warnings, counts) == RangeExport::kWritten;
    if (!result.taken) return result;
    EXPECT_FALSE(counts.writeFailed);
    EXPECT_TRUE(out.Commit());
  }
  result.bytes = ReadBytes(output);
  result.warnings = warnings.TakeLines();
  result.entries = counts.entries;
  result.translated = counts.translated;
  return result;
}

// A new format must be added to this list for ExpectSameExports to cover it.
constexpr ExchangeFormat kFormats[] = {ExchangeFormat::kPo,   ExchangeFormat::kPot,  ExchangeFormat::kXliff12,
                                       ExchangeFormat::kXliff20, ExchangeFormat::kCsv, ExchangeFormat::kTsv,
                                       ExchangeFormat::kJson, ExchangeFormat::kJsonStructured};

class RangeExportSettings : public testing::Test {
 protected:
  // The settings stay in force after a call, so they are set back to 0 here, even when a failed
  // assertion ends a test early, and the sizes of one test do not reach the next.
  ~RangeExportSettings() override { SetRangeExport(0, 0); }
};

// Every format, with a target and without, leaving out nothing in ranges
// of each of `rangeSizes` on one thread and on four, and (with
// `leaveOuts`) leaving out each kind of entry in ranges of 3 on four.
void ExpectSameExports(const Pair& pair, const std::vector<std::size_t>& rangeSizes, bool leaveOuts) {
  TempDir dir;
  const std::string source = dir.File("source.tlk"), target = dir.File("target.tlk");
  WriteBytes(source, TableOf(pair.source));
  WriteBytes(target, TableOf(pair.target));
  struct Leave {
    const char* name;
    bool empty, translated, untranslated;
  };
  const Leave leaves[] = {{"nothing", false, false, false},
                          {"empty", true, false, false},
                          {"translated", false, true, false},
                          {"untranslated", false, false, true}};
  for (const ExchangeFormat format : kFormats) {
    for (const bool withTarget : {true, false}) {
      for (const Leave& leave : leaves) {
        const bool nothing = !leave.empty && !leave.translated && !leave.untranslated;
        if (!nothing && !leaveOuts) continue;
        CommandOptions options;
        options.sourceLanguage = "en";
        options.targetLanguage = withTarget ? "de" : "";
        options.skipEmpty = leave.empty;
        options.skipTranslated = leave.translated;
        options.skipUntranslated = leave.untranslated;
        // The whole-file export does not depend on range size or threads, so one result serves
        // every ranged run below. With four range sizes and `leaveOuts`, each format with or
        // without a target takes 8 + 3 = 11 ranged runs against 4 whole ones.
        const Export whole = Whole(source, withTarget ? &target : nullptr, format, options);
        for (const std::size_t perRange : nothing ? rangeSizes : std::vector<std::size_t>{3}) {
          for (const std::size_t threads : nothing ? std::vector<std::size_t>{1, 4} : std::vector<std::size_t>{4}) {
            SCOPED_TRACE(testing::Message() << FormatName(format) << (withTarget ? ", two tables" : ", a source")
                                            << ", leaving out " << leave.name << ", ranges of " << perRange << ", "
                                            << threads << " threads");
            SetRangeExport(threads, perRange);
            const Export ranges =
                InRanges(source, withTarget ? &target : nullptr, dir.File("out"), format, options);
            // A failure here leaves only this function, not the calling test: the remaining
            // combinations are dropped, as an export not taken has nothing to compare.
            ASSERT_TRUE(ranges.taken);
            EXPECT_EQ(BytesText(ranges.bytes), BytesText(whole.bytes));
            // Comparing the vectors checks the order of the warnings as well as their text.
            EXPECT_EQ(ranges.warnings, whole.warnings);
            EXPECT_EQ(ranges.entries, whole.entries);
            EXPECT_EQ(ranges.translated, whole.translated);
          }
        }
      }
    }
  }
}

TEST_F(RangeExportSettings, EveryFormatRangeSizeAndThreadCountWritesWhatTheWholeFileExportWrites) {
  const Pair pair = MakePair(60);
  // The fixture is worth something only if it makes each kind of warning.
  TempDir dir;
  WriteBytes(dir.File("s.tlk"), TableOf(pair.source));
  WriteBytes(dir.File("t.tlk"), TableOf(pair.target));
  const std::string target = dir.File("t.tlk");
  std::string all;
  for (const ExchangeFormat format : {ExchangeFormat::kPo, ExchangeFormat::kXliff12, ExchangeFormat::kCsv}) {
    // The loop holds a member of the temporary Export, which keeps the whole object alive until
    // the loop ends.
    for (const std::string& line : Whole(dir.File("s.tlk"), &target, format, {}).warnings) all += line + "\n";
  }
  for (const char* kind : {"of the target is not in the source", "a spreadsheet runs it as a formula",
                           "XLIFF 1.2 cannot carry the source", "PO cannot carry the target",
                           "msgfmt refuses the entry", "CSV cannot carry the source"}) {
    EXPECT_NE(all.find(kind), std::string::npos) << kind;
  }
  // With 60 source strings, 1 puts each in a range of its own, 3 divides them evenly, 7 leaves 4
  // over, and 100000 is more than the whole table.
  ExpectSameExports(pair, {1, 3, 7, 100000}, true);
}

TEST_F(RangeExportSettings, EmptyTablesAndTablesOfOneEntry) {
  struct Case {
    const char* name;
    Pair pair;
  };
  // In the last case the IDs interleave (4 to 8) without a match, so each source string is
  // untranslated and each target string is reported as missing from the source.
  const std::vector<Case> cases = {
      {"both empty", {{}, {}}},
      {"an empty source", {{}, {{5, u"only in the target"}, {9, u"and this"}}}},
      {"an empty target", {{{5, u"five"}, {6, u""}}, {}}},
      {"one entry each", {{{5, u"five"}}, {{5, u"f\x00FCnf"}}}},
      {"nothing in common", {{{5, u"five"}, {7, u"seven"}}, {{4, u"vier"}, {6, u"sechs"}, {8, u"acht"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameExports(c.pair, {1, 100}, false);
  }
}

TEST_F(RangeExportSettings, WhatTheRangesDoNotTakeIsLeftToTheWholeFileExport) {
  TempDir dir;
  const std::string table = dir.File("source.tlk"), text = dir.File("source.txt"), out = dir.File("out.po");
  WriteBytes(table, TableOf({{1, u"one"}, {2, u"two"}}));
  WriteBytes(text, TextFile(u"{1}\r\none\r\n"));
  // The missing file is named but never written, so reading it must fail.
  const std::string unordered = dir.File("unordered.tlk"), missing = dir.File("missing.tlk");
  WriteBytes(unordered, TableOf({{2, u"two"}, {1, u"one"}}));
  struct Case {
    const char* name;
    std::string source;
    // Null means no target; otherwise it points to one of the path strings above, which must
    // outlive the list.
    const std::string* target;
    std::size_t split;
  };
  // Each case has a single reason to be declined; the last uses a table that is otherwise
  // accepted, so only the split setting can be the cause.
  const std::vector<Case> cases = {
      {"a text as the source", text, &table, 0},
      {"a text as the target", table, &text, 0},
      {"IDs that do not rise in the source", unordered, &table, 0},
      {"IDs that do not rise in the target", table, &unordered, 0},
      {"a source that cannot be read", missing, nullptr, 0},
      {"a target that cannot be read", table, &missing, 0},
      {"--split", table, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandOptions options;
    options.splitRows = c.split;
    // Written anew for each case, so damage done by one cannot show up in, or be hidden by,
    // another.
    WriteBytes(out, AsciiBytes("as it was"));
    const Export ranges = InRanges(c.source, c.target, out, ExchangeFormat::kPo, options);
    EXPECT_FALSE(ranges.taken);
    EXPECT_EQ(BytesText(ReadBytes(out)), "as it was");
  }
}

// The program end to end: two tables of several ranges (the default range
// is 2,048 records) give the files, lines and statuses that the same
// strings read from texts (the whole-file export) give.
TEST(RangeExportEndToEnd, TwoTablesGiveWhatTheirTextsGive) {
  TempDir dir;
  Rows source, target;
  // 5,000 records at 2,048 to a range make three ranges, the last of 904. The texts repeat every
  // 700 records, and "=shared" every 10, so the same string is met in all of them.
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const std::string text = i % 10 == 0 ? "=shared" : "entry " + std::to_string(i % 700);
    source.emplace_back(100 + 2 * i, std::u16string(text.begin(), text.end()));
    if (i % 3 != 0) target.emplace_back(100 + 2 * i, u"Eintrag " + std::u16string(text.begin(), text.end()));
    // Adds five odd IDs (103, 2103, 4103, 6103, 8103) between the even ones of the source; the
    // first three fall within the first range, the other two within the second.
    if (i % 1000 == 1) target.emplace_back(101 + 2 * i, u"not in the source");
  }
  WriteBytes(dir.File("source.tlk"), TableOf(source));
  WriteBytes(dir.File("target.tlk"), TableOf(target));
  // The texts are made by the program's own decoder, so both exports start from the same strings;
  // without them the comparison means nothing, hence the assertions.
  ASSERT_EQ(RunStrandel({"-d", "-q", "source.tlk", "source.txt"}, dir.path()).status, 0);
  ASSERT_EQ(RunStrandel({"-d", "-q", "target.tlk", "target.txt"}, dir.path()).status, 0);
  struct Case {
    std::vector<std::string> options;
    std::string extension;
  };
  // Where no --format is given, only the extension of the output tells the program which format to
  // write.
  const std::vector<Case> cases = {
      {{}, "po"},      {{"--format", "xliff2"}, "xlf"}, {{"--skip-untranslated"}, "csv"}, {{}, "tsv"},
      {{}, "json"},    {{"--strict"}, "po"},            {{"--skip-translated", "--format", "json-structured"}, "json"},
  };
  for (const Case& c : cases) {
    for (const bool withTarget : {true, false}) {
      std::vector<std::string> tables = {"export"}, texts = {"export"};
      tables.insert(tables.end(), c.options.begin(), c.options.end());
      texts.insert(texts.end(), c.options.begin(), c.options.end());
      tables.push_back("source.tlk");
      texts.push_back("source.txt");
      if (withTarget) {
        tables.push_back("target.tlk");
        texts.push_back("target.txt");
      }
      // Both runs write to the same name, so a line that mentions the output cannot differ between
      // them.
      tables.push_back("out." + c.extension);
      texts.push_back("out." + c.extension);
      SCOPED_TRACE(testing::Message() << c.extension << (withTarget ? ", two tables" : ", a source") << ", "
                                      << c.options.size() << " options");
      // Removed before each run, because several cases share an extension: a file left by an
      // earlier run could otherwise pass for the result of one that wrote nothing.
      std::remove(dir.File("out." + c.extension).c_str());
      const RunResult fromTexts = RunStrandel(texts, dir.path());
      // Must be read before the second removal, as the next run writes to the same path.
      const Bytes textsWrote = ReadBytes(dir.File("out." + c.extension));
      std::remove(dir.File("out." + c.extension).c_str());
      const RunResult fromTables = RunStrandel(tables, dir.path());
      // The statuses are compared with each other and not with 0, since an option such as --strict
      // may make a run end with another status.
      EXPECT_EQ(fromTables.status, fromTexts.status);
      EXPECT_EQ(fromTables.err, fromTexts.err);
      EXPECT_EQ(fromTables.out, fromTexts.out);
      EXPECT_EQ(BytesText(ReadBytes(dir.File("out." + c.extension))), BytesText(textsWrote));
    }
  }
}

}  // namespace
}  // namespace strandel::test

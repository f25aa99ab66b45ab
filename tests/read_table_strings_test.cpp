// The strings of a talk table decoded in parts of its string list side by side:
// every cut gives the strings of one pass (shared strings whose records
// fall into different parts, empty strings, null records, offsets past the
// stream, the last record), and a table past the walk limit is refused with
// the words and record of one pass, whether or not a single part passes
// the limit.  The strings of a file by ReadTableStrings: a talk table
// decoded from its mapping, a text read from a copy of it, and a table cut
// short while it is decoded from its mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/exchange_commands.h"
#include "io/io.h"
#include "support/talk_tables.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

using Strings = std::vector<std::pair<std::uint32_t, std::u16string>>;

struct Decoded {
  bool ok = false;
  Strings strings;
  std::string refusal;
};

Decoded Decode(const Bytes& table, std::size_t parts, bool walkLimit = true, const StringFilter* filter = nullptr) {
  TalkTableLists lists;
  EXPECT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  OptionFlags flags;
  flags.noWalkLimit = !walkLimit;
  std::vector<TableString> strings;
  Decoded decoded;
  decoded.ok = DecodeTableStrings(lists, flags, parts, strings, decoded.refusal, filter);
  for (const TableString& string : strings) decoded.strings.emplace_back(string.id, string.text);
  return decoded;
}

// Every cut of the records, up to more parts than there are records.
void ExpectEveryCutGives(const Bytes& table, const Strings& expected) {
  for (std::size_t parts = 1; parts <= expected.size() + 3; ++parts) {
    SCOPED_TRACE(std::to_string(parts) + " parts");
    const Decoded decoded = Decode(table, parts);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.refusal, "");
    EXPECT_TRUE(decoded.strings == expected);
  }
}

TEST(DecodeTableStrings, EveryCutOfAHandLaidTableGivesItsStrings) {
  // kAbTree: A = 00, B = 01, end = 1.  The stream A B end end: "AB" from
  // bit 0, "B" from bit 2, "" from bit 4.  Records share offsets 0 and 2
  // across any cut, two are null, one starts past the stream, and the last
  // one shares the first one's string.
  const Bytes table = LayOutTalkTable({{1, 0},
                                       {2, 2},
                                       {0xFFFFFFFFu, 0},
                                       {3, 0},
                                       {4, 4},
                                       {5, 0xFFFFFFFFu},
                                       {6, 999},
                                       {7, 2},
                                       {8, 0}},
                                      kAbTree, Pack({0, 0, 0, 1, 1, 1}));
  ExpectEveryCutGives(table, {{1, u"AB"}, {2, u"B"}, {3, u"AB"}, {4, u""}, {6, u""}, {7, u"B"}, {8, u"AB"}});
}

TEST(DecodeTableStrings, EveryCutOfACompiledTableGivesTheTextsCompiled) {
  // Texts that come again far apart (one string of the stream, many
  // records), empty ones, and a last entry of its own.
  const std::u16string texts[] = {u"shared line", u"", u"caf\xE9 \x65E5\x672C \xD83D\xDE00", u"line\r\nbreak"};
  EntryList entries;
  Strings expected;
  for (std::uint32_t id = 0; id < 40; ++id) {
    const std::u16string text = id % 5 == 4 ? u"own " + std::u16string(1, static_cast<char16_t>(u'a' + id % 26))
                                            : texts[id % 4];
    const std::string number = std::to_string(1000 + id);
    entries.emplace_back(std::u16string(number.begin(), number.end()), text);
    expected.emplace_back(1000 + id, text);
  }
  entries.emplace_back(u"5000", u"the last one");
  expected.emplace_back(5000, u"the last one");
  ExpectEveryCutGives(EncodeTalkTable(entries), expected);
}

// Leaves out the strings of odd IDs, and says which texts it was shown.
class OddLeftOut final : public StringFilter {
 public:
  bool Keep(std::uint32_t id, std::u16string_view text) const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    shown_.emplace_back(id, std::u16string(text));
    return id % 2 == 0;
  }
  Strings Shown() const {
    Strings shown = shown_;
    std::sort(shown.begin(), shown.end());
    shown_.clear();
    return shown;
  }

 private:
  mutable std::mutex mutex_;
  mutable Strings shown_;
};

TEST(DecodeTableStrings, AFilterSeesEveryStringAndLeavesOutWhatItRefuses) {
  // The hand-laid table: IDs 1 and 3 share "AB" with 8, 7 shares "B" with
  // 2.  Each string is shown once with its text; the odd ones are empty
  // unless the string is shared and its first record (1, 2) is odd, which
  // keeps it for the records that copy it.
  const Bytes table = LayOutTalkTable({{1, 0}, {2, 2}, {3, 0}, {4, 4}, {5, 1}, {6, 999}, {7, 2}, {8, 0}}, kAbTree,
                                      Pack({0, 0, 0, 1, 1, 1}));
  const Strings all = {{1, u"AB"}, {2, u"B"}, {3, u"AB"}, {4, u""}, {5, u"A"}, {6, u""}, {7, u"B"}, {8, u"AB"}};
  for (std::size_t parts = 1; parts <= 8; ++parts) {
    SCOPED_TRACE(std::to_string(parts) + " parts");
    OddLeftOut filter;
    const Decoded decoded = Decode(table, parts, true, &filter);
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(filter.Shown() == all);
    ASSERT_EQ(decoded.strings.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto& [id, text] = decoded.strings[i];
      EXPECT_EQ(id, all[i].first);
      if (id % 2 == 0) {
        EXPECT_TRUE(text == all[i].second) << id;
      } else if (id == 5 || id == 7) {
        EXPECT_TRUE(text.empty()) << id;
      }
    }
  }
}

TEST(DecodeTableStrings, AFilterIsNotUsedWhereIdsComeAgain) {
  // Records whose IDs do not rise may name an ID twice: every string kept,
  // the filter never asked.
  const Bytes table = LayOutTalkTable({{4, 0}, {3, 2}, {3, 0}}, kAbTree, Pack({0, 0, 0, 1, 1, 1}));
  OddLeftOut filter;
  const Decoded decoded = Decode(table, 2, true, &filter);
  EXPECT_TRUE(decoded.ok);
  EXPECT_TRUE(filter.Shown().empty());
  EXPECT_TRUE(decoded.strings == (Strings{{4, u"AB"}, {3, u"B"}, {3, u"AB"}}));
}

TEST(DecodeTableStrings, PastTheWalkLimitTheRefusalIsThatOfOnePass) {
  // Record i walks 32,768 - i bits.  60 records pass the limit (8 x 32,768
  // + 2^20 bits) by record 40, though no quarter of them does; 1,000 pass
  // it within each quarter too.  Either way the refusal names the record
  // one pass stops at, and no strings are given.
  for (const std::uint32_t records : {60u, 1000u}) {
    SCOPED_TRACE(std::to_string(records) + " records");
    const Bytes table = NeighbouringOffsets(records, 1024);
    const Decoded once = Decode(table, 1);
    EXPECT_FALSE(once.ok);
    EXPECT_NE(once.refusal.find("by record 40 of the string list"), std::string::npos) << once.refusal;
    for (const std::size_t parts : {2u, 4u, 7u}) {
      const Decoded cut = Decode(table, parts);
      EXPECT_FALSE(cut.ok);
      EXPECT_EQ(cut.refusal, once.refusal);
      EXPECT_TRUE(cut.strings.empty());
    }
  }
}

TEST(DecodeTableStrings, WithoutTheWalkLimitEveryCutDecodesTheSame) {
  const Bytes table = NeighbouringOffsets(60, 1024);
  const Decoded once = Decode(table, 1, false);
  ASSERT_TRUE(once.ok);
  ASSERT_EQ(once.strings.size(), 60u);
  for (const std::size_t parts : {2u, 4u, 7u}) {
    const Decoded cut = Decode(table, parts, false);
    EXPECT_TRUE(cut.ok);
    EXPECT_TRUE(cut.strings == once.strings);
  }
}

// Rows of a table long enough to lie on many pages: each string its own.
std::vector<std::pair<std::u16string, std::u16string>> LongRows(int count) {
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(3 * i + 1);
    const std::string text =
        "string " + std::to_string(i) + std::string(static_cast<std::size_t>(40 + i % 23), static_cast<char>('a' + i % 26));
    rows.emplace_back(std::u16string(id.begin(), id.end()), std::u16string(text.begin(), text.end()));
  }
  return rows;
}

void ExpectStrings(const std::vector<TableString>& strings,
                   const std::vector<std::pair<std::u16string, std::u16string>>& rows) {
  ASSERT_EQ(strings.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(FormatExchangeId(strings[i].id), std::string(rows[i].first.begin(), rows[i].first.end())) << i;
    EXPECT_EQ(strings[i].text, rows[i].second) << i;
  }
}

TEST(ReadTableStrings, ATableAndATextGiveTheirStrings) {
  TempDir dir;
  const auto rows = LongRows(3000);
  WriteBytes(dir.File("long.tlk"), EncodeTalkTable(EntriesOf(rows)));
  std::u16string text;
  for (const auto& [id, string] : rows) text += u"{" + id + u"}\r\n" + string + u"\r\n\r\n";
  WriteBytes(dir.File("long.txt"), TextFile(text));
  for (const char* name : {"long.tlk", "long.txt"}) {
    SCOPED_TRACE(name);
    std::vector<TableString> strings;
    Warnings warnings;
    ASSERT_TRUE(ReadTableStrings(dir.File(name).c_str(), OptionFlags(), strings, warnings));
    EXPECT_EQ(warnings.size(), 0u);
    ExpectStrings(strings, rows);
  }
}

TEST(ReadTableStrings, AMissingFileAndATableThatCannotBeOpenedAreNamed) {
  TempDir dir;
  const Bytes cut = {'G', 'F', 'F', ' ', 'V', '4', '.', '0'};
  WriteBytes(dir.File("cut.tlk"), cut);
  struct Case {
    std::string name, line;
  };
  const std::vector<Case> cases = {
      {"missing.tlk", "strandel: cannot read '" + dir.File("missing.tlk") + "': " + DescribeError(ENOENT) + "\n"},
      {"cut.tlk", "strandel: cannot decode '" + dir.File("cut.tlk") + "': "},
  };
  for (const Case& c : cases) {
    std::vector<TableString> strings;
    Warnings warnings;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadTableStrings(dir.File(c.name).c_str(), OptionFlags(), strings, warnings));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, c.line.size()), c.line);
    EXPECT_TRUE(strings.empty());
  }
}

#ifndef _WIN32
// A filter that cuts the table's file to one page when it is shown its
// first string, and keeps every string: the decoding goes on over pages
// that are no longer in the file.
class CutWhileDecoded final : public StringFilter {
 public:
  explicit CutWhileDecoded(std::string path) : path_(std::move(path)) {}
  bool Keep(std::uint32_t, std::u16string_view) const override {
    if (!cut_.exchange(true)) {
      cutOk_ = ::truncate(path_.c_str(), static_cast<off_t>(::sysconf(_SC_PAGESIZE))) == 0;
    }
    return true;
  }
  bool cutOk() const { return cutOk_; }

 private:
  std::string path_;
  mutable std::atomic<bool> cut_{false};
  mutable bool cutOk_ = false;
};

TEST(ReadTableStrings, ATableCutShortWhileDecodedIsRefusedAsOneThatShrank) {
  TempDir dir;
  const std::string path = dir.File("long.tlk");
  // A table of many pages decoded in one pass (fewer records than a part
  // of a table decoded side by side holds), so that the cut comes before
  // most of its strings are read.
  WriteBytes(path, EncodeTalkTable(EntriesOf(LongRows(3000))));
  CutWhileDecoded filter(path);
  std::vector<TableString> strings;
  Warnings warnings;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadTableStrings(path.c_str(), OptionFlags(), strings, warnings, &filter));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "strandel: cannot read '" + path + "': " + DescribeError(EIO) + "\n");
  EXPECT_TRUE(filter.cutOk());
  EXPECT_TRUE(strings.empty());
  EXPECT_EQ(warnings.size(), 0u);
}
#endif

}  // namespace
}  // namespace strandel::test

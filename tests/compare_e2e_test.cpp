// diff, update and check run as a user runs them: the built program on
// tables, texts and exchange files in a temporary folder, its standard
// output, standard error, exit status and the files it leaves.  What it
// writes for scripts is read back by Python's json and csv modules, and the
// PO files an update writes by gettext, where those are installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "exchange/exchange.h"
#include "reference/reference.h"
#include "tlk/tlk.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

struct Row {
  std::u16string id;
  std::u16string text;
};

Bytes Table(const std::vector<Row>& rows) {
  EntryList entries;
  for (const Row& row : rows) entries.emplace_back(row.id, row.text);
  return EncodeTalkTable(entries);
}

std::string Read(const std::string& file) {
  const Bytes bytes = ReadBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

void Write(const std::string& file, const std::string& text) { WriteBytes(file, Bytes(text.begin(), text.end())); }

bool Have(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs `script` with python3 on `file`; its standard output.
std::string Python(const std::string& script, const std::string& file) {
  const std::string command = "python3 -c '" + script + "' '" + file + "' 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Version 1 of a small game's table, its German translation, and version 2
// after a patch: 3 reworded, 4 removed, 6 added, 5 moved before 2.
const std::vector<Row> kV1 = {{u"1", u"Hello, <FirstName>."},
                              {u"2", u"Take {0} gold."},
                              {u"3", u"The gate is closed.\nCome back at dawn."},
                              {u"4", u"Old quest"},
                              {u"5", u"Farewell"}};
const std::vector<Row> kV1German = {{u"1", u"Hallo, <FirstName>."},
                                    {u"2", u"Nimm {0} Gold."},
                                    {u"3", u"Das Tor ist zu.\nKomm bei Tagesanbruch wieder."},
                                    {u"4", u"Alte Aufgabe"},
                                    {u"5", u"Lebwohl"}};
const std::vector<Row> kV2 = {{u"1", u"Hello, <FirstName>."},
                              {u"5", u"Farewell"},
                              {u"2", u"Take {0} gold."},
                              {u"3", u"The gate is open.\nCome in."},
                              {u"6", u"New \u2192 quest\tfor you"}};

class Folder {
 public:
  Folder() {
    WriteBytes(File("v1.tlk"), Table(kV1));
    WriteBytes(File("v1de.tlk"), Table(kV1German));
    WriteBytes(File("v2.tlk"), Table(kV2));
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  RunResult Run(const std::vector<std::string>& args) const { return RunStrandel(args, dir_.path()); }

 private:
  TempDir dir_;
};

// A command line that is refused: status 2, nothing on standard output,
// exactly `err` on standard error.
struct Refusal {
  std::vector<std::string> args;
  std::string err;
};

void ExpectRefused(const Folder& folder, const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = folder.Run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// ---- diff

TEST(DiffCommand, LinesOnStandardOutputSummaryOnStandardErrorStatusOne) {
  Folder folder;
  const RunResult run = folder.Run({"diff", "v1.tlk", "v2.tlk"});
  EXPECT_EQ(run.out,
            "~ 3  The gate is closed.\\nCome back at dawn. \u2192 The gate is open.\\nCome in.\n"
            "- 4  Old quest\n"
            "+ 6  New \\u2192 quest\\tfor you\n");
  EXPECT_EQ(run.err, "strandel: 1 added, 1 removed, 1 changed, 3 unchanged\n");
  EXPECT_EQ(run.status, 1);

  const RunResult same = folder.Run({"diff", "v1.tlk", "v1.tlk"});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "strandel: 0 added, 0 removed, 0 changed, 5 unchanged\n");
  EXPECT_EQ(same.status, 0);

  const RunResult quiet = folder.Run({"diff", "-q", "--ids-only", "v1.tlk", "v2.tlk"});
  EXPECT_EQ(quiet.out, "3\n4\n6\n");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 1);

  const RunResult colour = folder.Run({"diff", "-q", "--color=always", "v2.tlk", "v1.tlk"});
  EXPECT_EQ(colour.out,
            "~ 3  \x1b[31mThe gate is open.\\nCome in.\x1b[0m \u2192 \x1b[32mThe gate is closed.\\nCome back at "
            "dawn.\x1b[0m\n"
            "\x1b[31m- 6  New \\u2192 quest\\tfor you\x1b[0m\n"  // where it stood: after 3
            "\x1b[32m+ 4  Old quest\x1b[0m\n");
  // Not a terminal: no colour unless asked for.
  EXPECT_EQ(folder.Run({"diff", "-q", "v2.tlk", "v1.tlk"}).out.find('\x1b'), std::string::npos);
}

TEST(DiffCommand, ComparesTablesTextsAndExchangeFilesAlike) {
  Folder folder;
  ASSERT_EQ(folder.Run({"-q", "-d", "-u", "-x", "-e", "v1.tlk", "v1.xml"}).status, 0);
  ASSERT_EQ(folder.Run({"export", "-q", "v2.tlk", "v2.po"}).status, 0);
  const std::string expected = "~ 3  The gate is closed.\\nCome back at dawn. \u2192 The gate is open.\\nCome in.\n"
                               "- 4  Old quest\n"
                               "+ 6  New \\u2192 quest\\tfor you\n";
  const RunResult text = folder.Run({"diff", "-q", "-u", "-x", "-e", "v1.xml", "v2.tlk"});
  EXPECT_EQ(text.out, expected);
  EXPECT_EQ(text.status, 1);
  const RunResult po = folder.Run({"diff", "-q", "-u", "-x", "-e", "v1.xml", "v2.po"});
  EXPECT_EQ(po.out, expected);
  EXPECT_EQ(po.err, "");
  EXPECT_EQ(po.status, 1);
}

TEST(DiffCommand, TwoTablesByDigestGiveWhatTheirTextsGive) {
  // Shared strings (the encoder writes a repeated text once, its records
  // name it again), an ID twice, and IDs that do not rise.
  Folder folder;
  WriteBytes(folder.File("a.tlk"), Table({{u"1", u"Same"}, {u"2", u"Same"}, {u"3", u"Other"}, {u"4", u"Same"},
                                          {u"2", u"Again"}, {u"9", u"Nine"}}));
  WriteBytes(folder.File("b.tlk"), Table({{u"9", u"Nine"}, {u"1", u"Same"}, {u"2", u"Changed"}, {u"4", u"Same"},
                                          {u"5", u"Same"}, {u"6", u"Other"}}));
  for (const char* name : {"a", "b"}) {
    const std::string table = std::string(name) + ".tlk";
    ASSERT_EQ(folder.Run({"-q", "-d", "-u", "-x", "-e", table, std::string(name) + ".xml"}).status, 0);
  }
  const RunResult tables = folder.Run({"diff", "a.tlk", "b.tlk"});
  EXPECT_EQ(tables.status, 1);
  EXPECT_EQ(tables.out,
            "~ 2  Same \u2192 Changed\n"
            "- 3  Other\n"
            "+ 5  Same\n"
            "+ 6  Other\n");
  EXPECT_EQ(tables.err,
            "strandel: warning: ID 2 (entry 5 of the old version) is also entry 2; only the first is compared\n"
            "strandel: 2 added, 1 removed, 1 changed, 3 unchanged\n");
  const RunResult texts = folder.Run({"diff", "-u", "-x", "-e", "a.xml", "b.xml"});
  EXPECT_EQ(texts.out, tables.out);
  EXPECT_EQ(texts.status, 1);
  for (const char* format : {"json", "csv"}) {
    EXPECT_EQ(folder.Run({"diff", "-q", "--format", format, "a.tlk", "b.tlk"}).out,
              folder.Run({"diff", "-q", "-u", "-x", "-e", "--format", format, "a.xml", "b.xml"}).out)
        << format;
  }
}

TEST(DiffCommand, TwoTablesTellAStringChangedInOneUnitOfAnyWidth) {
  // Units of one, two and three bytes in the form the digests take, at the
  // edges between them, surrogates paired and alone: each string changed in
  // one unit (its length kept) is a change, each string kept is not.
  struct Case {
    std::u16string before, after;
  };
  const std::vector<Case> cases = {
      {u"caf\u00E9", u"caf\u00EA"},
      {u"\u007F", u"\u0080"},
      {u"x\u07FFx", u"x\u0800x"},
      {u"\u4E2D\u6587", u"\u4E2D\u6588"},
      {u"\uFFFF", u"\uFFFE"},
      {u"\U0001F600 smile", u"\U0001F601 smile"},
      {std::u16string(1, char16_t{0xD800}) + u"a", std::u16string(1, char16_t{0xDC00}) + u"a"},
      {u"ab", u"ba"},
      {u"\u00C3\u00A9", u"\u00E9\u0020"},
      {u"A\u0141", u"A\u0041"},
      {u"\u4E2D", u"\u4F2D"},
  };
  // Alone, and with a long string changed too: the strings of the changes
  // are then more than the memory of the digests, where they are laid out
  // otherwise.
  for (const bool withLong : {false, true}) {
    SCOPED_TRACE(withLong ? "with a long string" : "short strings");
    std::vector<Case> all = cases;
    if (withLong) all.push_back({std::u16string(5000, u'x') + u"a", std::u16string(5000, u'x') + u"b"});
    std::vector<Row> before, after;
    std::string changedIds;
    for (std::size_t k = 0; k < all.size(); ++k) {
      const std::string changed = std::to_string(2 * k + 1), kept = std::to_string(2 * k + 2);
      before.push_back({std::u16string(changed.begin(), changed.end()), all[k].before});
      after.push_back({std::u16string(changed.begin(), changed.end()), all[k].after});
      for (auto* rows : {&before, &after}) rows->push_back({std::u16string(kept.begin(), kept.end()), all[k].after});
      changedIds += changed + "\n";
    }
    Folder folder;
    WriteBytes(folder.File("a.tlk"), Table(before));
    WriteBytes(folder.File("b.tlk"), Table(after));
    const RunResult run = folder.Run({"diff", "--ids-only", "a.tlk", "b.tlk"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, changedIds);
    EXPECT_EQ(run.err, "strandel: 0 added, 0 removed, " + std::to_string(all.size()) + " changed, " +
                           std::to_string(all.size()) + " unchanged\n");
    // The texts of the changes are those of the tables, whatever form the
    // digests took.
    const RunResult json = folder.Run({"diff", "-q", "--format", "json", "a.tlk", "b.tlk"});
    ASSERT_EQ(folder.Run({"-q", "-d", "-u", "-x", "-e", "a.tlk", "a.xml"}).status, 0);
    ASSERT_EQ(folder.Run({"-q", "-d", "-u", "-x", "-e", "b.tlk", "b.xml"}).status, 0);
    EXPECT_EQ(json.out, folder.Run({"diff", "-q", "-u", "-x", "-e", "--format", "json", "a.xml", "b.xml"}).out);
  }
}

TEST(DiffCommand, LargeTablesDecodedInPartsGiveWhatTheirTextsGive) {
  // Tables long enough to be decoded in parts on several threads: strings
  // shared across the parts (and by the last record), empty ones, a patch
  // that removes, rewords and adds (IDs above the others among the old
  // ones), and rewords some strings into a string shared from the first
  // part.  The tables are compared by digest, the texts whole; update from
  // the table compares each string with the old source as it is decoded,
  // from the text afterwards.
  constexpr int kCount = 140000;
  std::vector<Row> v1, v1German, v2;
  auto id = [](int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  };
  for (int n = 0; n < kCount; ++n) {
    std::u16string text;
    if (n % 7 == 0 || n == kCount - 1) {
      text = u"Shared " + id(n % 5);
    } else if (n % 11 == 0) {
      text = u"";
    } else {
      text = u"String " + id(n) + u" of the first version";
    }
    v1.push_back({id(3 * n), text});
    v1German.push_back({id(3 * n), u"DE " + text});
    if (n % 100 == 50) continue;                                   // removed
    if (n % 20 == 7) text = u"Reworded: " + text;                   // reworded
    if (n % 31 == 3) text = u"Shared 3";                           // reworded into a shared string
    v2.push_back({id(3 * n), text});
    if (n % 100 == 99) v2.push_back({id(1000000 + n), u"Added " + id(n)});  // added
  }
  Folder folder;
  WriteBytes(folder.File("a.tlk"), Table(v1));
  WriteBytes(folder.File("de.tlk"), Table(v1German));
  WriteBytes(folder.File("b.tlk"), Table(v2));
  for (const char* name : {"a", "b"}) {
    ASSERT_EQ(folder.Run({"-q", "-d", "-u", "-x", "-e", std::string(name) + ".tlk", std::string(name) + ".xml"}).status,
              0);
  }
  for (const std::string format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const RunResult tables = folder.Run({"diff", "--format", format, "a.tlk", "b.tlk"});
    const RunResult texts = folder.Run({"diff", "--format", format, "-u", "-x", "-e", "a.xml", "b.xml"});
    EXPECT_EQ(tables.status, 1);
    EXPECT_EQ(tables.out, texts.out);
    EXPECT_EQ(tables.err, texts.err);
  }
  ASSERT_EQ(folder.Run({"export", "-q", "a.tlk", "de.tlk", "a.po"}).status, 0);
  const RunResult table = folder.Run({"update", "a.po", "b.tlk", "from_table.po"});
  const RunResult text = folder.Run({"update", "-u", "-x", "-e", "a.po", "b.xml", "from_text.po"});
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.err, text.err);
  EXPECT_EQ(ReadBytes(folder.File("from_table.po")), ReadBytes(folder.File("from_text.po")));
}

TEST(DiffCommand, LargeTablesWithNullRecordsDecodedInPartsGiveWhatTheirTextsGive) {
  // Tables laid out by hand over a stream of random bits ('a' is 00, 'b'
  // 01, the end of string 1), long enough to be decoded in parts: null
  // records (a null ID or a null offset) among the others, so the digests
  // are closed up around them, records far apart that share a string (some
  // of them on either side of a null record and of a part's end), records
  // past the end of the stream (empty texts).  The second version moves
  // some records to other offsets (changed, or shared now), nulls some
  // (removed) and gives some null ones a string (added).  Without null
  // records every entry stays in its place: that case once more, both
  // tables without them.
  constexpr std::uint32_t kNull = 0xFFFFFFFFu;
  constexpr std::uint32_t kCount = 140000;
  std::mt19937 random(29);
  std::vector<std::uint32_t> words(4096);
  for (std::uint32_t& word : words) word = static_cast<std::uint32_t>(random());
  const std::uint32_t streamBits = 32 * static_cast<std::uint32_t>(words.size());
  auto layOut = [&](bool nullRecords) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> v1, v2;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      const std::uint32_t pick = static_cast<std::uint32_t>(random() % 20);
      std::uint32_t offset = static_cast<std::uint32_t>(random() % streamBits);
      if (pick < 4) offset = 17 * pick;  // shared by many records across the list
      if (pick == 5) offset = streamBits + i;  // past the end: an empty text
      std::uint32_t id = i;
      if (nullRecords && pick == 6) offset = kNull;
      if (nullRecords && i % 97 == 3) id = kNull;
      v1.emplace_back(id, offset);
      std::pair<std::uint32_t, std::uint32_t> next = v1.back();
      if (i % 23 == 5) next.second = static_cast<std::uint32_t>(random() % streamBits);  // changed
      if (i % 41 == 7) next.second = 17 * (i % 4);                                       // changed to a shared one
      if (nullRecords && i % 53 == 9) next.second = kNull;                               // removed
      if (nullRecords && pick == 6 && i % 2 == 0) next.second = static_cast<std::uint32_t>(random() % streamBits);
      v2.push_back(next);
    }
    v1.back().second = 34;  // the last record shares a string
    const std::vector<std::int32_t> tree = {-1 - 'a', -1 - 'b', 0, -1};
    return std::pair(LayOutTalkTable(v1, tree, words), LayOutTalkTable(v2, tree, words));
  };
  for (const bool nullRecords : {true, false}) {
    SCOPED_TRACE(nullRecords ? "null records" : "no null records");
    const auto [a, b] = layOut(nullRecords);
    Folder folder;
    WriteBytes(folder.File("a.tlk"), a);
    WriteBytes(folder.File("b.tlk"), b);
    for (const char* name : {"a", "b"}) {
      ASSERT_EQ(
          folder.Run({"-q", "-d", "-u", "-x", "-e", std::string(name) + ".tlk", std::string(name) + ".xml"}).status, 0);
    }
    for (const std::string format : {"text", "csv"}) {
      SCOPED_TRACE(format);
      const RunResult tables = folder.Run({"diff", "--format", format, "a.tlk", "b.tlk"});
      const RunResult texts = folder.Run({"diff", "--format", format, "-u", "-x", "-e", "a.xml", "b.xml"});
      EXPECT_EQ(tables.status, 1);
      EXPECT_EQ(tables.out, texts.out);
      // The tables are warned about their records past the end of the
      // stream first; the summary is the same.
      ASSERT_GE(tables.err.size(), texts.err.size());
      EXPECT_EQ(tables.err.substr(tables.err.size() - texts.err.size()), texts.err);
      EXPECT_NE(texts.err.find(" changed, "), std::string::npos);
    }
  }
}

// CSV is data: the same bytes on every system, records ended by CR LF and a
// string's own line breaks (a lone LF, a CR LF) kept inside its quoted cell.
// The lines of the other renderings end as console lines do (the harness
// holds every line on Windows to CR LF and gives them back ended by LF).
TEST(DiffCommand, CsvBytesAreTheSameOnEverySystemLinesEndAsConsoleLines) {
  Folder folder;
  WriteBytes(folder.File("a.tlk"), Table({{u"1", u"one\ntwo"}, {u"2", u"say \"hi\", \r\nthen go"}, {u"3", u"x"}}));
  WriteBytes(folder.File("b.tlk"), Table({{u"1", u"one\ntwo!"}, {u"3", u"x"}, {u"4", u"\n"}}));
  const RunResult csv = folder.Run({"diff", "-q", "--format", "csv", "a.tlk", "b.tlk"});
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.out,
            "change,id,old,new\r\n"
            "changed,1,\"one\ntwo\",\"one\ntwo!\"\r\n"
            "removed,2,\"say \"\"hi\"\", \r\nthen go\",\r\n"
            "added,4,,\"\n\"\r\n");
  EXPECT_EQ(csv.err, "");

  const RunResult lines = folder.Run({"diff", "-q", "a.tlk", "b.tlk"});
  EXPECT_EQ(lines.out,
            "~ 1  one\\ntwo \u2192 one\\ntwo!\n"
            "- 2  say \"hi\", \\r\\nthen go\n"
            "+ 4  \\n\n");
  const RunResult json = folder.Run({"diff", "-q", "--format=json", "a.tlk", "b.tlk"});
  EXPECT_EQ(json.out,
            "{\"summary\": {\"added\": 1, \"removed\": 1, \"changed\": 1, \"unchanged\": 1},\n"
            " \"changes\": [\n"
            "  {\"change\": \"changed\", \"id\": 1, \"old\": \"one\\ntwo\", \"new\": \"one\\ntwo!\"},\n"
            "  {\"change\": \"removed\", \"id\": 2, \"old\": \"say \\\"hi\\\", \\r\\nthen go\"},\n"
            "  {\"change\": \"added\", \"id\": 4, \"new\": \"\\n\"}\n"
            " ]}\n");
}

// The 64-bit FNV-1a of code units, the digest two tables were once compared
// by: here only to show that the pair below really collides under it.
std::uint64_t Fnv1a64(std::u16string_view units) {
  std::uint64_t digest = 0xCBF29CE484222325u;
  for (const char16_t unit : units) digest = (digest ^ unit) * 0x100000001B3u;
  return digest;
}

TEST(DiffCommand, TwoTablesCraftedToCollideUnderAnUnkeyedDigestStillDiffer) {
  // Two different strings of eight CJK ideographs with one FNV-1a digest
  // and one length, made by lattice reduction on the differences of the
  // units: a table of a mod could hide the rewording of a string this way
  // from a comparison by such a digest.
  const std::u16string before = u"\u57B0\u8266\u562C\u9262\u8846\u9C1A\u7739\u7E97";
  const std::u16string after = u"\u5619\u836E\u525D\u969B\u8847\u8C05\u8F0C\u7E2D";
  ASSERT_NE(before, after);
  ASSERT_EQ(before.size(), after.size());
  ASSERT_EQ(Fnv1a64(before), Fnv1a64(after));
  ASSERT_EQ(Fnv1a64(before), 0x793189650AD3A9B5u);

  // Both tables compiled by the program from texts, the crafted string
  // between two that stay.
  Folder folder;
  auto text = [](const std::u16string& crafted) {
    return "{1}\nUnchanged\n\n{2}\n" + ToUtf8(crafted) + "\n\n{3}\nAlso unchanged\n";
  };
  Write(folder.File("old.txt"), text(before));
  Write(folder.File("new.txt"), text(after));
  ASSERT_EQ(folder.Run({"-q", "-c", "-u", "old.txt", "old.tlk"}).status, 0);
  ASSERT_EQ(folder.Run({"-q", "-c", "-u", "new.txt", "new.tlk"}).status, 0);

  const std::string changed = "~ 2  " + ToUtf8(before) + " \u2192 " + ToUtf8(after) + "\n";
  const RunResult run = folder.Run({"diff", "old.tlk", "new.tlk"});
  EXPECT_EQ(run.out, changed);
  EXPECT_EQ(run.err, "strandel: 0 added, 0 removed, 1 changed, 2 unchanged\n");
  EXPECT_EQ(run.status, 1);
  // The other way round, and through the texts (compared whole), alike.
  const RunResult back = folder.Run({"diff", "-q", "new.tlk", "old.tlk"});
  EXPECT_EQ(back.out, "~ 2  " + ToUtf8(after) + " \u2192 " + ToUtf8(before) + "\n");
  EXPECT_EQ(back.status, 1);
  const RunResult texts = folder.Run({"diff", "-q", "-u", "old.txt", "new.txt"});
  EXPECT_EQ(texts.out, changed);
  EXPECT_EQ(texts.status, 1);
  // A table against itself: nothing changed, whatever key the run drew.
  const RunResult same = folder.Run({"diff", "new.tlk", "new.tlk"});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "strandel: 0 added, 0 removed, 0 changed, 3 unchanged\n");
  EXPECT_EQ(same.status, 0);
}

TEST(DiffCommand, JsonAndCsvAreReadBackByPython) {
  if (!Have("python3 -c 1")) GTEST_SKIP() << "python3 is not installed";
  Folder folder;
  // A string with a lone surrogate: JSON carries it as \uD800.
  WriteBytes(folder.File("odd.tlk"), Table({{u"1", u"Hello, <FirstName>."}, {u"7", u"odd \xD800 \"x\", y"}}));
  const RunResult json = folder.Run({"diff", "-q", "--format", "json", "v1.tlk", "odd.tlk"});
  ASSERT_EQ(json.status, 1) << json.err;
  Write(folder.File("diff.json"), json.out);
  EXPECT_EQ(Python("import json,sys; d=json.load(open(sys.argv[1])); print(d[\"summary\"]); "
                   "[print(c[\"change\"], c[\"id\"], ascii(c.get(\"old\")), ascii(c.get(\"new\"))) for c in d[\"changes\"]]",
                   folder.File("diff.json")),
            "{'added': 1, 'removed': 4, 'changed': 0, 'unchanged': 1}\n"
            "removed 2 'Take {0} gold.' None\n"
            "removed 3 'The gate is closed.\\nCome back at dawn.' None\n"
            "removed 4 'Old quest' None\n"
            "removed 5 'Farewell' None\n"
            "added 7 None 'odd \\ud800 \"x\", y'\n");

  const RunResult csv = folder.Run({"diff", "-q", "--format=csv", "v1.tlk", "v2.tlk"});
  ASSERT_EQ(csv.status, 1) << csv.err;
  Write(folder.File("diff.csv"), csv.out);
  EXPECT_EQ(Python("import csv,sys; [print(ascii(r)) for r in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"))]",
                   folder.File("diff.csv")),
            "['change', 'id', 'old', 'new']\n"
            "['changed', '3', 'The gate is closed.\\nCome back at dawn.', 'The gate is open.\\nCome in.']\n"
            "['removed', '4', 'Old quest', '']\n"
            "['added', '6', '', 'New \\u2192 quest\\tfor you']\n");
}

TEST(DiffCommand, UsageAndInputErrorsEndWithStatusTwo) {
  Folder folder;
  Write(folder.File("broken.tlk"), "GFF V4.0PC  TLK V0.5");
  const std::vector<Refusal> cases = {
      {{"diff", "v1.tlk"}, "strandel: diff: diff needs OLD NEW\nstrandel: see strandel --help\n"},
      {{"diff", "v1.tlk", "v2.tlk", "v3.tlk"}, "strandel: diff: too many paths: v3.tlk\nstrandel: see strandel --help\n"},
      {{"diff", "--format=xml", "v1.tlk", "v2.tlk"},
       "strandel: diff: --format xml: diff writes text, json or csv\nstrandel: see strandel --help\n"},
      {{"diff", "--ids-only", "--format", "json", "v1.tlk", "v2.tlk"},
       "strandel: diff: --ids-only is a format of its own: no --format with it\nstrandel: see strandel --help\n"},
      {{"diff", "--color=sometimes", "v1.tlk", "v2.tlk"},
       "strandel: diff: --color=sometimes: choose from auto, always or never\nstrandel: see strandel --help\n"},
      {{"diff", "--drop-obsolete", "v1.tlk", "v2.tlk"},
       "strandel: diff: wrong option --drop-obsolete\nstrandel: see strandel --help\n"},
      {{"diff", "missing.tlk", "v2.tlk"}, "strandel: cannot read 'missing.tlk': No such file or directory\n"},
      {{"diff", "v1.tlk", "missing.po"}, "strandel: cannot read 'missing.po': No such file or directory\n"},
  };
  ExpectRefused(folder, cases);
  const RunResult broken = folder.Run({"diff", "broken.tlk", "v2.tlk"});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err.rfind("strandel: cannot decode 'broken.tlk': ", 0), 0u) << broken.err;
}

TEST(DiffCommand, AnIdTwiceIsWarnedAboutAndStrictRefuses) {
  Folder folder;
  Write(folder.File("twice.txt"), "{1}\nHello, <FirstName>.\n\n{1}\nAgain\n");
  const RunResult run = folder.Run({"diff", "-u", "v1.tlk", "twice.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "- 2  Take {0} gold.\n- 3  The gate is closed.\\nCome back at dawn.\n- 4  Old quest\n- 5  Farewell\n");
  // The text's reader names the line; the diff says which entry it compares.
  EXPECT_EQ(run.err,
            "strandel: warning: ID \"1\" (entry 2, line 4): ID 1 was given before, at entry 1\n"
            "strandel: warning: ID 1 (entry 2 of the new version) is also entry 1; only the first is compared\n"
            "strandel: 0 added, 4 removed, 0 changed, 1 unchanged\n");
  const RunResult strict = folder.Run({"diff", "-u", "--strict", "v1.tlk", "twice.txt"});
  EXPECT_EQ(strict.status, 2);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err,
            "strandel: warning: ID \"1\" (entry 2, line 4): ID 1 was given before, at entry 1\n"
            "strandel: warning: ID 1 (entry 2 of the new version) is also entry 1; only the first is compared\n"
            "strandel: --strict: the warnings above fail the run; nothing was written\n");
}

// ---- update

std::vector<std::string> Describe(const std::string& po) {
  const Bytes bytes = ReadBytes(po);
  ExchangeFile file;
  Warnings warnings;
  const ExchangeReadStatus status = ReadPo(bytes.data(), bytes.size(), file, warnings);
  EXPECT_TRUE(status.ok) << status.reason;
  std::vector<std::string> lines;
  for (const ExchangeEntry& e : file.entries) {
    std::string line = IdName(e.id) + " " + ShowText(e.source);
    if (e.translated) line += " => " + ShowText(e.target);
    if (e.fuzzy) line += " [fuzzy]";
    if (e.obsolete) line += " [obsolete]";
    if (e.hasPreviousSource) line += " (was " + ShowText(e.previousSource) + ")";
    lines.push_back(line);
  }
  return lines;
}

// The translator's work in a tool: every fuzzy entry reviewed (its
// translation redone), every untranslated one translated, by ID.
void Translate(const std::string& po, const std::vector<std::pair<std::uint32_t, std::u16string>>& work) {
  Bytes bytes = ReadBytes(po);
  ExchangeFile file;
  Warnings warnings;
  ASSERT_TRUE(ReadPo(bytes.data(), bytes.size(), file, warnings).ok);
  for (ExchangeEntry& entry : file.entries) {
    for (const auto& [id, target] : work) {
      if (entry.id != id || entry.obsolete) continue;
      entry.target = target;
      entry.translated = true;
      entry.fuzzy = false;
      entry.hasPreviousSource = false;
      entry.previousSource.clear();
    }
  }
  MemorySink out;
  ASSERT_TRUE(WritePo(file, false, out, warnings));
  WriteBytes(po, out.bytes);
}

TEST(UpdateCommand, ThreeVersionsOfAGameCarryTheirTranslationByIdIntoTheFinalTable) {
  Folder folder;
  ASSERT_EQ(folder.Run({"export", "-q", "v1.tlk", "v1de.tlk", "v1.po"}).status, 0);

  // Version 2: kept, reworded (fuzzy with the old source), new, removed (obsolete).
  const RunResult update = folder.Run({"update", "v1.po", "v2.tlk", "v2.po"});
  EXPECT_EQ(update.status, 0);
  EXPECT_EQ(update.out, "");
  EXPECT_EQ(update.err, "strandel: 3 kept, 1 fuzzy, 1 new, 0 untranslated, 1 obsolete\n");
  EXPECT_EQ(Describe(folder.File("v2.po")),
            (std::vector<std::string>{
                "1 Hello, <FirstName>. => Hallo, <FirstName>.",
                "5 Farewell => Lebwohl",
                "2 Take {0} gold. => Nimm {0} Gold.",
                "3 The gate is open.\\nCome in. => Das Tor ist zu.\\nKomm bei Tagesanbruch wieder. [fuzzy] (was The gate "
                "is closed.\\nCome back at dawn.)",
                "6 New \\u2192 quest\\tfor you",
                "4 Old quest => Alte Aufgabe [obsolete]",
            }));
  if (Have("msgfmt --version")) {
    EXPECT_EQ(std::system(("msgfmt --check -o /dev/null '" + folder.File("v2.po") + "' 2>/dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("msgcat -o '" + folder.File("v2.cat.po") + "' '" + folder.File("v2.po") + "'").c_str()), 0);
    EXPECT_EQ(Describe(folder.File("v2.cat.po")), Describe(folder.File("v2.po")));
  } else {
    // Said in the log, where CI looks for the independent readers it lacks.
    std::cout << "gettext is not installed: msgfmt and msgcat did not judge v2.po\n";
  }
  // The check names what is left to do.
  const RunResult todo = folder.Run({"check", "v2.po"});
  EXPECT_EQ(todo.status, 1);
  EXPECT_EQ(todo.out,
            "ID 3: fuzzy: the translation is marked fuzzy, for review\n"
            "ID 6: untranslated: no translation\n");

  Translate(folder.File("v2.po"), {{3, u"Das Tor ist offen.\nKomm herein."}, {6, u"Neue \u2192 Aufgabe\tf\u00fcr dich"}});
  const RunResult done = folder.Run({"check", "v2.po"});
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "strandel: no problems in 5 entries\n");
  EXPECT_EQ(done.status, 0);

  // Version 3: 5 reworded, 2 removed, 7 added; the obsolete 4 drops out.
  WriteBytes(folder.File("v3.tlk"), Table({{u"1", u"Hello, <FirstName>."},
                                           {u"5", u"Farewell, friend"},
                                           {u"3", u"The gate is open.\nCome in."},
                                           {u"6", u"New \u2192 quest\tfor you"},
                                           {u"7", u"Take {0} gold and {1} gems."}}));
  const RunResult third = folder.Run({"update", "--drop-obsolete", "v2.po", "v3.tlk", "v3.po"});
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(third.err, "strandel: 3 kept, 1 fuzzy, 1 new, 0 untranslated, 2 obsolete dropped\n");
  Translate(folder.File("v3.po"), {{5, u"Lebwohl, Freund"}, {7, u"Nimm {0} Gold und {1} Edelsteine."}});
  const RunResult imported = folder.Run({"import", "-q", "v3.po", "v3.tlk", "v3de.tlk"});
  ASSERT_EQ(imported.status, 0) << imported.err;

  const DecodedTable table = DecodeTable(ReadBytes(folder.File("v3de.tlk")));
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table.records, (std::vector<ReferenceRecord>{
                               {u"1", u"Hallo, <FirstName>."},
                               {u"5", u"Lebwohl, Freund"},
                               {u"3", u"Das Tor ist offen.\nKomm herein."},
                               {u"6", u"Neue \u2192 Aufgabe\tf\u00fcr dich"},
                               {u"7", u"Nimm {0} Gold und {1} Edelsteine."},
                           }));
  // And the final table against its source: nothing to report.
  const RunResult check = folder.Run({"check", "v3.tlk", "v3de.tlk"});
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.status, 0);
}

TEST(UpdateCommand, OtherFormatsRecordTheStateAndThePreviousSource) {
  if (!Have("python3 -c 1")) GTEST_SKIP() << "python3 is not installed";
  Folder folder;
  ASSERT_EQ(folder.Run({"export", "-q", "v1.tlk", "v1de.tlk", "v1.po"}).status, 0);
  const RunResult json = folder.Run({"update", "-q", "--format", "json-structured", "v1.po", "v2.tlk", "v2.json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(Python("import json,sys; d=json.load(open(sys.argv[1])); print(ascii(d[\"3\"]))", folder.File("v2.json")),
            "{'source': 'The gate is open.\\nCome in.', 'target': 'Das Tor ist zu.\\nKomm bei Tagesanbruch wieder.', "
            "'fuzzy': True, 'previousSource': 'The gate is closed.\\nCome back at dawn.'}\n");

  // CSV: the previous source in a sixth column, which only such a file has.
  ASSERT_EQ(folder.Run({"update", "-q", "v1.po", "v2.tlk", "v2.csv"}).status, 0);
  EXPECT_EQ(Python("import csv,sys; [print(ascii(r)) for r in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8-sig\"))]",
                   folder.File("v2.csv")),
            "['id', 'source', 'target', 'context', 'notes', 'previous']\n"
            "['1', 'Hello, <FirstName>.', 'Hallo, <FirstName>.', '', '', '']\n"
            "['5', 'Farewell', 'Lebwohl', '', '', '']\n"
            "['2', 'Take {0} gold.', 'Nimm {0} Gold.', '', '', '']\n"
            "['3', 'The gate is open.\\nCome in.', 'Das Tor ist zu.\\nKomm bei Tagesanbruch wieder.', 'fuzzy', '', "
            "'The gate is closed.\\nCome back at dawn.']\n"
            "['6', 'New \\u2192 quest\\tfor you', '', '', '', '']\n"
            "['4', 'Old quest', 'Alte Aufgabe', 'obsolete', '', '']\n");
  // Read back: the same source again keeps everything as it was, byte for byte.
  ASSERT_EQ(folder.Run({"update", "-q", "v2.csv", "v2.tlk", "again.csv"}).status, 0);
  EXPECT_EQ(ReadBytes(folder.File("again.csv")), ReadBytes(folder.File("v2.csv")));
  // A plain export keeps its five columns.
  ASSERT_EQ(folder.Run({"export", "-q", "v1.tlk", "v1de.tlk", "v1.csv"}).status, 0);
  const std::string header = "\xEF\xBB\xBFid,source,target,context,notes\r\n";
  EXPECT_EQ(Read(folder.File("v1.csv")).substr(0, header.size()), header);
}

TEST(UpdateCommand, AStructuredJsonFileStaysStructuredAndAFlatOneNamesWhatItDrops) {
  Folder folder;
  ASSERT_EQ(folder.Run({"export", "-q", "--format", "json-structured", "v1.tlk", "v1de.tlk", "v1.json"}).status, 0);
  // ".json" for both: the file is written in the form it was read in, with
  // the fuzzy mark, the previous source and the obsolete entry.
  const RunResult structured = folder.Run({"update", "v1.json", "v2.tlk", "v2.json"});
  ASSERT_EQ(structured.status, 0) << structured.err;
  EXPECT_EQ(structured.err, "strandel: 3 kept, 1 fuzzy, 1 new, 0 untranslated, 1 obsolete\n");
  EXPECT_EQ(Read(folder.File("v2.json")),
            "{\n"
            "  \"1\": {\"source\": \"Hello, <FirstName>.\", \"target\": \"Hallo, <FirstName>.\"},\n"
            "  \"5\": {\"source\": \"Farewell\", \"target\": \"Lebwohl\"},\n"
            "  \"2\": {\"source\": \"Take {0} gold.\", \"target\": \"Nimm {0} Gold.\"},\n"
            "  \"3\": {\"source\": \"The gate is open.\\nCome in.\", \"target\": \"Das Tor ist zu.\\nKomm bei "
            "Tagesanbruch wieder.\", \"fuzzy\": true, \"previousSource\": \"The gate is closed.\\nCome back at dawn.\"},\n"
            "  \"6\": {\"source\": \"New \u2192 quest\\tfor you\"},\n"
            "  \"4\": {\"source\": \"Old quest\", \"target\": \"Alte Aufgabe\", \"obsolete\": true}\n"
            "}\n");
  // Asked for the flat form, the update names what it cannot hold, and
  // --strict refuses it.
  ASSERT_EQ(folder.Run({"export", "-q", "v1.tlk", "v1de.tlk", "v1.po"}).status, 0);
  const RunResult flat = folder.Run({"update", "--format", "json", "v1.po", "v2.tlk", "flat.json"});
  EXPECT_EQ(flat.status, 0);
  EXPECT_EQ(ErrLines(flat),
            (std::vector<std::string>{
                "strandel: warning: ID 3: a flat JSON file cannot mark a translation fuzzy; written as a translation "
                "(json-structured keeps the mark)",
                "strandel: warning: ID 4: a flat JSON file has no obsolete entries; left out (json-structured keeps it)",
                "strandel: 3 kept, 1 fuzzy, 1 new, 0 untranslated, 1 obsolete; the flat JSON file holds 4 translations alone"}));
  const RunResult strict = folder.Run({"update", "--strict", "--format", "json", "v1.po", "v2.tlk", "strict.json"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_FALSE(FileExists(folder.File("strict.json")));
}

// The summary counts each entry once, by what the output holds: a fuzzy
// translation of an unchanged source is still fuzzy (not kept), and a
// removed ID that had no translation is not written, in any format, and is
// counted apart from the obsolete ones.
TEST(UpdateCommand, TheSummaryCountsWhatTheOutputHolds) {
  Folder folder;
  Write(folder.File("old.po"),
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "msgctxt \"1\"\nmsgid \"Same\"\nmsgstr \"Gleich\"\n\n"
        "#, fuzzy\nmsgctxt \"2\"\nmsgid \"Unsure\"\nmsgstr \"Unsicher?\"\n\n"
        "msgctxt \"3\"\nmsgid \"Before\"\nmsgstr \"Vorher\"\n\n"
        "msgctxt \"4\"\nmsgid \"Never done\"\nmsgstr \"\"\n\n"
        "msgctxt \"5\"\nmsgid \"Gone\"\nmsgstr \"Weg\"\n");
  WriteBytes(folder.File("new.tlk"), Table({{u"1", u"Same"}, {u"2", u"Unsure"}, {u"3", u"After"}, {u"6", u"Fresh"}}));
  const std::string summary =
      "strandel: 1 kept, 1 fuzzy, 1 still fuzzy, 1 new, 0 untranslated, 1 obsolete, 1 removed untranslated\n";
  const RunResult csv = folder.Run({"update", "old.po", "new.tlk", "new.csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.err, summary);
  EXPECT_EQ(Read(folder.File("new.csv")),
            "\xEF\xBB\xBFid,source,target,context,notes,previous\r\n"
            "1,Same,Gleich,,,\r\n"
            "2,Unsure,Unsicher?,fuzzy,,\r\n"
            "3,After,Vorher,fuzzy,,Before\r\n"
            "6,Fresh,,,,\r\n"
            "5,Gone,Weg,obsolete,,\r\n");
  const RunResult po = folder.Run({"update", "old.po", "new.tlk", "new.po"});
  EXPECT_EQ(po.status, 0);
  EXPECT_EQ(po.err, summary);
  EXPECT_EQ(Describe(folder.File("new.po")), (std::vector<std::string>{
                                                 "1 Same => Gleich",
                                                 "2 Unsure => Unsicher? [fuzzy]",
                                                 "3 After => Vorher [fuzzy] (was Before)",
                                                 "6 Fresh",
                                                 "5 Gone => Weg [obsolete]",
                                             }));
  // Dropped, the removed IDs are counted as one.
  const RunResult dropped = folder.Run({"update", "--drop-obsolete", "old.po", "new.tlk", "dropped.po"});
  EXPECT_EQ(dropped.err, "strandel: 1 kept, 1 fuzzy, 1 still fuzzy, 1 new, 0 untranslated, 2 obsolete dropped\n");
}

TEST(UpdateCommand, AnXliff20DocumentStaysXliff20) {
  Folder folder;
  // A control character, which only 2.0 carries (as <cp/>), in the target.
  WriteBytes(folder.File("v1de.tlk"), Table({{u"1", u"Hallo, <FirstName>."}, {u"3", u"Das Tor\x01ist zu."}}));
  const RunResult exported = folder.Run({"export", "-q", "--format", "xliff2", "v1.tlk", "v1de.tlk", "v1.xlf"});
  if (exported.status == 2 && exported.err.find("this build") != std::string::npos) GTEST_SKIP() << exported.err;
  ASSERT_EQ(exported.status, 0) << exported.err;
  const RunResult run = folder.Run({"update", "v1.xlf", "v2.tlk", "v2.xlf"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The ID v2 removed was never translated: nothing to keep, and counted so.
  EXPECT_EQ(run.err, "strandel: 1 kept, 1 fuzzy, 1 new, 2 untranslated, 0 obsolete, 1 removed untranslated\n");
  const std::string v2 = Read(folder.File("v2.xlf"));
  EXPECT_EQ(v2.find("strandel:obsolete"), std::string::npos) << v2;
  EXPECT_EQ(v2.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xliff version=\"2.0\" ", 0), 0u) << v2;
  EXPECT_NE(v2.find("<target>Das Tor<cp hex=\"0001\"/>ist zu.</target>"), std::string::npos) << v2;
}

TEST(UpdateCommand, APoFileKeepsItsTranslatorsCommentsFlagsAndHeader) {
  Folder folder;
  Write(folder.File("v1.po"),
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Last-Translator: Anne <a@example.org>\\n\"\n"
        "\"Language: de\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\n"
        "# Translator: keep it short, it is a button\n"
        "#: 1\n"
        "#, c-format\n"
        "msgctxt \"1\"\n"
        "msgid \"Hello, <FirstName>.\"\n"
        "msgstr \"Hallo, <FirstName>.\"\n");
  const RunResult run = folder.Run({"update", "-q", "v1.po", "v2.tlk", "v2.po"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string v2 = Read(folder.File("v2.po"));
  EXPECT_NE(v2.find("\"Last-Translator: Anne <a@example.org>\\n\"\n"), std::string::npos) << v2;
  EXPECT_NE(v2.find("\n# Translator: keep it short, it is a button\n#: 1\n#, c-format\nmsgctxt \"1\"\n"),
            std::string::npos)
      << v2;
}

TEST(UpdateCommand, TheNewSourceMayBeATableATextOrATemplate) {
  Folder folder;
  ASSERT_EQ(folder.Run({"export", "-q", "v1.tlk", "v1de.tlk", "v1.po"}).status, 0);
  ASSERT_EQ(folder.Run({"export", "-q", "v2.tlk", "v2.pot"}).status, 0);
  ASSERT_EQ(folder.Run({"-q", "-d", "-u", "-x", "-e", "v2.tlk", "v2.xml"}).status, 0);
  ASSERT_EQ(folder.Run({"update", "-q", "v1.po", "v2.tlk", "from_table.po"}).status, 0);
  const RunResult pot = folder.Run({"update", "v1.po", "v2.pot", "from_template.po"});
  EXPECT_EQ(pot.status, 0);
  EXPECT_EQ(pot.err, "strandel: 3 kept, 1 fuzzy, 1 new, 0 untranslated, 1 obsolete\n");
  ASSERT_EQ(folder.Run({"update", "-q", "-u", "-x", "-e", "v1.po", "v2.xml", "from_text.po"}).status, 0);
  EXPECT_EQ(ReadBytes(folder.File("from_template.po")), ReadBytes(folder.File("from_table.po")));
  EXPECT_EQ(ReadBytes(folder.File("from_text.po")), ReadBytes(folder.File("from_table.po")));
}

TEST(UpdateCommand, UsageInputAndOutputErrors) {
  Folder folder;
  ASSERT_EQ(folder.Run({"export", "-q", "v1.tlk", "v1de.tlk", "v1.po"}).status, 0);
  Write(folder.File("bad.po"), "msgctxt \"1\"\nmsgid \"x\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"update", "v1.po", "v2.tlk"},
       "strandel: update: update needs EXCHANGE NEW_SOURCE OUTPUT\nstrandel: see strandel --help\n"},
      {{"update", "v1.tlk", "v2.tlk", "out.po"},
       "strandel: update: v1.tlk: the format is not known from the name; end it in .po, .pot, .xlf, .xliff, .csv, "
       ".tsv or .json\nstrandel: see strandel --help\n"},
      {{"update", "v1.po", "v2.tlk", "out.txt"},
       "strandel: out.txt: the format is not known from the name; end it in .po, .pot, .xlf, .xliff, .csv, .tsv or "
       ".json, or give --format NAME\nstrandel: see strandel --help\n"},
      {{"update", "v1.po", "v2.tlk", "v1de.tlk", "--format", "po"},
       "strandel: ERROR: Output file is a TLK file; -f replaces it. v1de.tlk\nstrandel: see strandel --help\n"},
      {{"update", "v1.po", "v2.tlk", "v1.po"},
       "strandel: update: the output is the exchange file; -f replaces it. v1.po\nstrandel: see strandel --help\n"},
      {{"update", "missing.po", "v2.tlk", "out.po"}, "strandel: cannot read 'missing.po': No such file or directory\n"},
      {{"update", "v1.po", "missing.tlk", "out.po"}, "strandel: cannot read 'missing.tlk': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = folder.Run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(FileExists(folder.File("out.po")));
  }
  const RunResult bad = folder.Run({"update", "bad.po", "v2.tlk", "out.po"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("strandel: cannot read 'bad.po': line 2, ", 0), 0u) << bad.err;
  EXPECT_FALSE(FileExists(folder.File("out.po")));
  // The exchange file itself is replaced only with -f.
  const std::string before = Read(folder.File("v1.po"));
  EXPECT_EQ(folder.Run({"update", "-q", "-f", "v1.po", "v2.tlk", "v1.po"}).status, 0);
  EXPECT_NE(Read(folder.File("v1.po")), before);
}

// The exchange file and the new source are read side by side; what each
// has to say comes out as when one is read after the other: a bad exchange
// file's reason alone (whatever the table), then a bad table's, and the
// warnings about the table before those of the update.
TEST(UpdateCommand, TwoInputsReadSideBySideSpeakAsOneAfterTheOther) {
  Folder folder;
  ASSERT_EQ(folder.Run({"export", "-q", "v1.tlk", "v1de.tlk", "v1.po"}).status, 0);
  Write(folder.File("bad.po"), "msgctxt \"1\"\nmsgid \"x\n");
  const Bytes v2 = ReadBytes(folder.File("v2.tlk"));
  WriteBytes(folder.File("short.tlk"), Bytes(v2.begin(), v2.begin() + 40));
  // Record 2 (ID 5) points past the end of the bit stream: a warning, and
  // its string reads as empty.
  Bytes past = v2;
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(past.data(), past.size(), lists));
  const std::size_t offsetAt = static_cast<std::size_t>(lists.pairs - past.data()) + 8 + 4;
  for (std::size_t i = 0; i < 4; ++i) past[offsetAt + i] = static_cast<std::uint8_t>(0x7FFFFF00u >> (8 * i));
  WriteBytes(folder.File("past.tlk"), past);
  // The exchange file with ID 1 twice.
  Write(folder.File("twice.po"), Read(folder.File("v1.po")) + "\nmsgctxt \"1\"\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n");

  const RunResult badAlone = folder.Run({"update", "bad.po", "v2.tlk", "out.po"});
  ASSERT_EQ(badAlone.status, 2);
  ASSERT_EQ(badAlone.err.rfind("strandel: cannot read 'bad.po': line 2, ", 0), 0u) << badAlone.err;
  const std::string shortFault = "strandel: cannot decode 'short.tlk': ";
  const RunResult shortAlone = folder.Run({"update", "v1.po", "short.tlk", "out.po"});
  ASSERT_EQ(shortAlone.status, 2);
  ASSERT_EQ(shortAlone.err.rfind(shortFault, 0), 0u) << shortAlone.err;
  ASSERT_EQ(shortAlone.err.find('\n'), shortAlone.err.size() - 1) << shortAlone.err;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"update", "bad.po", "short.tlk", "out.po"}, 2, badAlone.err},
      {{"update", "bad.po", "past.tlk", "out.po"}, 2, badAlone.err},
      {{"update", "bad.po", "missing.tlk", "out.po"}, 2, badAlone.err},
      {{"update", "missing.po", "short.tlk", "out.po"}, 2,
       "strandel: cannot read 'missing.po': No such file or directory\n"},
      {{"update", "twice.po", "short.tlk", "out.po"}, 2, shortAlone.err},
      {{"update", "twice.po", "past.tlk", "out.po"}, 0,
       "strandel: warning: ID 5 (record 2): its bit offset 2147483392 is not inside the bit stream (" +
           std::to_string(32 * std::uint64_t{lists.wordCount}) +
           " bits), so its string reads as empty\n"
           "strandel: warning: ID 1 (entry 6 of the exchange file) is also entry 1; only the first is used\n"
           "strandel: 2 kept, 2 fuzzy, 1 new, 0 untranslated, 1 obsolete\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = folder.Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(FileExists(folder.File("out.po")), c.status == 0);
  }
}

// ---- check

TEST(CheckCommand, SourceAndTargetTablesEntryByEntry) {
  Folder folder;
  WriteBytes(folder.File("bad.tlk"), Table({{u"1", u"Hallo, <Vorname>."},
                                            {u"2", u"Nimm Gold."},
                                            {u"3", u"Das Tor ist zu. Komm wieder. "},
                                            {u"4", u"Old quest"},
                                            {u"9", u"Nirgends"}}));
  const RunResult run = folder.Run({"check", "v1.tlk", "bad.tlk"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "ID 1: tokens: missing in the target: \"<FirstName>\"; not in the source: \"<Vorname>\"\n"
            "ID 2: tokens: missing in the target: \"{0}\"\n"
            "ID 3: line-breaks: 1 in the source, 0 in the target\n"
            "ID 3: whitespace: trailing \"\" in the source, \" \" in the target\n"
            "ID 4: identical: the translation is the source, unchanged\n"
            "ID 5: untranslated: no translation\n");
  EXPECT_EQ(run.err,
            "strandel: warning: ID 9 of the target is not in the source; it is left out\n"
            "strandel: 6 problems in 5 of 5 entries\n");

  const RunResult clean = folder.Run({"check", "v1.tlk", "v1de.tlk"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "strandel: no problems in 5 entries\n");
}

TEST(CheckCommand, LimitsTokensSkippedChecksAndJson) {
  Folder folder;
  WriteBytes(folder.File("src.tlk"), Table({{u"1", u"Press [jump]"}, {u"2", u"Short"}, {u"3", u"OK"}}));
  WriteBytes(folder.File("de.tlk"), Table({{u"1", u"Dr\u00fccke [springen]"}, {u"2", u"Kurz und lang"}, {u"3", u"OK"}}));
  // A spreadsheet's two columns: a byte-order mark, a header, quotes, CR LF;
  // an ID in its signed form as the decoder writes it.
  Write(folder.File("limits.csv"), "\xEF\xBB\xBFid,max_length\r\n2,10\r\n\"3\",\"1\"\r\n-5,1\r\n\r\n");
  const RunResult run = folder.Run({"check", "-q", "--token", "\\[[a-z]+\\]", "--max-length=15", "--limits",
                                    "limits.csv", "--skip", "identical", "src.tlk", "de.tlk"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "ID 1: tokens: missing in the target: \"[jump]\"; not in the source: \"[springen]\"\n"
            "ID 1: length: 17 characters, more than the limit of 15\n"
            "ID 2: length: 13 characters, more than the limit of 10 for this ID\n"
            "ID 3: length: 2 characters, more than the limit of 1 for this ID\n");
  EXPECT_EQ(run.err, "");

  if (!Have("python3 -c 1")) GTEST_SKIP() << "python3 is not installed";
  const RunResult json = folder.Run({"check", "-q", "--format", "json", "--skip=tokens,length", "src.tlk", "de.tlk"});
  EXPECT_EQ(json.status, 1);
  Write(folder.File("check.json"), json.out);
  EXPECT_EQ(Python("import json,sys; d=json.load(open(sys.argv[1])); s=d[\"summary\"]; "
                   "print(s[\"entries\"], s[\"with_problems\"], s[\"problems\"], s[\"identical\"]); "
                   "[print(p[\"id\"], p[\"check\"], p[\"message\"]) for p in d[\"problems\"]]",
                   folder.File("check.json")),
            "3 1 1 1\n3 identical the translation is the source, unchanged\n");
}

// A limits file is read one way only: each line an ID and a limit
// separated by a comma, a semicolon or a tab; the first line a header
// exactly when its first cell is not an ID; an ID once.  Anything else is
// refused with its line and column, and nothing is checked.
TEST(CheckCommand, ALimitsFileIsReadOneWay) {
  Folder folder;
  WriteBytes(folder.File("src.tlk"), Table({{u"1", u"Short"}, {u"2", u"Short"}}));
  WriteBytes(folder.File("de.tlk"), Table({{u"1", u"Kurz und lang"}, {u"2", u"Kurz"}}));
  const std::string over = "ID 1: length: 13 characters, more than the limit of 4 for this ID\n";
  const struct {
    std::string limits;
    int status;
    std::string out, err;
  } cases[] = {
      // One line of a semicolon spreadsheet is a limit, not a header.
      {"1;4\n", 1, over, ""},
      {"1\t4\r\n", 1, over, ""},
      {"\xEF\xBB\xBF\"ID\";\"Limit\"\r\n\"1\";\"4\"\r\n", 1, over, ""},
      {"\n  id , limit\n 1 , 4 \n\n2,40\n", 1, over, ""},
      {"id,limit\n", 0, "", ""},
      {"1:4\n", 2, "", "strandel: cannot read the limits in 'limits.csv': line 1, column 1: not an ID (a decimal "
                      "number) in the first cell\n"},
      {"1\n", 2, "", "strandel: cannot read the limits in 'limits.csv': line 1, column 2: no limit after the ID "
                     "(\"ID,LIMIT\": a comma, semicolon or tab between them)\n"},
      {"id;limit\n1;4;x\n", 2, "", "strandel: cannot read the limits in 'limits.csv': line 2, column 4: a third cell "
                                   "(\"ID,LIMIT\" has two)\n"},
      {"1,4\nid,limit\n", 2, "", "strandel: cannot read the limits in 'limits.csv': line 2, column 1: not an ID (a "
                                 "decimal number) in the first cell\n"},
      {"1,4\n2,x\n", 2, "", "strandel: cannot read the limits in 'limits.csv': line 2, column 3: the limit is not a "
                            "whole number\n"},
      {"1,4\n\n-1,3\n1,10\n", 2, "", "strandel: cannot read the limits in 'limits.csv': line 4, column 1: ID 1 again "
                                     "(its limit is on line 1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits);
    Write(folder.File("limits.csv"), c.limits);
    const RunResult run = folder.Run({"check", "-q", "--limits", "limits.csv", "src.tlk", "de.tlk"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(CheckCommand, ATokenPatternRunsOverLongStrings) {
  // 200,000 characters in one match of the pattern, in source and target
  // alike: only the bracketed token differs.  (Matched by recursion, a
  // pattern like this one overflowed the stack and killed the program.)
  Folder folder;
  const std::u16string run(200000, u'x');
  WriteBytes(folder.File("src.tlk"), Table({{u"1", u"Press [jump] " + run}, {u"2", run}}));
  WriteBytes(folder.File("de.tlk"), Table({{u"1", u"Dr\u00fccke [springen] " + run}, {u"2", run + u"!"}}));
  const RunResult result = folder.Run({"check", "--token", "\\[[a-z]+\\]|x+", "src.tlk", "de.tlk"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "ID 1: tokens: missing in the target: \"[jump]\"; not in the source: \"[springen]\"\n");
  EXPECT_EQ(result.err, "strandel: 1 problem in 1 of 2 entries\n");
}

TEST(CheckCommand, UsageAndInputErrorsEndWithStatusTwo) {
  Folder folder;
  Write(folder.File("limits.csv"), "id,limit\n2,10\n2,ten\n");
  const std::vector<Refusal> cases = {
      {{"check"}, "strandel: check: check needs SOURCE TARGET, or EXCHANGE\nstrandel: see strandel --help\n"},
      {{"check", "v1.tlk"},
       "strandel: check: v1.tlk: one file is an exchange file (.po, .xlf, .xliff, .csv, .tsv, .json); give a table "
       "or text as SOURCE TARGET\nstrandel: see strandel --help\n"},
      {{"check", "a", "b", "c"}, "strandel: check: too many paths: c\nstrandel: see strandel --help\n"},
      {{"check", "--format=csv", "v1.tlk", "v1de.tlk"},
       "strandel: check: --format csv: check writes text or json\nstrandel: see strandel --help\n"},
      {{"check", "--max-length", "0", "v1.tlk", "v1de.tlk"},
       "strandel: check: --max-length 0: the most characters of a translation, a whole number from 1\n"
       "strandel: see strandel --help\n"},
      {{"check", "--skip", "identical,spelling", "v1.tlk", "v1de.tlk"},
       "strandel: check: --skip spelling: not a check (untranslated, fuzzy, tokens, tags, line-breaks, whitespace, "
       "length, identical, characters)\nstrandel: see strandel --help\n"},
      {{"check", "--token", "x*", "v1.tlk", "v1de.tlk"},
       "strandel: check: --token: the pattern \"x*\" matches the empty text\nstrandel: see strandel --help\n"},
      {{"check", "--token"}, "strandel: check: --token needs a value\nstrandel: see strandel --help\n"},
      {{"check", "--token", "(a)\\1", "v1.tlk", "v1de.tlk"},
       "strandel: check: --token: the pattern \"(a)\\1\" refers back to a group (\\1), which --token does not "
       "take\nstrandel: see strandel --help\n"},
      {{"check", "--limits", "limits.csv", "v1.tlk", "v1de.tlk"},
       "strandel: cannot read the limits in 'limits.csv': line 3, column 3: the limit is not a whole number\n"},
      {{"check", "--limits", "none.csv", "v1.tlk", "v1de.tlk"},
       "strandel: cannot read 'none.csv': No such file or directory\n"},
      {{"check", "v1.tlk", "none.tlk"}, "strandel: cannot read 'none.tlk': No such file or directory\n"},
  };
  ExpectRefused(folder, cases);
  const RunResult regex = folder.Run({"check", "--token", "[", "v1.tlk", "v1de.tlk"});
  EXPECT_EQ(regex.status, 2);
  EXPECT_EQ(regex.err.rfind("strandel: check: --token: the pattern \"[\" is not a regular expression (", 0), 0u)
      << regex.err;
}

}  // namespace
}  // namespace strandel::test

namespace strandel::test {
namespace {

TEST(ImportCommand, StrictRunsTheChecksAndRefuses) {
  Folder folder;
  WriteBytes(folder.File("de.tlk"), Table({{u"1", u"Hallo, <Vorname>."},
                                           {u"2", u"Nimm {0} Gold."},
                                           {u"3", u"Das Tor ist zu."},
                                           {u"4", u"Old quest"}}));
  ASSERT_EQ(folder.Run({"export", "-q", "v1.tlk", "de.tlk", "de.po"}).status, 0);
  // Without --strict the translations go in as they are.
  const RunResult lenient = folder.Run({"import", "-q", "de.po", "v1.tlk", "out.tlk"});
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.err, "");
  ASSERT_TRUE(FileExists(folder.File("out.tlk")));
  const Bytes before = ReadBytes(folder.File("out.tlk"));

  // With it, each problem is a warning and nothing is written (the
  // identical 4 and the untranslated 5 are not problems of an import).
  const RunResult strict = folder.Run({"import", "-q", "--strict", "de.po", "v1.tlk", "out.tlk"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err,
            "strandel: warning: ID 1: tokens: missing in the target: \"<FirstName>\"; not in the source: \"<Vorname>\"\n"
            "strandel: warning: ID 3: line-breaks: 1 in the source, 0 in the target\n"
            "strandel: --strict: the warnings above fail the run; nothing was written\n");
  EXPECT_EQ(ReadBytes(folder.File("out.tlk")), before);
}

}  // namespace
}  // namespace strandel::test

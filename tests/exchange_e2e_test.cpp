// export, import and stats end to end: the built program on files in a
// temporary folder, with gettext's tools, Python's csv and json modules and
// translate-toolkit judging what it writes, and the round trip of a target
// table through every format, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "exchange/exchange_internal.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

// A source and its translation, ID for ID, with what the formats must get
// right: quotes, separators, line breaks of every kind, controls, text
// outside the BMP, a cell a spreadsheet would run.
const std::vector<std::pair<std::u16string, std::u16string>> kSource = {
    {u"1", u"Hello"},
    {u"2", u"Line one\nline two"},
    {u"3", u""},
    {u"4", u"Say \"hi\", then go"},
    {u"5", u"tab\there\r\nand CR LF"},
    {u"-7", u"\x01\x1B controls \x7F"},
    {u"8", u"Sword \xD83D\xDDE1"},
    {u"9", u"=SUM(A1)"},
    {u"10", u"\\n is not a break"},
};
// The IDs are those of kSource in the same order, with -7 between 5 and 8, so expected lists of
// IDs and warnings follow the table's order and not the numeric one. Each string but the empty one
// of ID 3 differs from its source, so an entry that fell back to the source text would show in a
// comparison of bytes. A change to either list also moves what the tests spell out: the 9 entries,
// the word and character counts of stats, and the lists in the Python script.
const std::vector<std::pair<std::u16string, std::u16string>> kTarget = {
    {u"1", u"Hallo"},
    {u"2", u"Zeile eins\nZeile zwei"},
    {u"3", u""},
    {u"4", u"Sag \"hallo\", dann geh"},
    {u"5", u"Tab\thier\r\nund CR LF"},
    {u"-7", u"\x01\x1B Steuerzeichen \x7F"},
    {u"8", u"Schwert \xD83D\xDDE1"},
    {u"9", u"=SUMME(A1)"},
    {u"10", u"\\n ist kein Umbruch"},
};

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and its
// own pair of tables. Files made by one test are not there for the next, but within a test later
// steps often read what earlier ones wrote.
class ExchangeE2e : public ::testing::Test {
 protected:
  // Both tables are written before each test body, so a test may overwrite or add files freely.
  // The encoder used here is also the one that gives the expected bytes elsewhere, as in the test
  // of a table decoded in parts.
  void SetUp() override {
    WriteBytes(dir_.File("source.tlk"), EncodeTalkTable(EntriesOf(kSource)));
    WriteBytes(dir_.File("target.tlk"), EncodeTalkTable(EntriesOf(kTarget)));
  }
  // The program runs with the folder as its working folder, so tests pass bare names such as
  // "source.tlk" and the messages they expect hold the same bare names, not the folder's changing
  // path.
  RunResult Run(const std::vector<std::string>& args) const { return RunStrandel(args, dir_.path()); }
  // The test process itself does not run in the folder, so its own reads, writes and existence
  // checks need this full path, while the arguments of Run and Shell take the bare name.
  std::string File(const std::string& name) const { return dir_.File(name); }
  // Runs a shell command in the folder; its exit status.
  int Shell(const std::string& command) const { return ShellIn(dir_.path(), command); }
  static bool Have(const std::string& tool) { return HaveTool(tool); }

  // The one piece of state the helpers share. It is built before SetUp runs, which is why SetUp
  // can already write into it.
  TempDir dir_;
};

TEST_F(ExchangeE2e, RoundTripGivesBackTheTargetTableInEveryFormat) {
  const Bytes target = ReadBytes(File("target.tlk"));
  // The list holds string literals and the loop variable is a std::string, so each pass makes its
  // own string; a reference would bind to the same kind of temporary.
  for (const std::string format : {"po", "csv", "tsv", "json", "json-structured"}) {
    SCOPED_TRACE(format);
    const std::string name = "out." + format;
    // The format is named on both commands because the file name ends in it: "out.json-structured"
    // has an ending from which the program does not know the format, while "out.po" would do
    // without.
    const RunResult exported = Run({"export", "--format", format, "-q", "source.tlk", "target.tlk", name});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The import rebuilds the table from the exchange file and source.tlk, never seeing
    // target.tlk. Equal bytes therefore mean that the exchange file carried every string,
    // including the empty one of ID 3, the CR LF in ID 5 and the literal backslash before n in ID
    // 10.
    const RunResult imported = Run({"import", "--format", format, "-q", name, "source.tlk", "back.tlk"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(ReadBytes(File("back.tlk")), target);
  }
}

TEST_F(ExchangeE2e, JsonCarriesLoneSurrogatesThatPoNames) {
  // U+D800 stands before a plain z, so it has no low surrogate after it to pair with. The second
  // entry shows that a warning about one string leaves the others alone.
  WriteBytes(File("lone.tlk"), EncodeTalkTable(EntriesOf({{u"1", u"a\xD800z"}, {u"2", u"fine"}})));
  // With a single table given, the flat JSON file holds that table's own strings under their IDs,
  // and there is no translation to choose from.
  ASSERT_EQ(Run({"export", "-q", "lone.tlk", "lone.json"}).status, 0);
  EXPECT_EQ(BytesText(ReadBytes(File("lone.json"))), "{\n  \"1\": \"a\\ud800z\",\n  \"2\": \"fine\"\n}\n");
  ASSERT_EQ(Run({"import", "-q", "lone.json", "lone.tlk", "back.tlk"}).status, 0);
  EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File("lone.tlk")));
  // Without -q the summary line is printed too, so both lines can be checked. The loss is a
  // warning and not an error: the status stays 0 and the file is written.
  const RunResult po = Run({"export", "lone.tlk", "lone.po"});
  EXPECT_EQ(po.status, 0);
  EXPECT_EQ(ErrLines(po), (std::vector<std::string>{
                              "strandel: warning: ID 1: PO cannot carry the source exactly: an unpaired surrogate "
                              "written as U+FFFD",
                              "strandel: exported 2 entries to lone.po",
                          }));
  // The same export with --strict turns that warning into status 1. The output has a name of its
  // own, so its absence shows that nothing was written and not that an older file was kept.
  const RunResult strict = Run({"export", "--strict", "lone.tlk", "strict.po"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(ErrLines(strict).back(), "strandel: --strict: the warnings above fail the run; nothing was written");
  EXPECT_FALSE(FileExists(File("strict.po")));
}

// Another tool saves the TSV file as UTF-8 (with a byte-order mark or
// without): it is imported as the file written.  Text in a spreadsheet's
// code page is not UTF-8 and is refused with its place.
TEST_F(ExchangeE2e, TsvSavedAsUtf8IsImported) {
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "target.tlk", "out.tsv"}).status, 0);
  const Bytes tsv = ReadBytes(File("out.tsv"));
  std::u16string units;
  // Reads the file's UTF-16LE units: the loop starts at 2 to step over the byte-order mark and
  // puts the low byte first, so the bytes 69 00 give 0x0069, the letter i. The shift binds tighter
  // than the |, and the test of i + 1 keeps the second byte of a pair within the file.
  for (std::size_t i = 2; i + 1 < tsv.size(); i += 2) units.push_back(static_cast<char16_t>(tsv[i] | tsv[i + 1] << 8));
  std::string utf8;
  exchange_internal::UnitFlags flags;
  // The program's own conversion makes the UTF-8 form, so the file differs from the exported one
  // in its encoding alone. The flags are an output the call requires; this test does not look at
  // them.
  exchange_internal::AppendUtf8(utf8, units, true, false, flags);
  for (const std::string& saved : {utf8, "\xEF\xBB\xBF" + utf8}) {
    // The marked form is three bytes longer than the other, which is enough to tell the two passes
    // apart in a failure message.
    SCOPED_TRACE(saved.size() == utf8.size() ? "no mark" : "marked");
    WriteBytes(File("utf8.tsv"), Bytes(saved.begin(), saved.end()));
    const RunResult run = Run({"import", "utf8.tsv", "source.tlk", "back.tlk"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ErrLines(run), std::vector<std::string>{"strandel: imported 9 of 9 entries into back.tlk"});
    EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File("target.tlk")));
  }
  const std::string latin1 = "id\tsource\ttarget\r\n1\tHello\tGr\xFC\xDF dich\r\n";
  WriteBytes(File("latin1.tsv"), Bytes(latin1.begin(), latin1.end()));
  const RunResult refused = Run({"import", "latin1.tsv", "source.tlk", "refused.tlk"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(ErrLines(refused), std::vector<std::string>{
                                   "strandel: cannot read 'latin1.tsv': line 2, column 11: malformed UTF-8 (a TSV file "
                                   "is read as UTF-16LE when it starts with that byte-order mark, else as UTF-8)"});
  EXPECT_FALSE(FileExists(File("refused.tlk")));
}

// Every count in the commands' messages agrees with its noun: one entry,
// one problem, one fuzzy translation; a sixth warning of a kind is shown
// rather than counted as "1 more".
TEST_F(ExchangeE2e, CountsAgreeWithTheirNouns) {
  WriteBytes(File("one.tlk"), EncodeTalkTable(EntriesOf({{u"1", u"Hello"}})));
  WriteBytes(File("eins.tlk"), EncodeTalkTable(EntriesOf({{u"1", u"Hallo"}})));
  const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  // The flag makes an entry with text in msgstr count as untranslated unless --use-fuzzy is given,
  // which is what puts the 1 fuzzy into the messages expected below.
  const std::string fuzzy = header + "\n#, fuzzy\nmsgctxt \"1\"\nmsgid \"Hello\"\nmsgstr \"Hallo?\"\n";
  WriteBytes(File("fuzzy.po"), Bytes(fuzzy.begin(), fuzzy.end()));
  // Builds a PO file with one good translation of ID 1 and then count entries with IDs from 20 up,
  // which one.tlk lacks. extra(6) ends at ID 25 and extra(7) at ID 26, so the two files lie on
  // either side of the point where warnings begin to be counted instead of shown.
  auto extra = [&](int count) {
    std::string po = header + "\nmsgctxt \"1\"\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n";
    for (int i = 0; i < count; ++i) {
      po += "\nmsgctxt \"" + std::to_string(20 + i) + "\"\nmsgid \"x\"\nmsgstr \"y\"\n";
    }
    return po;
  };
  const std::string six = extra(6), seven = extra(7);
  WriteBytes(File("six.po"), Bytes(six.begin(), six.end()));
  WriteBytes(File("seven.po"), Bytes(seven.begin(), seven.end()));
  // The expected warning holds the placeholder PO in quotes; named() below puts the file's name
  // there. The replacement takes the first PO in the line, so the text before it must not contain
  // those two capitals.
  auto lacks = [](int id) {
    return "strandel: warning: ID " + std::to_string(id) + " of 'PO' is not in the source; it is left out";
  };
  auto named = [&](const std::string& po, std::vector<int> ids) {
    std::vector<std::string> lines;
    for (const int id : ids) {
      std::string line = lacks(id);
      line.replace(line.find("PO"), 2, po);
      lines.push_back(line);
    }
    return lines;
  };
  // Six warnings of a kind all appear, since stopping after five would leave a remainder of one.
  std::vector<std::string> sixLines = named("six.po", {20, 21, 22, 23, 24, 25});
  sixLines.push_back("strandel: imported 1 of 1 entry into six.tlk");
  // With seven, five are shown and the remaining two are counted: IDs 25 and 26 stand behind the
  // "2 more" in the line that follows.
  std::vector<std::string> sevenLines = named("seven.po", {20, 21, 22, 23, 24});
  sevenLines.push_back("strandel: warning: ... and 2 more IDs the source lacks");
  sevenLines.push_back("strandel: imported 1 of 1 entry into seven.tlk");
  // The rows run in order and depend on it: the first writes one.po, which the later import and
  // check rows read. Moving it down would make those rows fail for want of their input.
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err;
  } cases[] = {
      {{"export", "one.tlk", "eins.tlk", "one.po"}, 0, {"strandel: exported 1 entry (1 translated) to one.po"}},
      {{"export", "--split", "1", "source.tlk", "parts.csv"},
       0,
       {"strandel: warning: ID 9: the source cell starts with \"=\"; a spreadsheet runs it as a formula (written as "
        "it is)",
        "strandel: exported 9 entries to parts-1.csv ... parts-9.csv (9 files)"}},
      {{"import", "one.po", "one.tlk", "back.tlk"}, 0, {"strandel: imported 1 of 1 entry into back.tlk"}},
      {{"import", "fuzzy.po", "one.tlk", "back.tlk"},
       0,
       {"strandel: imported 0 of 1 entry into back.tlk; 1 untranslated kept the source text (1 fuzzy; --use-fuzzy "
        "takes it)"}},
      {{"import", "--untranslated=fail", "fuzzy.po", "one.tlk", "back.tlk"},
       1,
       {"strandel: warning: ID 1 is not translated (fuzzy; --use-fuzzy takes it)",
        "strandel: --untranslated=fail: 1 entry is not translated; nothing was written"}},
      {{"check", "--max-length", "3", "one.po"}, 1, {"strandel: 1 problem in 1 of 1 entry"}},
      {{"check", "one.po"}, 0, {"strandel: no problems in 1 entry"}},
      {{"import", "six.po", "one.tlk", "six.tlk"}, 0, sixLines},
      {{"import", "seven.po", "one.tlk", "seven.tlk"}, 0, sevenLines},
  };
  // Status and messages are compared in full, so a row also fails when the program prints a line
  // more than expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(ErrLines(run), c.err);
  }
}

// The independent readers run from a POSIX shell.
#ifndef _WIN32

TEST_F(ExchangeE2e, PoIsAcceptedByGettextAndReadBackUnchanged) {
  // Needs both tools, as msgfmt judges the file and msgcat rewrites it. The test is skipped, not
  // failed, where one is absent.
  if (!Have("msgfmt") || !Have("msgcat")) GTEST_SKIP() << "gettext is not installed";
  const RunResult run = Run({"export", "--source-lang", "en", "--target-lang", "de", "source.tlk", "target.tlk", "out.po"});
  ASSERT_EQ(run.status, 0) << run.err;
  // All nine count as translated, ID 3 with them: its source is empty and so is its translation,
  // which is not the same as having none.
  EXPECT_EQ(run.err, "strandel: exported 9 entries (9 translated) to out.po\n");
  // msgfmt checks the file and its compiled result is thrown away. Its complaints go to a file
  // that is read for the failure message; GoogleTest evaluates the streamed part only when the
  // check fails, by which time the command has run.
  EXPECT_EQ(Shell("msgfmt -c -o /dev/null out.po 2>msgfmt.err"), 0) << BytesText(ReadBytes(File("msgfmt.err")));
  // msgcat parses the file and writes it anew in gettext's own style. Equal text therefore checks
  // escapes, quoting and the way strings are broken into lines, not just that the file parses.
  // --no-wrap keeps msgcat from folding long lines, which would be a difference of layout only.
  ASSERT_EQ(Shell("msgcat --no-wrap out.po -o again.po"), 0);
  EXPECT_EQ(BytesText(ReadBytes(File("again.po"))), BytesText(ReadBytes(File("out.po"))));
  // The template too.
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "out.pot"}).status, 0);
  EXPECT_EQ(Shell("msgfmt -c -o /dev/null out.pot 2>/dev/null"), 0);
  ASSERT_EQ(Shell("msgcat --no-wrap out.pot -o again.pot"), 0);
  EXPECT_EQ(BytesText(ReadBytes(File("again.pot"))), BytesText(ReadBytes(File("out.pot"))));
}

// A TSV file as another program writes it: Python's csv module, tabs
// between cells, UTF-8 without a byte-order mark, its own quoting.
TEST_F(ExchangeE2e, TsvWrittenAsUtf8ByPythonIsImported) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "target.tlk", "out.csv"}).status, 0);
  // The script converts the exported CSV instead of spelling out the strings again. utf-8-sig
  // drops the byte-order mark at the start of the CSV, which would otherwise become part of the
  // first header cell, and newline='' keeps Python from changing the CR LF inside the cells of ID
  // 5.
  const std::string script =
      "import csv\n"
      "rows=list(csv.reader(open('out.csv',encoding='utf-8-sig',newline='')))\n"
      "w=csv.writer(open('py.tsv','w',encoding='utf-8',newline=''),delimiter='\\t',lineterminator='\\r\\n')\n"
      "w.writerows(rows)\n";
  WriteBytes(File("tsv.py"), Bytes(script.begin(), script.end()));
  ASSERT_EQ(Shell("python3 tsv.py"), 0);
  const RunResult run = Run({"import", "py.tsv", "source.tlk", "back.tlk"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ErrLines(run), std::vector<std::string>{"strandel: imported 9 of 9 entries into back.tlk"});
  // Python decides by its own rules which cells to quote, so equal bytes here show that the import
  // does not lean on the quoting the export happens to use.
  EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File("target.tlk")));
}

TEST_F(ExchangeE2e, TranslateToolkitKeepsEveryId) {
  if (!Have("po2csv") || !Have("python3")) GTEST_SKIP() << "translate-toolkit is not installed";
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "target.tlk", "out.po"}).status, 0);
  // The tool's own output is discarded; what counts is its exit status and the CSV file, whose
  // first column the script below reads.
  ASSERT_EQ(Shell("po2csv --progress=none out.po tk.csv >/dev/null 2>&1"), 0);
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open('tk.csv',encoding='utf-8',newline='')))\n"
      "print(' '.join(r[0] for r in rows[1:]))\n";
  WriteBytes(File("ids.py"), Bytes(script.begin(), script.end()));
  ASSERT_EQ(Shell("python3 ids.py > ids.txt"), 0);
  // The IDs come back in the table's order, the negative one in its place, and ID 3 is there
  // although both of its strings are empty.
  EXPECT_EQ(BytesText(ReadBytes(File("ids.txt"))), "1 2 3 4 5 -7 8 9 10\n");
  // Through its CSV and back to PO, the IDs survive as references and the
  // import takes every translation; the one string the toolkit changed on
  // the way (its CSV writes a backslash before n as two) is named.
  ASSERT_EQ(Shell("csv2po --progress=none tk.csv tk.po >/dev/null 2>&1"), 0);
  const RunResult imported = Run({"import", "tk.po", "source.tlk", "back.tlk"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // A stale translation is still used, so ID 10 is warned about and yet belongs to the 8 imported.
  // The one counted as untranslated is a different entry.
  EXPECT_EQ(ErrLines(imported),
            (std::vector<std::string>{
                "strandel: warning: ID 10: the exchange file's source text is not the source's; the translation may "
                "be stale",
                "strandel: imported 8 of 9 entries into back.tlk; 1 untranslated kept the source text",
            }));
}

// Python reads each table format back to the very strings of the tables.
TEST_F(ExchangeE2e, PythonReadsCsvTsvAndJsonToTheSameStrings) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  // The ending chooses the format for the first three. The fourth also ends in .json, which stands
  // for the flat form, so it needs the explicit option added in the loop.
  for (const char* name : {"out.csv", "out.tsv", "out.json", "structured.json"}) {
    std::vector<std::string> args = {"export", "-q", "source.tlk", "target.tlk", name};
    // The option goes in right after the command word, so the vector becomes export, --format,
    // json-structured, -q and then the paths.
    if (std::string(name) == "structured.json") args.insert(args.begin() + 1, {"--format", "json-structured"});
    ASSERT_EQ(Run(args).status, 0) << name;
  }
  // The expected strings, spelled out here with Python's escapes.
  const std::string script = R"PY(
import csv, json, sys
source = ['Hello', 'Line one\nline two', '', 'Say "hi", then go', 'tab\there\r\nand CR LF',
          '\x01\x1b controls \x7f', 'Sword \U0001F5E1', '=SUM(A1)', '\\n is not a break']
target = ['Hallo', 'Zeile eins\nZeile zwei', '', 'Sag "hallo", dann geh', 'Tab\thier\r\nund CR LF',
          '\x01\x1b Steuerzeichen \x7f', 'Schwert \U0001F5E1', '=SUMME(A1)', '\\n ist kein Umbruch']
ids = ['1', '2', '3', '4', '5', '-7', '8', '9', '10']
header = ['id', 'source', 'target', 'context', 'notes']
expected = [header] + [[i, s, t, 'translated' if t == '' else '', ''] for i, s, t in zip(ids, source, target)]
raw = open('out.csv', 'rb').read()
assert raw.startswith(b'\xef\xbb\xbfid,source'), raw[:20]
assert raw.count(b'\r\n') == len(ids) + 3, raw.count(b'\r\n')  # the header, the records, the CR LF in entry 5's cells
rows = list(csv.reader(open('out.csv', encoding='utf-8-sig', newline='')))
assert rows == expected, rows
rows = list(csv.reader(open('out.tsv', encoding='utf-16', newline=''), delimiter='\t'))
assert rows == expected, rows
flat = json.load(open('out.json', encoding='utf-8'))
assert list(flat.items()) == list(zip(ids, target)), flat
structured = json.load(open('structured.json', encoding='utf-8'))
assert list(structured) == ids
assert [e['source'] for e in structured.values()] == source
assert [e['target'] for e in structured.values()] == target
print('ok')
)PY";
  // The raw string hands its backslashes to Python untouched, so the escapes are Python's and not
  // C++'s. Among its checks: the CSV must hold 12 CR LF pairs, one for the header, nine for the
  // records and two inside the cells of ID 5. An empty target has "translated" in its context
  // column, which keeps it apart from a missing translation.
  WriteBytes(File("check.py"), Bytes(script.begin(), script.end()));
  // A failed assert in the script gives a nonzero status, and its message lands in check.out with
  // the standard output, so the failure shows the value Python saw.
  EXPECT_EQ(Shell("python3 check.py > check.out 2>&1"), 0) << BytesText(ReadBytes(File("check.out")));
  // The formula cell is named, never rewritten.
  const RunResult csv = Run({"export", "source.tlk", "target.tlk", "again.csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(ErrLines(csv), (std::vector<std::string>{
                               "strandel: warning: ID 9: the source cell starts with \"=\"; a spreadsheet runs it as "
                               "a formula (written as it is)",
                               "strandel: warning: ID 9: the target cell starts with \"=\"; a spreadsheet runs it as "
                               "a formula (written as it is)",
                               "strandel: exported 9 entries (9 translated) to again.csv",
                           }));
}

#endif  // !_WIN32

// The same PO file is imported three times under different options: first with the defaults, then
// with fuzzy translations taken and the rest emptied, then with untranslated entries as a failure.
// The third run must find the output of the second still in place.
TEST_F(ExchangeE2e, ImportNamesEveryMismatch) {
  // Entry 1 translated for another source text, 2 fuzzy, 4 untranslated,
  // 99 not in the source.
  const std::string po =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgctxt \"1\"\nmsgid \"Hello there\"\nmsgstr \"Hallo\"\n\n"
      "#, fuzzy\nmsgctxt \"2\"\nmsgid \"Line one\\nline two\"\nmsgstr \"Zeile\"\n\n"
      "msgctxt \"4\"\nmsgid \"Say \\\"hi\\\", then go\"\nmsgstr \"\"\n\n"
      "msgctxt \"99\"\nmsgid \"gone\"\nmsgstr \"weg\"\n";
  WriteBytes(File("in.po"), Bytes(po.begin(), po.end()));
  const RunResult run = Run({"import", "in.po", "source.tlk", "out.tlk"});
  EXPECT_EQ(run.status, 0) << run.err;
  // One entry counts as imported: ID 1, used in spite of its stale source. The eight others are ID
  // 2, which is fuzzy, ID 4, whose msgstr is empty, and IDs 3, 5, -7, 8, 9 and 10, which have no
  // entry in the file. ID 99 is in neither number, as the counts are of the source's entries.
  EXPECT_EQ(ErrLines(run),
            (std::vector<std::string>{
                "strandel: warning: ID 1: the exchange file's source text is not the source's; the translation may "
                "be stale",
                "strandel: warning: ID 99 of 'in.po' is not in the source; it is left out",
                "strandel: imported 1 of 9 entries into out.tlk; 8 untranslated kept the source text (1 fuzzy; "
                "--use-fuzzy takes it)",
            }));
  RunResult decoded = Run({"-d", "-u", "-q", "out.tlk", "out.txt"});
  ASSERT_EQ(decoded.status, 0);
  // The table is decoded to text to see the strings themselves. Only the start is compared, up to
  // ID 4, where the deviating entries lie. The line break of ID 2 appears as a backslash and an n,
  // as the plain layout writes it, and ID 3 is an empty line followed by the blank line that ends
  // each entry.
  const std::string kept = "{1}\nHallo\n\n{2}\nLine one\\nline two\n\n{3}\n\n\n{4}\nSay \"hi\", then go\n\n";
  EXPECT_EQ(BytesText(ReadBytes(File("out.txt"))).substr(0, kept.size()), kept);

  ASSERT_EQ(Run({"import", "-q", "--use-fuzzy", "--untranslated=empty", "in.po", "source.tlk", "out.tlk"}).status, 0);
  decoded = Run({"-d", "-u", "-q", "out.tlk", "out.txt"});
  // Now ID 2 holds its fuzzy translation, while IDs 4 and 5 are empty instead of keeping the
  // source text. ID 1 is unchanged, since neither option concerns an entry that is translated.
  const std::string emptied = "{1}\nHallo\n\n{2}\nZeile\n\n{3}\n\n\n{4}\n\n\n{5}\n\n\n";
  EXPECT_EQ(BytesText(ReadBytes(File("out.txt"))).substr(0, emptied.size()), emptied);

  // Taken before the failing run, so the comparison at the end shows that an existing output
  // survives it byte for byte.
  const Bytes before = ReadBytes(File("out.tlk"));
  // The option and its value are two arguments here and one with an equals sign above; both forms
  // are accepted. Since --use-fuzzy is not given, ID 2 counts as untranslated again, which makes
  // eight: five are named in the table's order and IDs 8, 9 and 10 are the three counted.
  const RunResult fail = Run({"import", "--untranslated", "fail", "in.po", "source.tlk", "out.tlk"});
  EXPECT_EQ(fail.status, 1);
  EXPECT_EQ(ErrLines(fail),
            (std::vector<std::string>{
                "strandel: warning: ID 1: the exchange file's source text is not the source's; the translation may "
                "be stale",
                "strandel: warning: ID 2 is not translated (fuzzy; --use-fuzzy takes it)",
                "strandel: warning: ID 3 is not translated",
                "strandel: warning: ID 4 is not translated",
                "strandel: warning: ID 5 is not translated",
                "strandel: warning: ID -7 is not translated",
                "strandel: warning: ... and 3 more untranslated IDs",
                "strandel: warning: ID 99 of 'in.po' is not in the source; it is left out",
                "strandel: --untranslated=fail: 8 entries are not translated; nothing was written",
            }));
  EXPECT_EQ(ReadBytes(File("out.tlk")), before);
}

TEST_F(ExchangeE2e, ImportOfRisingIdsFindsEachOneInOneWalk) {
  // IDs rising in the table and in the file, an obsolete entry among them
  // and IDs the table lacks before, between and after its own.
  WriteBytes(File("rising.tlk"), EncodeTalkTable(EntriesOf({{u"2", u"two"}, {u"4", u"four"}, {u"6", u"six"}})));
  const std::string po =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgctxt \"1\"\nmsgid \"one\"\nmsgstr \"eins\"\n\n"
      "msgctxt \"2\"\nmsgid \"two\"\nmsgstr \"zwei\"\n\n"
      "#~ msgctxt \"4\"\n#~ msgid \"four\"\n#~ msgstr \"alt\"\n\n"
      "msgctxt \"5\"\nmsgid \"five\"\nmsgstr \"fuenf\"\n\n"
      "msgctxt \"6\"\nmsgid \"six\"\nmsgstr \"sechs\"\n\n"
      "msgctxt \"7\"\nmsgid \"seven\"\nmsgstr \"sieben\"\n";
  WriteBytes(File("rising.po"), Bytes(po.begin(), po.end()));
  const RunResult run = Run({"import", "rising.po", "rising.tlk", "out.tlk"});
  EXPECT_EQ(run.status, 0);
  // The obsolete entry for ID 4 is passed over: it gives no translation, so "four" stays, and it
  // draws no warning. IDs 1, 5 and 7 are named, and the entries for 2 and 6 that stand after a
  // missing ID are still found.
  EXPECT_EQ(ErrLines(run), (std::vector<std::string>{
                               "strandel: warning: ID 1 of 'rising.po' is not in the source; it is left out",
                               "strandel: warning: ID 5 of 'rising.po' is not in the source; it is left out",
                               "strandel: warning: ID 7 of 'rising.po' is not in the source; it is left out",
                               "strandel: imported 2 of 3 entries into out.tlk; 1 untranslated kept the source text",
                           }));
  ASSERT_EQ(Run({"-d", "-u", "-q", "out.tlk", "out.txt"}).status, 0);
  EXPECT_EQ(BytesText(ReadBytes(File("out.txt"))), "{2}\nzwei\n\n{4}\nfour\n\n{6}\nsechs\n\n");
}

// A table long enough to be decoded in several parts side by side, where
// the recorded source texts are compared as the parts are decoded: each
// part's search for its IDs starts where its last one ended, and a repeated
// string whose first copy an earlier part decoded is compared once every
// part has ended.  The stale entries lie at the parts' ends and starts and
// among the repeats; IDs the source lacks come before the first ID and
// after the last; some IDs have no entry.
TEST_F(ExchangeE2e, ImportComparesEverySourceTextOfATableDecodedInParts) {
  // The size is tied to how the program divides its work. With a smaller table the places in the
  // stale list below would no longer be the ends and starts of parts, and the test would pass
  // without reaching the case it is for.
  constexpr int kCount = 70000;  // four parts of 17,500 records on four threads
  // Widens char by char, which is right for ASCII and nothing else; all texts built here are
  // ASCII.
  auto u16 = [](const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); };
  // Every thousandth entry holds the same string, 70 in all, so the table has a string whose first
  // use is in the first part and whose repeats lie in every later one.
  auto sourceText = [](int i) { return i % 1000 == 0 ? std::string("shared") : "source " + std::to_string(i); };
  // 0 is the first entry and the first "shared"; 17499 and 17500 are the last of the first part
  // and the first of the second; 35000 opens the third part and is a repeat of "shared" as well;
  // 69999 is the very last. The list must stay in rising order, as the expected warnings are built
  // from it.
  const std::vector<int> stale = {0, 17499, 17500, 35000, 69999};
  std::vector<std::pair<std::u16string, std::u16string>> source, expected;
  std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                   "msgctxt \"1\"\nmsgid \"none\"\nmsgstr \"keine\"\n\n";
  for (int i = 0; i < kCount; ++i) {
    // IDs are twice the index, so every odd ID is free for an entry the source lacks. ID 1 stands
    // at the head of the PO file and ID 140001, which is 2 * 70000 + 1, at its end.
    const std::string id = std::to_string(2 * i);
    source.emplace_back(u16(id), u16(sourceText(i)));
    // Leaves out indexes 3, 7003 and so on up to 63003, ten entries, which keep their source text
    // in the expected table. That gives the 69990 imported and 10 untranslated of the summary.
    // None of them is in the stale list, so the two cases do not mix.
    if (i % 7000 == 3) {
      expected.emplace_back(u16(id), u16(sourceText(i)));
      continue;
    }
    const bool isStale = std::find(stale.begin(), stale.end(), i) != stale.end();
    po += "msgctxt \"" + id + "\"\nmsgid \"" + (isStale ? "old " + std::to_string(i) : sourceText(i)) +
          "\"\nmsgstr \"target " + std::to_string(i) + "\"\n\n";
    expected.emplace_back(u16(id), u16("target " + std::to_string(i)));
  }
  po += "msgctxt \"" + std::to_string(2 * kCount + 1) + "\"\nmsgid \"after\"\nmsgstr \"danach\"\n";
  WriteBytes(File("many.tlk"), EncodeTalkTable(EntriesOf(source)));
  WriteBytes(File("many.po"), Bytes(po.begin(), po.end()));

  const RunResult run = Run({"import", "many.po", "many.tlk", "out.tlk"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  // Stale entries are named in the table's order, whichever part was decoded first, and the IDs
  // the source lacks come after all of them, although ID 1 opens the PO file.
  for (const int i : stale) {
    lines.push_back("strandel: warning: ID " + std::to_string(2 * i) +
                    ": the exchange file's source text is not the source's; the translation may be stale");
  }
  lines.push_back("strandel: warning: ID 1 of 'many.po' is not in the source; it is left out");
  lines.push_back("strandel: warning: ID 140001 of 'many.po' is not in the source; it is left out");
  lines.push_back("strandel: imported 69990 of 70000 entries into out.tlk; 10 untranslated kept the source text");
  EXPECT_EQ(ErrLines(run), lines);
  // The whole table is compared, so a translation given to the wrong ID anywhere among the 70,000
  // entries would show, even where no warning was due.
  EXPECT_EQ(ReadBytes(File("out.tlk")), EncodeTalkTable(EntriesOf(expected)));
}

// What the table cannot hold as it is, named by the entries' checks as -c
// names it: a translation holding U+0000, a source ID given twice (a text
// source), the null ID.  A text source's own reading names its ID first,
// with its line.
TEST_F(ExchangeE2e, ImportNamesWhatTheTableCannotHoldAsItIs) {
  struct Case {
    std::string source, json;
    std::vector<std::string> lines;
  };
  // The IDs in the first two sources do not rise: the first repeats 1 and the second runs 5, -1,
  // 4. In the first, both entries with ID 1 take the translation "Eins", so all four count as
  // imported. In the second, -1 has no translation and is the one left with its source text. The
  // JSON files write U+0000 as an escape, since a raw zero byte is not allowed in a JSON string.
  const std::vector<Case> cases = {
      {"{1}\nOne\n\n{2}\nTwo\n\n{1}\nOne again\n\n{3}\nThree\n\n",
       "{\"1\": \"Eins\", \"2\": \"Zw\\u0000ei\", \"3\": \"Drei\"}",
       {"strandel: warning: ID \"1\" (entry 3, line 7): ID 1 was given before, at entry 1",
        "strandel: warning: ID \"1\" (entry 3): ID 1 was given before, at entry 1",
        "strandel: warning: ID \"2\" (entry 2): the string holds U+0000 and comes back cut there",
        "strandel: imported 4 of 4 entries into out.tlk"}},
      {"{5}\nFive\n\n{-1}\nNull\n\n{4}\nFour\n\n", "{\"4\": \"Vier\", \"5\": \"F\\u0000nf\"}",
       {"strandel: warning: ID \"-1\" (entry 2, line 4): becomes the null ID -1, a record that decoding skips",
        "strandel: warning: ID \"-1\" (entry 2): becomes the null ID -1, a record that decoding skips",
        "strandel: warning: ID \"5\" (entry 1): the string holds U+0000 and comes back cut there",
        "strandel: imported 2 of 3 entries into out.tlk; 1 untranslated kept the source text"}},
      // Nothing to name: IDs that rise, no U+0000.
      {"{1}\nOne\n\n{2}\nTwo\n\n", "{\"2\": \"Zwei\"}",
       {"strandel: imported 1 of 2 entries into out.tlk; 1 untranslated kept the source text"}},
  };
  // The same two file names are reused, so each pass overwrites the inputs and the output of the
  // one before.
  for (const Case& c : cases) {
    WriteBytes(File("src.txt"), Bytes(c.source.begin(), c.source.end()));
    WriteBytes(File("de.json"), Bytes(c.json.begin(), c.json.end()));
    const RunResult run = Run({"import", "-u", "de.json", "src.txt", "out.tlk"});
    EXPECT_EQ(run.status, 0) << c.source;
    EXPECT_EQ(ErrLines(run), c.lines) << c.source;
  }
}

// A table long enough for its entries to be looked through for U+0000 in
// parts side by side: the string that holds one is the very last, in the
// last part, and the only one named; a source text of the same length as
// the one recorded but another is stale, one the same is not.  The file
// has fewer entries than, and then as many as, a reader's piece from which
// the recorded source texts are kept as they are instead of as digests.
TEST_F(ExchangeE2e, ImportFindsUPlus0000InTheLastPartAndStaleTextsOfTheSameLength) {
  auto u16 = [](const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); };
  // Both sizes must give the same messages, so the way the source texts are kept for comparison
  // cannot be seen from outside.
  for (const int count : {40000, 70000}) {
    SCOPED_TRACE(count);
    std::vector<std::pair<std::u16string, std::u16string>> source;
    std::string json = "{";
    // Writes one object for each entry with its source and target. The import is given no
    // --format: it tells this form from the flat one by the content, as both are named .json. The
    // zero goes at the end of the last target as an escape.
    for (int i = 0; i < count; ++i) {
      const std::string id = std::to_string(i);
      source.emplace_back(u16(id), u16("source " + id));
      // Entry 20000's recorded source has one letter other.
      json += std::string(i == 0 ? "" : ",\n") + "\"" + id + "\": {\"source\": \"" +
              (i == 20000 ? "sourcE " : "source ") + id + "\", \"target\": \"target " + id +
              (i == count - 1 ? "\\u0000" : "") + "\"}";
    }
    json += "}";
    WriteBytes(File("long.tlk"), EncodeTalkTable(EntriesOf(source)));
    WriteBytes(File("long.json"), Bytes(json.begin(), json.end()));
    const RunResult run = Run({"import", "long.json", "long.tlk", "out.tlk"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The last entry's ID is one less than its number, because IDs count from 0 here and entries
    // from 1: ID 39999 is entry 40000. The stale text differs in the case of a single letter,
    // which a comparison of lengths would miss.
    const std::string last = std::to_string(count - 1), entries = std::to_string(count);
    EXPECT_EQ(ErrLines(run),
              (std::vector<std::string>{
                  "strandel: warning: ID 20000: the exchange file's source text is not the source's; the "
                  "translation may be stale",
                  "strandel: warning: ID \"" + last + "\" (entry " + entries +
                      "): the string holds U+0000 and comes back cut there",
                  "strandel: imported " + entries + " of " + entries + " entries into out.tlk",
              }));
  }
}

TEST_F(ExchangeE2e, ImportTakesTheFirstEntryOfAnIdThatComesAgain) {
  // A JSON object may repeat a key, and many readers keep the last value. Here the first is kept,
  // "erste", and the repeat is named, so the count is 2 of the source's 9 and not 3.
  const std::string json = "{\"1\": \"erste\", \"2\": \"zwei\", \"1\": \"zweite\"}";
  WriteBytes(File("twice.json"), Bytes(json.begin(), json.end()));
  const RunResult run = Run({"import", "twice.json", "source.tlk", "out.tlk"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ErrLines(run), (std::vector<std::string>{
                               "strandel: warning: ID 1 comes again in 'twice.json'; only its first entry is used",
                               "strandel: imported 2 of 9 entries into out.tlk; 7 untranslated kept the source text",
                           }));
  ASSERT_EQ(Run({"-d", "-u", "-q", "out.tlk", "out.txt"}).status, 0);
  // The first 19 characters reach to the end of the second string: 4 for {1} and its line break, 7
  // for "erste" and the two breaks after it, 4 for {2} and its break, 4 for "zwei".
  EXPECT_EQ(BytesText(ReadBytes(File("out.txt"))).substr(0, 19), "{1}\nerste\n\n{2}\nzwei");
}

TEST_F(ExchangeE2e, ImportWritesTheTextDecodingWouldWrite) {
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "target.tlk", "out.json"}).status, 0);
  // The first element is written with its type because the type of the list is deduced from it;
  // the bare brace lists after it could not supply one. An empty vector stands for the plain
  // layout.
  for (const std::vector<std::string>& layout :
       {std::vector<std::string>{}, {"-t"}, {"-x", "-u"}, {"-x", "-e", "-u"}}) {
    // The layout options are put in front of the paths in both commands, so the import to text and
    // the decoding of target.tlk run with the same layout and their files can be compared byte for
    // byte.
    std::vector<std::string> import = {"import", "-q", "-d", "out.json", "source.tlk", "imported.txt"};
    import.insert(import.begin() + 2, layout.begin(), layout.end());
    const RunResult run = Run(import);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> decode = {"-d", "-q", "target.tlk", "decoded.txt"};
    decode.insert(decode.begin() + 1, layout.begin(), layout.end());
    const RunResult decoded = Run(decode);
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(ReadBytes(File("imported.txt")), ReadBytes(File("decoded.txt")));
    // The same warnings about strings the layout cannot give back.
    EXPECT_EQ(run.err, decoded.err);
  }
  // The plain layout writes a line break as a backslash and an n, the very characters ID 10 holds
  // as text, so reading the file back would turn them into a break. Being the ninth entry, ID 10
  // is record 9.
  const RunResult plain = Run({"import", "-d", "out.json", "source.tlk", "plain.txt"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(ErrLines(plain), (std::vector<std::string>{
                                 "strandel: warning: ID 10 (record 9): the plain layout cannot give this string back "
                                 "(it holds a backslash before n or r); use -t or -x",
                                 "strandel: imported 9 of 9 entries into plain.txt",
                             }));
  // --strict treats that warning as it does in export: status 1 and no file.
  const RunResult strict = Run({"import", "-d", "--strict", "out.json", "source.tlk", "strict.txt"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_FALSE(FileExists(File("strict.txt")));
  // A table is not replaced by a text without -f.
  const RunResult guarded = Run({"import", "-d", "out.json", "source.tlk", "target.tlk"});
  EXPECT_EQ(guarded.status, 2);
  // Only the first line is compared, as the refusal may be followed by the hint about --help. The
  // status is 2, the one for errors, not the 1 of a --strict run.
  EXPECT_EQ(ErrLines(guarded)[0], "strandel: ERROR: Output file is a TLK file; -f replaces it. target.tlk");
}

TEST_F(ExchangeE2e, SourcesMayBeTextsInAnyLayout) {
  // The target as a UTF-8 text in the nesting layout; the source in the plain layout.
  const std::string text = "{1}\n{Hallo}\n\n{2}\n{Zeile}\n\n";
  WriteBytes(File("target.txt"), Bytes(text.begin(), text.end()));
  WriteBytes(File("source.txt"), TextFile(u"{1}\r\nHello\r\n\r\n{2}\r\nWorld\r\n\r\n"));
  // -t and -u describe target.txt. source.tlk is given beside it and is recognised as a table, so
  // the options for texts do not get in its way. The braces around the strings belong to the
  // nesting layout and do not appear in the JSON.
  const RunResult run = Run({"export", "-t", "-u", "-q", "source.tlk", "target.txt", "out.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Just the two IDs of the target are written: the flat form has no place for an entry without a
  // translation, so the other seven of the source are absent.
  EXPECT_EQ(BytesText(ReadBytes(File("out.json"))), "{\n  \"1\": \"Hallo\",\n  \"2\": \"Zeile\"\n}\n");
  // Neither -t nor -u is given, so the text is read in the default layout and encoding. The CR LF
  // after each string is part of the layout and not of the string.
  const RunResult plain = Run({"export", "-q", "source.txt", "plain.json"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(BytesText(ReadBytes(File("plain.json"))), "{\n  \"1\": \"Hello\",\n  \"2\": \"World\"\n}\n");
}

TEST_F(ExchangeE2e, SplitWritesPartsWithTheirHeaders) {
  const RunResult run = Run({"export", "--split", "4", "source.tlk", "target.tlk", "part.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Nine rows at four to a file make 4, 4 and 1, hence three parts. The header is not counted as a
  // row.
  EXPECT_EQ(ErrLines(run).back(), "strandel: exported 9 entries (9 translated) to part-1.csv ... part-3.csv (3 files)");
  // The name given is a pattern for the parts, not a file that is written itself.
  EXPECT_FALSE(FileExists(File("part.csv")));
  for (const char* name : {"part-1.csv", "part-2.csv", "part-3.csv"}) {
    const std::string header = "\xEF\xBB\xBFid,source,target,context,notes\r\n";
    // Each part has to begin with the byte-order mark and the header, since each is opened and
    // imported as a file of its own.
    EXPECT_EQ(BytesText(ReadBytes(File(name))).substr(0, header.size()), header) << name;
  }
  EXPECT_EQ(BytesText(ReadBytes(File("part-3.csv"))),
            "\xEF\xBB\xBFid,source,target,context,notes\r\n10,\\n is not a break,\\n ist kein Umbruch,,\r\n");
  // The parts are imported together.
  const RunResult imported = Run({"import", "-q", "part-1.csv", "part-2.csv", "part-3.csv", "source.tlk", "back.tlk"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The parts come before the source on the command line, with the last two paths being the source
  // and the output. Together they give the complete table back, so no row is lost or doubled where
  // one part ends and the next begins.
  EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File("target.tlk")));
}

// A shorter export under the name of a longer one removes the parts the
// longer one wrote beyond it, so that the parts on the disk are this
// export's; a file of a part's name that is not a part is left and named.
TEST_F(ExchangeE2e, SplitRemovesThePartsOfALongerExportBefore) {
  const std::string formula =
      "strandel: warning: ID 9: the source cell starts with \"=\"; a spreadsheet runs it as a formula (written as it "
      "is)";
  const std::string formulaTarget =
      "strandel: warning: ID 9: the target cell starts with \"=\"; a spreadsheet runs it as a formula (written as it "
      "is)";
  // Two rows to a file make five parts of the nine entries. part-5.csv is checked first because
  // the cases below would prove nothing if there were no longer export to clean up after.
  ASSERT_EQ(Run({"export", "-q", "--split", "2", "source.tlk", "target.tlk", "part.csv"}).status, 0);
  ASSERT_TRUE(FileExists(File("part-5.csv")));
  WriteBytes(File("note.csv"), AsciiBytes("not a part\n"));
  // The rows build on each other: five CSV parts become three and then one, and the TSV parts go
  // from two to one. A row added in between has to allow for the parts that are left at that
  // point.
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err;
    std::vector<std::string> present, gone;
  } cases[] = {
      // 5 parts, then 3: the fourth and fifth go.
      {{"export", "--split", "4", "source.tlk", "target.tlk", "part.csv"},
       0,
       {formula, formulaTarget, "strandel: exported 9 entries (9 translated) to part-1.csv ... part-3.csv (3 files)",
        "strandel: removed part-4.csv ... part-5.csv, 2 parts of a longer export before"},
       {"part-3.csv"},
       {"part-4.csv", "part-5.csv"}},
      // One part left: the second and third go.
      {{"export", "-q", "--split", "9", "source.tlk", "target.tlk", "part.csv"},
       0,
       {formula, formulaTarget},
       {"part-1.csv"},
       {"part-2.csv", "part-3.csv"}},
      // TSV parts are known by their own header.
      {{"export", "-q", "--split", "5", "source.tlk", "part.tsv"}, 0, {formula}, {"part-2.tsv"}, {}},
      {{"export", "--split", "9", "source.tlk", "part.tsv"},
       0,
       {formula, "strandel: exported 9 entries to part-1.tsv", "strandel: removed part-2.tsv, a part of a longer "
                                                              "export before"},
       {"part-1.tsv"},
       {"part-2.tsv"}},
  };
  // The rows with -q still expect the formula warnings: -q drops the summary and the line about
  // removed parts, not the warnings. The TSV rows have one such warning, as they export the source
  // alone and have no target cell.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1] + " " + c.args[c.args.size() - 4]);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(ErrLines(run), c.err);
    for (const std::string& name : c.present) EXPECT_TRUE(FileExists(File(name))) << name;
    for (const std::string& name : c.gone) EXPECT_FALSE(FileExists(File(name))) << name;
  }
  // A file of the next part's name that does not start as a part is the
  // user's: it stays, with the parts after it, and is named; --strict
  // refuses it and writes nothing.
  ASSERT_EQ(Run({"export", "-q", "--split", "2", "source.tlk", "target.tlk", "part.csv"}).status, 0);
  // The header uses a semicolon and other columns, so the file has the name of a fourth part but
  // not the start of one. It takes the place of the real part-4.csv just written.
  const Bytes own = AsciiBytes("id;source\r\n1;mine\r\n");
  WriteBytes(File("part-4.csv"), own);
  // At this point part-2.csv holds two rows. A run that wrote its parts before it failed would put
  // four rows there, so equal bytes show that --strict stopped before the first write.
  const Bytes second = ReadBytes(File("part-2.csv"));
  const RunResult strict = Run({"export", "--strict", "--split", "4", "source.tlk", "target.tlk", "part.csv"});
  EXPECT_EQ(strict.status, 1);
  const std::string left = "strandel: warning: part-4.csv is named as a part of this export but does not start as one; "
                           "it is left as it is, and so is any part after it";
  EXPECT_EQ(ErrLines(strict), (std::vector<std::string>{
                                  formula, formulaTarget, left,
                                  "strandel: --strict: the warnings above fail the run; nothing was written"}));
  EXPECT_EQ(ReadBytes(File("part-2.csv")), second);
  // The three new parts are written and the foreign file is left with a warning, at status 0.
  // part-5.csv is a real part of the longer export, yet it stays too, because the search for old
  // parts ends at the first file that is not one.
  const RunResult run = Run({"export", "-q", "--split", "4", "source.tlk", "target.tlk", "part.csv"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ErrLines(run), (std::vector<std::string>{formula, formulaTarget, left}));
  EXPECT_EQ(ReadBytes(File("part-4.csv")), own);
  EXPECT_TRUE(FileExists(File("part-5.csv")));
}

#ifndef _WIN32
// A stale part that cannot be removed (a folder the user may not change,
// the parts in it writable) fails the run with the reason, after the new
// parts are written and those removed before it are named.
TEST_F(ExchangeE2e, AStalePartThatCannotBeRemovedFailsTheRun) {
  // The program may run as another user below, who has to be able to enter the folder; a temporary
  // folder is often open to its owner alone.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(File("locked").c_str(), 0755), 0);
  ASSERT_EQ(Run({"export", "-q", "--split", "2", "source.tlk", "target.tlk", "locked/part.csv"}).status, 0);
  // The files must be writable by anyone so that the new parts 1 to 3 can be written over them.
  // Otherwise the run would fail at the writing and never reach the removal.
  for (int part = 1; part <= 5; ++part) {
    ASSERT_EQ(::chmod(File("locked/part-" + std::to_string(part) + ".csv").c_str(), 0666), 0);
  }
  // On POSIX systems, removing a file needs write permission on its folder, not on the file. With
  // 0555 existing files can still be written in place, but none can be added or removed.
  ASSERT_EQ(::chmod(File("locked").c_str(), 0555), 0);
  RunOptions options;
  options.cwd = dir_.path();
  options.asNobody = ::geteuid() == 0;  // permissions do not hold for root
  const RunResult run = RunStrandelWith({"export", "--split", "4", "source.tlk", "target.tlk", "locked/part.csv"}, options);
  // Permissions are put back before the results are looked at, since a failed ASSERT leaves the
  // test at once and the folder would stay in a state in which its files cannot be removed.
  ASSERT_EQ(::chmod(File("locked").c_str(), 0755), 0);
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> lines = ErrLines(run);
  // Four lines: the two formula warnings, the summary of the export and the reason for the
  // failure. No line tells of removed parts, as the very first removal failed.
  ASSERT_EQ(lines.size(), 4u) << run.err;
  EXPECT_EQ(lines[2], "strandel: exported 9 entries (9 translated) to locked/part-1.csv ... locked/part-3.csv (3 files)");
  EXPECT_EQ(lines[3], "strandel: cannot remove 'locked/part-4.csv', a part of a longer export before: Permission denied");
  EXPECT_EQ(BytesText(ReadBytes(File("locked/part-3.csv"))),
            "\xEF\xBB\xBFid,source,target,context,notes\r\n10,\\n is not a break,\\n ist kein Umbruch,,\r\n");
  // Both old parts remain: the run stops at the first one it cannot remove and does not go on to
  // the next.
  EXPECT_TRUE(FileExists(File("locked/part-4.csv")));
  EXPECT_TRUE(FileExists(File("locked/part-5.csv")));
}
#endif

TEST_F(ExchangeE2e, LeavingOutEntries) {
  // A target with ID 1 alone makes that entry translated and the other eight untranslated, so the
  // two options about translations divide the table between them. ID 3, with its empty source, is
  // what --skip-empty leaves out.
  WriteBytes(File("half.tlk"), EncodeTalkTable(EntriesOf({{u"1", u"Hallo"}})));
  const struct {
    std::vector<std::string> options;
    std::string ids;
  } cases[] = {
      {{}, "1 2 3 4 5 -7 8 9 10"},
      {{"--skip-empty"}, "1 2 4 5 -7 8 9 10"},
      {{"--skip-translated"}, "2 3 4 5 -7 8 9 10"},
      {{"--skip-untranslated"}, "1"},
  };
  for (const auto& c : cases) {
    // The structured form is used because it also lists entries without a translation; the flat
    // form would drop them by itself. The name ends in .txt, so the format has to be named.
    std::vector<std::string> args = {"export", "-q", "--format", "json-structured"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"source.tlk", "half.tlk", "out.txt"});
    ASSERT_EQ(Run(args).status, 0);
    const std::string json = BytesText(ReadBytes(File("out.txt")));
    std::string ids;
    // Finds the keys of the outer object by their indentation: a line break, exactly two spaces
    // and a quote. Inner keys are indented further, and line breaks within strings are escaped, so
    // neither can match. The pattern is four characters long: for -7 the key starts at at + 4, its
    // closing quote is at at + 6, and the length is end - at - 4 = 2.
    for (std::size_t at = json.find("\n  \""); at != std::string::npos; at = json.find("\n  \"", at + 1)) {
      const std::size_t end = json.find('"', at + 4);
      ids += (ids.empty() ? "" : " ") + json.substr(at + 4, end - at - 4);
    }
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(ExchangeE2e, Stats) {
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "out.pot"}).status, 0);
  WriteBytes(File("half.tlk"), EncodeTalkTable(EntriesOf({{u"1", u"Hallo"}, {u"2", u"Zeile"}})));
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "half.tlk", "half.po"}).status, 0);
  const RunResult run = Run({"stats", "source.tlk", "half.po"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Words are what stands between white space, so the controls around "controls" and the sword
  // sign count, giving 1+4+0+4+5+3+2+1+5 = 25. Characters are code points: 5+17+0+17+19+13+7+8+17
  // = 103, the sword being one and not two units. The PO file is measured by its source texts and
  // so has the same numbers. The shares of the total are of its 9 entries, 2/9 and 7/9, not of all
  // 18.
  EXPECT_EQ(run.out,
            "source.tlk: 9 entries, 25 words, 103 characters\n"
            "half.po: 9 entries, 25 words, 103 characters; 2 translated (22.2%), 0 fuzzy (0.0%), 7 untranslated "
            "(77.8%)\n"
            "total: 18 entries, 50 words, 206 characters; 2 translated (22.2%), 0 fuzzy (0.0%), 7 untranslated "
            "(77.8%)\n");
  EXPECT_EQ(run.err, "");
  const RunResult json = Run({"stats", "--format", "json", "half.po"});
  EXPECT_EQ(json.out,
            "{\"files\": [{\"file\": \"half.po\", \"entries\": 9, \"words\": 25, \"characters\": 103, \"translated\": 2, "
            "\"fuzzy\": 0, \"untranslated\": 7}], \"total\": {\"entries\": 9, \"words\": 25, \"characters\": 103, "
            "\"translated\": 2, \"fuzzy\": 0, \"untranslated\": 7}}\n");
}

TEST_F(ExchangeE2e, StatsSharesAreOfTheExchangeFilesEntriesOnly) {
  // A flat JSON file has strings but no translated count: its strings are in
  // the total's entries, and in none of its shares, which add up to 100 %.
  WriteBytes(File("half.tlk"), EncodeTalkTable(EntriesOf({{u"1", u"Hallo"}, {u"2", u"Zeile"}})));
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "half.tlk", "half.po"}).status, 0);
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "half.tlk", "half.json"}).status, 0);
  const RunResult run = Run({"stats", "half.po", "half.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // half.json is measured by the strings it holds, "Hallo" and "Zeile", hence 2 words and 10
  // characters. They raise the total to 11 entries, 27 words and 113 characters, while 2
  // translated stays 22.2% because it is still divided by the 9 entries of half.po.
  EXPECT_EQ(run.out,
            "half.po: 9 entries, 25 words, 103 characters; 2 translated (22.2%), 0 fuzzy (0.0%), 7 untranslated "
            "(77.8%)\n"
            "half.json: 2 entries, 2 words, 10 characters\n"
            "total: 11 entries, 27 words, 113 characters; 2 translated (22.2%), 0 fuzzy (0.0%), 7 untranslated "
            "(77.8%)\n");
  const RunResult json = Run({"stats", "--format", "json", "half.po", "half.json"});
  EXPECT_EQ(json.status, 0) << json.err;
  // Looks for the total alone; the objects for the single files before it are not compared here.
  EXPECT_NE(json.out.find("\"total\": {\"entries\": 11, \"words\": 27, \"characters\": 113, \"translated\": 2, "
                          "\"fuzzy\": 0, \"untranslated\": 7}}"),
            std::string::npos)
      << json.out;
}

#ifndef _WIN32
TEST_F(ExchangeE2e, StatsFailsWhenItsOutputCannotBeWritten) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stats", "source.tlk"}, std::vector<std::string>{"stats", "--format", "json", "source.tlk"}}) {
    RunOptions options;
    options.cwd = dir_.path();
    // Writing to /dev/full fails as on a full disk. Buffered output may report this no earlier
    // than when it is flushed, so the program has to check the stream at its end to reach status
    // 2; otherwise lost statistics would look like a success.
    options.stdoutFile = "/dev/full";
    const RunResult run = RunStrandelWith(args, options);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_EQ(run.err, "strandel: cannot write to standard output\n");
  }
}
#endif

TEST_F(ExchangeE2e, AStructuredEntryWithoutASourceRecordsNoneThatCouldBeStale) {
  // A platform's file of translations by ID, with the source of one entry
  // only: that one is compared with the source, the others are not.
  const std::string json = "{\"1\": {\"target\": \"Hallo\"}, \"2\": {\"source\": \"Old line\", \"target\": \"Zeile\"}}\n";
  // An entry without a source has to be treated as "nothing recorded". Taken as an empty source
  // instead, it would differ from "Hello" and ID 1 would be called stale.
  WriteBytes(File("de.json"), Bytes(json.begin(), json.end()));
  const RunResult run = Run({"import", "de.json", "source.tlk", "out.tlk"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ErrLines(run),
            (std::vector<std::string>{"strandel: warning: ID 2: the exchange file's source text is not the source's; the "
                                      "translation may be stale",
                                      "strandel: imported 2 of 9 entries into out.tlk; 7 untranslated kept the source "
                                      "text"}));
  // The update draws the same line: ID 1 is kept, ID 2 becomes fuzzy because its recorded source
  // differs, and the seven IDs the file lacks are new, which makes nine.
  const RunResult update = Run({"update", "de.json", "source.tlk", "up.json"});
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "strandel: 1 kept, 1 fuzzy, 7 new, 0 untranslated, 0 obsolete\n");
}

#ifndef _WIN32
TEST_F(ExchangeE2e, RunningOutOfMemoryEndsACommandWithStatusTwo) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
  // 4,000 records of one 50,000-character string: a table of about 100 KB
  // whose strings take 400 MB decoded, in 128 MB of address space.
  const std::u16string text(50000, u'a');
  // All IDs are made before the first one is borrowed. The entry list keeps views of them, and a
  // vector that grows moves its strings, whose short texts lie inside the string objects, so views
  // taken while it was growing would point to freed memory. Borrowing the long text also keeps
  // this process from holding 4,000 copies of it.
  std::vector<std::u16string> ids;
  for (int i = 0; i < 4000; ++i) {
    const std::string digits = std::to_string(i);
    ids.emplace_back(digits.begin(), digits.end());
  }
  EntryList entries;
  for (const std::u16string& id : ids) entries.AddBorrowed(id, text);
  WriteBytes(File("huge.tlk"), EncodeTalkTable(entries));
  // An output that exists already, which -f allows the export to replace. Its three bytes are
  // compared at the end to show that running out of memory did not cost the user the old file.
  WriteBytes(File("kept.json"), Bytes{'{', '}', '\n'});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "-f", "huge.tlk", "kept.json"},
                                               std::vector<std::string>{"stats", "huge.tlk"}}) {
    RunOptions options;
    options.cwd = dir_.path();
    // The limit is 134,217,728 bytes: enough for the program to start and read the small table,
    // and far below the 400 MB of the decoded strings.
    options.addressSpaceLimit = 128ll << 20;
    const RunResult run = RunStrandelWith(args, options);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_EQ(run.err, "strandel: out of memory: the input is too large for the memory at hand; nothing was written\n")
        << args[0];
  }
  EXPECT_EQ(ReadBytes(File("kept.json")), (Bytes{'{', '}', '\n'}));
}
#endif

TEST_F(ExchangeE2e, ErrorsAreNamedWithStatusTwo) {
  const std::string bad = "msgid \"\"\nmsgstr \"\"\n\nmsgctxt \"1\"\nmsgid \"abc\n";
  WriteBytes(File("bad.po"), Bytes(bad.begin(), bad.end()));
  const std::string latin1 =
      "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\nmsgctxt \"1\"\nmsgid \"a\"\n"
      "msgstr \"\xE4\"\n";
  WriteBytes(File("latin1.po"), Bytes(latin1.begin(), latin1.end()));
  // An obsolete entry is held to the same form as others. The place given is where the entry
  // starts, column 4 after the "#~" and a space, since the missing msgstr has no place of its own.
  const std::string noStr = "msgid \"\"\nmsgstr \"\"\n\n#~ msgctxt \"1\"\n#~ msgid \"a\"\n";
  WriteBytes(File("nostr.po"), Bytes(noStr.begin(), noStr.end()));
  // The two leading spaces are there for the column: the entry starts at column 3, so the position
  // is that of the keyword and not of the line.
  const std::string noId = "msgid \"\"\nmsgstr \"\"\n\n  msgid \"a\"\n  msgstr \"b\"\n";
  WriteBytes(File("noid.po"), Bytes(noId.begin(), noId.end()));
  WriteBytes(File("existing.tlk"), ReadBytes(File("target.tlk")));
  // Two kinds of error share status 2. A wrong command line is answered with the hint about
  // --help, while a file that cannot be read is named with its place and no hint. Many rows use
  // paths such as "a" and "b" that do not exist, so they also show that the arguments are judged
  // before a file is opened.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> err;
  } cases[] = {
      {{"export", "source.tlk"}, {"strandel: export: export needs SOURCE [TARGET] OUTPUT", "strandel: see strandel --help"}},
      {{"export", "a", "b", "c", "d"}, {"strandel: export: too many paths: d", "strandel: see strandel --help"}},
      {{"export", "--bogus", "a", "b"}, {"strandel: export: wrong option --bogus", "strandel: see strandel --help"}},
      {{"export", "--format", "doc", "a", "b"},
       {"strandel: export: --format doc: not a format (po, pot, xliff, xliff2, csv, tsv, json, json-structured)",
        "strandel: see strandel --help"}},
      {{"export", "--target-lang", "de_DE", "a", "b"},
       {"strandel: export: --target-lang de_DE: not a BCP 47 language tag (such as en, fr or pt-BR)",
        "strandel: see strandel --help"}},
      {{"export", "--split", "0", "a", "b.csv"},
       {"strandel: export: --split 0: the number of rows per file must be a whole number from 1",
        "strandel: see strandel --help"}},
      {{"export", "--split", "10", "source.tlk", "b.po"},
       {"strandel: export: --split is for csv and tsv, the formats spreadsheets open", "strandel: see strandel --help"}},
      {{"import", "--untranslated=maybe", "a", "b", "c"},
       {"strandel: import: --untranslated=maybe: choose from source, empty or fail", "strandel: see strandel --help"}},
      {{"import", "x.po", "source.tlk"}, {"strandel: import: import needs EXCHANGE SOURCE OUTPUT", "strandel: see strandel --help"}},
      {{"stats"}, {"strandel: stats: stats needs at least one FILE", "strandel: see strandel --help"}},
      {{"export", "source.tlk", "out.doc"},
       {"strandel: out.doc: the format is not known from the name; end it in .po, .pot, .xlf, .xliff, .csv, .tsv or "
        ".json, or give --format NAME",
        "strandel: see strandel --help"}},
      {{"export", "source.tlk", "--format", "po", "existing.tlk"},
       {"strandel: ERROR: Output file is a TLK file; -f replaces it. existing.tlk", "strandel: see strandel --help"}},
      {{"export", "missing.tlk", "out.po"}, {"strandel: cannot read 'missing.tlk': No such file or directory"}},
      {{"import", "bad.po", "source.tlk", "out.tlk"},
       {"strandel: cannot read 'bad.po': line 5, column 7: unterminated string"}},
      {{"import", "latin1.po", "source.tlk", "out.tlk"},
       {"strandel: cannot read 'latin1.po': line 3, column 28: the header names the charset ISO-8859-1; only UTF-8 "
        "is read"}},
      {{"import", "nostr.po", "source.tlk", "out.tlk"},
       {"strandel: cannot read 'nostr.po': line 4, column 4: an entry without msgstr"}},
      {{"stats", "noid.po"},
       {"strandel: cannot read 'noid.po': line 4, column 3: an entry without msgctxt or a \"#:\" reference naming its "
        "ID"}},
      {{"import", "--format", "json", "bad.po", "source.tlk", "out.tlk"},
       {"strandel: cannot read 'bad.po': line 1, column 1: the file does not start with an object"}},
      {{"export", "bad.po", "out.json"},
       {"strandel: export: bad.po is an exchange file; a talk table or a text is read here (strandel update EXCHANGE "
        "SOURCE OUTPUT writes an exchange file in another format)",
        "strandel: see strandel --help"}},
      {{"export", "source.tlk", "bad.po", "out.json"},
       {"strandel: export: bad.po is an exchange file; a talk table or a text is read here (strandel update EXCHANGE "
        "SOURCE OUTPUT writes an exchange file in another format)",
        "strandel: see strandel --help"}},
      {{"import", "bad.po", "bad.po", "out.tlk"},
       {"strandel: import: bad.po is an exchange file; a talk table or a text is read here (strandel update EXCHANGE "
        "SOURCE OUTPUT writes an exchange file in another format)",
        "strandel: see strandel --help"}},
  };
  for (const auto& c : cases) {
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 2) << c.args[1];
    EXPECT_EQ(run.out, "") << c.args[1];
    EXPECT_EQ(ErrLines(run), c.err) << c.args[1];
  }
  // The rows that name out.tlk must all have failed before creating it, and the row without -f
  // must have left existing.tlk as it was. Since the rows share these names, one check after the
  // loop covers them.
  EXPECT_FALSE(FileExists(File("out.tlk")));
  EXPECT_EQ(ReadBytes(File("existing.tlk")), ReadBytes(File("target.tlk")));
  // -f replaces it.
  EXPECT_EQ(Run({"export", "-f", "-q", "source.tlk", "--format", "po", "existing.tlk"}).status, 0);
}

TEST_F(ExchangeE2e, AFileNamedLikeACommandWordIsGivenWithItsFolder) {
  WriteBytes(File("export"), ReadBytes(File("source.tlk")));
  // The path with its folder is not taken as the command word, so this is a plain decoding of a
  // table that happens to be called export. The options follow the paths here, which is accepted
  // too, and "Complete." is printed in spite of -q.
  const RunResult run = Run({"./export", "export.txt", "-d", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Complete.\n");
  EXPECT_TRUE(FileExists(File("export.txt")));
}

}  // namespace
}  // namespace strandel::test

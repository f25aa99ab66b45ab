// Warnings end to end: each mistake that used to lose data without a word
// now names the entry on standard error, while standard output, the bytes
// written and the exit status stay as they were; --strict turns any warning
// into -7 with nothing written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

struct Entry {
  std::u16string id;
  std::u16string text;
};

std::u16string NestingText(const std::vector<Entry>& entries) {
  std::u16string out;
  for (const Entry& e : entries) out += u"{" + e.id + u"}\r\n{" + e.text + u"}\r\n\r\n";
  return out;
}

std::u16string XmlText(const std::vector<Entry>& entries) {
  std::u16string out = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n";
  for (const Entry& e : entries) {
    out += u"    <tlkElement>\r\n        <tlkID>" + e.id + u"</tlkID>\r\n        <tlkString>" + e.text +
           u"</tlkString>\r\n    </tlkElement>\r\n";
  }
  return out + u"</tlkList>\r\n";
}

std::u16string PlainText(const std::vector<Entry>& entries) {
  std::u16string out;
  for (const Entry& e : entries) out += u"{" + e.id + u"}\r\n" + e.text + u"\r\n\r\n";
  return out;
}

// The lines of standard error, each without its line feed.
std::vector<std::string> ErrLines(const RunResult& run) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < run.err.size()) {
    const std::size_t end = run.err.find('\n', start);
    lines.push_back(run.err.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string Last(const RunResult& run) { return run.lines.empty() ? "" : run.lines.back(); }

class Warnings : public ::testing::Test {
 protected:
  // A talk table compiled from `entries` written in the layout of `layout`
  // ("-x" or "-t").
  std::string Table(const std::string& name, const std::vector<Entry>& entries, const std::string& layout = "-x") {
    const std::string text = dir.File(name + ".txt");
    WriteBytes(text, TextFile(layout == "-x" ? XmlText(entries) : NestingText(entries)));
    const std::string table = dir.File(name + ".tlk");
    const RunResult run = RunStrandel({"-c", layout, text, table});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    return table;
  }

  // Runs `args` + input + output twice, without and with --strict, and
  // checks the run with warnings against `clean` (a run of the same shape
  // without them): the same standard output and status, the warnings on
  // standard error; under --strict, -7, the usual result line, and the
  // output left as it was.
  void ExpectWarned(std::vector<std::string> args, const std::string& input, const RunResult& clean,
                    const std::vector<std::string>& warnings) {
    const std::string output = dir.File("out");
    std::vector<std::string> plain = args;
    plain.push_back(input);
    plain.push_back(output);
    const RunResult run = RunStrandel(plain);
    EXPECT_EQ(run.status, clean.status);
    EXPECT_EQ(run.lines, clean.lines);
    EXPECT_EQ(ErrLines(run), warnings);
    EXPECT_TRUE(FileExists(output));

    // An output of the kind the run writes, which the guards let it replace.
    const Bytes before = args[0] == "-c" ? TwoStringTable() : Bytes{'o', 'l', 'd'};
    WriteBytes(output, before);
    std::vector<std::string> strict = args;
    strict.push_back("--strict");
    strict.push_back(input);
    strict.push_back(output);
    const RunResult failed = RunStrandel(strict);
    EXPECT_EQ(failed.status, -7);
    EXPECT_EQ(Last(failed), "ERROR: Parsing failed." + input);
    std::vector<std::string> strictErr = warnings;
    strictErr.push_back("strandel: --strict: " + std::to_string(warnings.size()) +
                        (warnings.size() == 1 ? " warning" : " warnings") + ", so nothing was written");
    EXPECT_EQ(ErrLines(failed), strictErr);
    EXPECT_EQ(ReadBytes(output), before);
    std::remove(output.c_str());
    const RunResult fresh = RunStrandel(strict);
    EXPECT_EQ(fresh.status, -7);
    EXPECT_FALSE(FileExists(output));
    EXPECT_EQ(FilesIn(dir.path()).count("out"), 0u);
  }

  RunResult Clean(std::vector<std::string> args, const std::string& input) {
    args.push_back(input);
    args.push_back(dir.File("clean.out"));
    const RunResult run = RunStrandel(args);
    EXPECT_EQ(run.err, "");
    return run;
  }

  TempDir dir;
};

// ---- -d: strings the chosen layout cannot give back -----------------------

TEST_F(Warnings, DecodingNamesEachStringTheLayoutCannotGiveBack) {
  // Braces and backslashes come into a table through -x, tags through -t.
  const std::string braces = Table("braces", {{u"10", u"Hello {name}"},
                                              {u"11", u"ok\nfine"},
                                              {u"12", u"C:\\new\\r"},
                                              {u"13", u"a}"},
                                              {u"14", u"last"}});
  const std::string tags = Table("tags", {{u"10", u"a"}, {u"11", u"x</tlkString>y"}, {u"12", u"</tlkList>"},
                                          {u"13", u"b"}, {u"14", u"last"}}, "-t");
  const std::string clean =
      Table("clean", {{u"10", u"a"}, {u"11", u"b\nc"}, {u"12", u"d"}, {u"13", u"e"}, {u"14", u"f"}});
  struct Row {
    std::vector<std::string> args;
    std::string table;
    std::vector<std::string> warnings;
  };
  const std::vector<Row> rows = {
      {{"-d"}, braces,
       {"strandel: warning: ID 10 (entry 1): the plain layout cannot give this string back (it holds a brace); use -x",
        "strandel: warning: ID 12 (entry 3): the plain layout cannot give this string back (it holds a backslash "
        "before n or r); use -t or -x",
        "strandel: warning: ID 13 (entry 4): the plain layout cannot give this string back (it holds a brace); use -x"}},
      {{"-d", "-t"}, braces,
       {"strandel: warning: ID 10 (entry 1): -t cannot give this string back (it holds a brace); use -x",
        "strandel: warning: ID 13 (entry 4): -t cannot give this string back (it holds a brace); use -x"}},
      {{"-d", "-x"}, tags,
       {"strandel: warning: ID 11 (entry 2): -x cannot give this string back (it holds a tag of the XML layout); "
        "use the plain layout or -t",
        "strandel: warning: ID 12 (entry 3): this string holds </tlkList>, where reading -x back ends the list, so "
        "the strings after it are lost; use the plain layout or -t"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    ExpectWarned(row.args, row.table, Clean(row.args, clean), row.warnings);
  }
}

TEST_F(Warnings, NoWarningWhenTheLayoutKeepsEveryString) {
  const std::string table = Table("kept", {{u"1", u"line\r\nbreaks, \\t and \\\\"}, {u"2", u"a<b>&amp;"},
                                           {u"3", u"x<tlkID>y"}, {u"4", u"</tlkList>"}});
  for (const char* layout : {"-x", "-t"}) {
    const RunResult run = RunStrandel({"-d", layout, table, dir.File("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << layout;
  }
  // -i leaves out empty texts, and what is not written is not checked.
  const std::string empty = Table("empty", {{u"1", u""}, {u"2", u"</tlkList>"}, {u"3", u""}});
  const RunResult run = RunStrandel({"-d", "-x", "-i", empty, dir.File("out")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST_F(Warnings, ManyWarningsOfOneKindAreGrouped) {
  std::vector<Entry> entries;
  for (int i = 0; i < 8; ++i) {
    const std::string id = std::to_string(100 + i);
    entries.push_back({std::u16string(id.begin(), id.end()), u"{x}"});
  }
  const std::string table = Table("many", entries);
  const RunResult run = RunStrandel({"-d", table, dir.File("out")});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = ErrLines(run);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4],
            "strandel: warning: ID 104 (entry 5): the plain layout cannot give this string back (it holds a brace); "
            "use -x");
  EXPECT_EQ(lines[5], "strandel: warning: ... and 3 more strings the plain layout cannot give back");
}

// ---- -c: texts that would not come back ------------------------------------

TEST_F(Warnings, CompilingNamesEntriesThatWouldNotComeBack) {
  struct Row {
    const char* name;
    std::u16string text;  // nesting layout
    std::vector<std::string> warnings;
  };
  const std::vector<Row> rows = {
      {"ids", NestingText({{u"1O", u"a"}, {u"abc", u"b"}, {u"5000000000", u"c"}, {u"-1", u"d"}, {u"007", u"e"}}),
       {"strandel: warning: ID 1O (entry 1): not a plain decimal number from -2147483648 to 2147483647; it becomes 1",
        "strandel: warning: ID abc (entry 2): not a plain decimal number from -2147483648 to 2147483647; it becomes 0",
        "strandel: warning: ID 5000000000 (entry 3): becomes the null ID -1, a record that decoding skips",
        "strandel: warning: ID -1 (entry 4): becomes the null ID -1, a record that decoding skips",
        "strandel: warning: ID 007 (entry 5): not a plain decimal number from -2147483648 to 2147483647; it becomes "
        "7"}},
      {"nul", NestingText({{u"1", u"a"}, {u"2", std::u16string(u"cut\0here", 8)}, {u"3", u"b"}, {u"4", u"c"},
                           {u"5", u"d"}}),
       {"strandel: warning: ID 2 (entry 2): the string holds U+0000 and comes back cut there"}},
      {"twice", NestingText({{u"1", u"a"}, {u"2", u"b"}, {u"1", u"c"}, {u"+2", u"d"}, {u"5", u"e"}}),
       // Grouped by kind, in the order each kind first came.
       {"strandel: warning: ID 1 (entry 3): ID 1 was given before, at entry 1",
        "strandel: warning: ID +2 (entry 4): ID 2 was given before, at entry 2",
        "strandel: warning: ID +2 (entry 4): not a plain decimal number from -2147483648 to 2147483647; it becomes 2"}},
  };
  const std::string cleanText = dir.File("clean.txt");
  WriteBytes(cleanText, TextFile(NestingText({{u"1", u"a"}, {u"2", u"b"}, {u"3", u"c"}, {u"4", u"d"}, {u"5", u"e"}})));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = dir.File(std::string(row.name) + ".txt");
    WriteBytes(input, TextFile(row.text));
    const RunResult clean = Clean({"-c", "-t"}, cleanText);
    RunResult sameShape = clean;
    // The count of distinct characters differs between the texts; the rest
    // of standard output is the same.
    const RunResult run = RunStrandel({"-c", "-t", input, dir.File("probe")});
    ASSERT_EQ(run.lines.size(), clean.lines.size());
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
      if (run.lines[i].rfind("\t\tused characters: ", 0) == 0) sameShape.lines[i] = run.lines[i];
    }
    ExpectWarned({"-c", "-t"}, input, sameShape, row.warnings);
  }
}

TEST_F(Warnings, CompilingHintsAtTheLayoutAndTheEncoding) {
  const std::vector<Entry> entries = {{u"1", u"a"}, {u"2", u"b"}};
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Bytes bytes;
    std::string warning;
  };
  std::u16string nesting = NestingText(entries);
  std::string utf8 = "{1}\r\n\xC3\xA9t\xC3\xA9\r\n\r\n";
  Bytes utf16be;
  for (const char16_t c : u"\xFEFF{1}\r\na\r\n\r\n") {
    if (c == 0) break;
    utf16be.push_back(static_cast<std::uint8_t>(c >> 8));
    utf16be.push_back(static_cast<std::uint8_t>(c & 0xFF));
  }
  const std::vector<Row> rows = {
      {"nesting under plain", {"-c"}, TextFile(nesting),
       "strandel: warning: the input looks like the nesting text layout: use -t"},
      {"plain under -t", {"-c", "-t"}, TextFile(PlainText(entries)),
       "strandel: warning: the input looks like the plain layout: use neither -t nor -x"},
      {"xml under plain", {"-c"}, TextFile(XmlText(entries)), "strandel: warning: the input looks like XML: use -x"},
      {"xml under -t", {"-c", "-t"}, TextFile(XmlText(entries)),
       "strandel: warning: the input looks like XML: use -x"},
      {"utf-8", {"-c"}, Bytes(utf8.begin(), utf8.end()),
       "strandel: warning: the input looks like UTF-8, not UTF-16LE: use -u, or save it as UTF-16LE"},
      {"utf-16be", {"-c"}, utf16be,
       "strandel: warning: the input looks like UTF-16BE, not UTF-16LE: save it as UTF-16LE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = dir.File("in.txt");
    WriteBytes(input, row.bytes);
    std::vector<std::string> args = row.args;
    args.push_back(input);
    args.push_back(dir.File("out.tlk"));
    const RunResult run = RunStrandel(args);
    EXPECT_EQ(ErrLines(run), std::vector<std::string>{row.warning});
    args.insert(args.begin() + 1, "--strict");
    std::remove(dir.File("out.tlk").c_str());
    const RunResult strict = RunStrandel(args);
    EXPECT_EQ(strict.status, -7);
    EXPECT_EQ(Last(strict), "ERROR: Parsing failed." + input);
    EXPECT_FALSE(FileExists(dir.File("out.tlk")));
  }
  // The right option for each layout: no warning.
  for (const auto& [args, text] : std::vector<std::pair<std::vector<std::string>, std::u16string>>{
           {{"-c"}, PlainText(entries)}, {{"-c", "-t"}, nesting}, {{"-c", "-x"}, XmlText(entries)}}) {
    WriteBytes(dir.File("in.txt"), TextFile(text));
    std::vector<std::string> full = args;
    full.push_back("--strict");
    full.push_back(dir.File("in.txt"));
    full.push_back(dir.File("out.tlk"));
    const RunResult run = RunStrandel(full);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

// A parse that fails still says why the text did not parse.
TEST_F(Warnings, AFailedXmlParseStillGivesTheHint) {
  const std::string input = dir.File("in.txt");
  WriteBytes(input, TextFile(NestingText({{u"1", u"a"}})));
  const RunResult run = RunStrandel({"-c", "-x", input, dir.File("out.tlk")});
  EXPECT_EQ(run.status, -7);
  EXPECT_EQ(Last(run), "ERROR: Parsing failed." + input);
  const std::vector<std::string> expected = {
      "strandel: cannot parse '" + input + "': no XML declaration <?xml version=\"1.0\" encoding=\"UTF-16\"?>",
      "strandel: warning: the input looks like the nesting text layout: use -t"};
  EXPECT_EQ(ErrLines(run), expected);
}

}  // namespace
}  // namespace strandel::test

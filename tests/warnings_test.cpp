// Warnings end to end: each mistake that used to lose data without a word
// now names the entry on standard error, while standard output and the exit
// status stay as they were; --strict turns any warning into -7 with nothing
// written (a new output not created, an existing one untouched).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

using Entry = TextEntry;

std::u16string PlainText(const std::vector<Entry>& entries) {
  std::u16string out;
  for (const Entry& e : entries) out += u"{" + e.id + u"}\r\n" + e.text + u"\r\n\r\n";
  return out;
}

// ASCII code units as UTF-8 bytes (the tests' UTF-8 texts are ASCII).
Bytes Ascii(std::u16string_view text) {
  Bytes out;
  for (const char16_t c : text) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

const std::u16string kNul(1, u'\0');

const std::string kStrictNote = "strandel: --strict: the warnings above fail the run; nothing was written";

// The lines after the banner of a -c run that fails with -7 once the text
// is parsed (no count line).
std::vector<std::string> FailedAfterParsing(const std::string& input) {
  return {kTxtHeader, "\treading input file.", "\tparsing input file.", "", "ERROR: Parsing failed." + input};
}

class Warnings : public ::testing::Test {
 protected:
  // A run of `args` on `input` into `output` (a name in the folder).
  RunResult Run(std::vector<std::string> args, const std::string& input, const std::string& output) {
    args.push_back(input);
    args.push_back(dir.File(output));
    return RunStrandel(args, dir.path());
  }

  // Checks one row: the run of `args` on `input` prints `out` after its
  // banner and ends with `status`, as it always did, with `err` on standard
  // error; with --strict the same warnings fail it with -7, and nothing is
  // written: neither a new output nor over an existing one (`existing`,
  // which the guards let the run replace).  A -c run that fails to parse
  // its text (-7) keeps its hints, which say why.
  void ExpectWarned(const std::vector<std::string>& args, const std::string& input, const Bytes& existing,
                    const std::vector<std::string>& out, int status, const std::vector<std::string>& err) {
    const RunResult run = Run(args, input, "out");
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(AfterBanner(run), out);
    EXPECT_EQ(ErrLines(run), err);
    EXPECT_EQ(FileExists(dir.File("out")), status == 0);
    std::remove(dir.File("out").c_str());

    std::vector<std::string> strict = args;
    strict.push_back("--strict");
    const RunResult fresh = Run(strict, input, "out");
    EXPECT_EQ(fresh.status, -7);
    EXPECT_EQ(fresh.lines.back(), "ERROR: Parsing failed." + input);
    // A text that parsed is failed by its warnings, with a note that says
    // so; one that did not parse fails as before.
    bool parsed = false;
    for (const std::string& line : out) parsed = parsed || line.rfind("\t\tcount: ", 0) == 0;
    std::vector<std::string> strictErr = err;
    if (parsed) strictErr.push_back(kStrictNote);
    EXPECT_EQ(ErrLines(fresh), strictErr);
    EXPECT_EQ(FilesIn(dir.path()).count("out"), 0u);

    WriteBytes(dir.File("out"), existing);
    const RunResult over = Run(strict, input, "out");
    EXPECT_EQ(over.status, -7);
    EXPECT_EQ(ReadBytes(dir.File("out")), existing);
    std::remove(dir.File("out").c_str());
  }

  std::string Input(const std::string& name, const Bytes& bytes) {
    WriteBytes(dir.File(name), bytes);
    return name;
  }

  TempDir dir;
};

// ---- -c: texts whose entries would not come back ---------------------------

TEST_F(Warnings, CompilingNamesEntriesThatWouldNotComeBack) {
  const std::string notPlain = ": not a plain decimal number from -2147483648 to 2147483647; it becomes ";
  const std::string null = ": becomes the null ID -1, a record that decoding skips";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Bytes text;
    int count;  // entries read
    int used;   // distinct characters of the table, the end of string included
    std::vector<std::string> warnings;
  };
  const std::vector<Entry> ids = {{u"1O", u"a"}, {u"abc", u"b"}, {u"5000000000", u"c"}, {u"-1", u"d"}, {u"007", u"e"}};
  // Entry n starts on line first + step * (n - 1) (the layouts' readers
  // know it; the standard XML parser does not tell, step 0).
  const auto idWarnings = [&](int first, int step) {
    const auto at = [&](const char* id, int entry) {
      std::string where = std::string("ID \"") + id + "\" (entry " + std::to_string(entry);
      if (step != 0) where += ", line " + std::to_string(first + step * (entry - 1));
      return where + ")";
    };
    return std::vector<std::string>{at("1O", 1) + notPlain + "1", at("abc", 2) + notPlain + "0",
                                    at("5000000000", 3) + null, at("-1", 4) + null, at("007", 5) + notPlain + "7"};
  };
  const std::vector<Row> rows = {
      {"IDs, plain", {"-c"}, TextFile(PlainText(ids)), 5, 6, idWarnings(1, 3)},
      {"IDs, nesting", {"-c", "-t"}, TextFile(NestingText(ids)), 5, 6, idWarnings(1, 3)},
      {"IDs, XML", {"-c", "-x"}, TextFile(XmlText(ids)), 5, 6, idWarnings(3, 4)},
      {"IDs, UTF-8", {"-c", "-u"}, Ascii(PlainText(ids)), 5, 6, idWarnings(1, 3)},
      {"IDs, standard XML", {"-c", "-x", "-e"}, TextFile(XmlText(ids)), 5, 6, idWarnings(0, 0)},
      {"IDs given twice",
       {"-c"},
       TextFile(PlainText({{u"1", u"a"}, {u"2", u"b"}, {u"1", u"c"}, {u"+2", u"d"}, {u"5", u"e"}})),
       5,
       6,
       // Grouped by kind, in the order each kind first came.
       {"ID \"+2\" (entry 4, line 10)" + notPlain + "2",
        "ID \"1\" (entry 3, line 7): ID 1 was given before, at entry 1",
        "ID \"+2\" (entry 4, line 10): ID 2 was given before, at entry 2"}},
      {"U+0000 in a nesting string",
       {"-c", "-t"},
       TextFile(NestingText({{u"1", u"a"}, {u"2", u"cut" + kNul + u"here"}, {u"3", u"b"}})),
       3,
       9,
       {"ID \"2\" (entry 2, line 4): the string holds U+0000 and comes back cut there"}},
      {"U+0000 in a nesting string, UTF-8",
       {"-c", "-t", "-u"},
       Ascii(NestingText({{u"1", u"a"}, {u"2", u"cut" + kNul + u"here"}, {u"3", u"b"}})),
       3,
       9,
       {"ID \"2\" (entry 2, line 4): the string holds U+0000 and comes back cut there"}},
      {"U+0000 in a standard XML string",
       {"-c", "-x", "-e"},
       TextFile(XmlText({{u"1", u"a"}, {u"2", u"cut<tlkUnit hex=\"0000\"/>here"}, {u"3", u"b"}})),
       3,
       9,
       {"ID \"2\" (entry 2): the string holds U+0000 and comes back cut there"}},
      // The plain reader takes U+0000 for a line end: "cd" is lost.
      {"U+0000 in a plain text line",
       {"-c"},
       TextFile(PlainText({{u"1", u"ab" + kNul + u"cd"}, {u"2", u"x"}})),
       2,
       4,
       {"line 2 holds U+0000, which the plain layout reads as a line end: the string there comes back cut at it"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = Input("in.txt", row.text);
    ExpectWarned(row.args, input, TwoStringTable(), Completed(CompileProgress(row.count, row.used)), 0,
                 Warned(row.warnings));
  }
}

// ---- -c: texts in another layout or encoding ----------------------------------

TEST_F(Warnings, CompilingHintsAtTheLayoutAndTheEncoding) {
  const std::vector<Entry> entries = {{u"1", u"a"}, {u"2", u"b"}};
  const Bytes plain = TextFile(PlainText(entries));
  const Bytes nesting = TextFile(NestingText(entries));
  const Bytes xml = TextFile(XmlText(entries));
  Bytes utf16be;
  for (const char16_t c : u"\xFEFF" + PlainText(entries)) {
    utf16be.push_back(static_cast<std::uint8_t>(c >> 8));
    utf16be.push_back(static_cast<std::uint8_t>(c & 0xFF));
  }
  const Bytes utf16le = Utf16Le(PlainText(entries));
  // UTF-32 with its byte-order mark, in either byte order: as UTF-16 every
  // second code unit would be U+0000.
  const auto utf32 = [](std::u16string_view text, bool little) {
    Bytes bytes;
    for (const char16_t c : u"\xFEFF" + std::u16string(text)) {
      const std::uint8_t unit[4] = {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8), 0, 0};
      for (int i = 0; i < 4; ++i) bytes.push_back(unit[little ? i : 3 - i]);
    }
    return bytes;
  };
  const std::string utf32Note = "strandel: cannot parse 'in.txt': it is UTF-32";
  const std::string utf8 = "{1}\r\n\xC3\xA9t\xC3\xA9\r\n\r\n{2}\r\nb\r\n\r\n";
  const std::string latin1 = "{1}\r\n\xE9t\xE9\r\n\r\n";
  const std::string in = "in.txt";
  const std::vector<std::string> noEntry = {kTxtHeader, "\treading input file.", "\tparsing input file.",
                                            "\t\tcount: 0", "", "ERROR: Parsing failed." + in};
  const std::string noDeclaration =
      "strandel: cannot parse 'in.txt': no XML declaration <?xml version=\"1.0\" encoding=\"UTF-16\"?>";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Bytes text;
    std::vector<std::string> out;
    int status;
    std::vector<std::string> err;
  };
  const std::vector<Row> rows = {
      // Each text is certainly in the other layout, which -c refuses (-2,
      // see hand_edit_e2e_test.cpp); -f compiles it as asked, with the hint
      // alone.  Read as plain, the nesting text gives two entries with empty
      // strings.
      {"nesting under plain", {"-c", "-f"}, nesting, Completed(CompileProgress(2, 1)), 0,
       Warned({"the input looks like the nesting text layout: use -t"})},
      // Read as nesting, the plain text gives one entry (ID 1, string "2").
      {"plain under -t", {"-c", "-t", "-f"}, plain, Completed(CompileProgress(1, 2)), 0,
       Warned({"the input looks like the plain layout: use neither -t nor -x"})},
      {"XML under plain", {"-c", "-f"}, xml, noEntry, -7, Warned({"the input looks like XML: use -x"})},
      {"XML under -t", {"-c", "-t", "-f"}, xml, noEntry, -7, Warned({"the input looks like XML: use -x"})},
      {"plain under -x", {"-c", "-x", "-f"}, plain, FailedAfterParsing(in), -7,
       {noDeclaration, "strandel: warning: the input looks like the plain layout: use neither -t nor -x"}},
      {"nesting under -x -e", {"-c", "-x", "-e"}, nesting, FailedAfterParsing(in), -7,
       {"strandel: cannot parse 'in.txt': line 7, column 1: No document element found",
        "strandel: warning: the input looks like the nesting text layout: use -t"}},
      {"UTF-8", {"-c"}, Bytes(utf8.begin(), utf8.end()), noEntry, -7,
       Warned({"the input looks like UTF-8, not UTF-16LE: use -u, or save it as UTF-16LE"})},
      {"ASCII", {"-c"}, Ascii(PlainText(entries)), noEntry, -7,
       Warned({"the input looks like ASCII or UTF-8, not UTF-16LE: use -u, or save it as UTF-16LE"})},
      {"UTF-16BE", {"-c"}, utf16be, noEntry, -7,
       Warned({"the input looks like UTF-16BE, not UTF-16LE: save it as UTF-16LE"})},
      {"a code page", {"-c"}, Bytes(latin1.begin(), latin1.end()), noEntry, -7,
       Warned({"the input looks like text in an 8-bit code page, not UTF-16LE: save it as UTF-16LE, or as UTF-8 "
               "and use -u"})},
      // Read as UTF-8, the UTF-16LE text gives U+0000 between its
      // characters: two entries with empty strings.
      {"UTF-16LE under -u", {"-c", "-u"}, utf16le, Completed(CompileProgress(2, 1)), 0,
       Warned({"the input looks like UTF-16LE, not UTF-8: leave out -u"})},
      {"a code page under -u", {"-c", "-u"}, Bytes(latin1.begin(), latin1.end()), FailedAfterParsing(in), -7,
       {"strandel: cannot parse 'in.txt': malformed UTF-8 at byte 5 (line 2): a character cut short",
        "strandel: warning: the input looks like text in an 8-bit code page, not UTF-8: save it as UTF-8"}},
      {"UTF-32LE", {"-c"}, utf32(PlainText(entries), true), FailedAfterParsing(in), -7,
       {utf32Note + "LE (its byte-order mark FF FE 00 00 says so), which no layout is read in: save it as UTF-16LE"}},
      {"UTF-32BE as standard XML", {"-c", "-x", "-e"}, utf32(XmlText(entries), false), FailedAfterParsing(in), -7,
       {utf32Note + "BE (its byte-order mark 00 00 FE FF says so), which no layout is read in: save it as UTF-16LE"}},
      {"UTF-32LE under -u", {"-c", "-u", "-t"}, utf32(NestingText(entries), true), FailedAfterParsing(in), -7,
       {utf32Note + "LE (its byte-order mark FF FE 00 00 says so), which no layout is read in: save it as UTF-8"}},
      // U+0000 ends what the XML reader reads: here before </tlkList>.
      {"U+0000 in an XML string", {"-c", "-x"}, TextFile(XmlText({{u"1", u"a" + kNul + u"b"}})),
       FailedAfterParsing(in), -7,
       {"strandel: cannot parse 'in.txt': line 2: <tlkList> has no </tlkList> after it",
        "strandel: warning: line 5 holds U+0000, where reading the XML layout stops: everything after it is "
        "ignored"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectWarned(row.args, Input(in, row.text), TwoStringTable(), row.out, row.status, row.err);
  }
  // The right options for each: no warning, with or without --strict.
  const std::vector<std::pair<std::vector<std::string>, Bytes>> right = {
      {{"-c"}, plain},
      {{"-c", "-t"}, nesting},
      {{"-c", "-x"}, xml},
      {{"-c", "-x", "-e"}, xml},
      {{"-c", "-u"}, Ascii(PlainText(entries))},
      {{"-c", "-u"}, Bytes(utf8.begin(), utf8.end())},
      {{"-c"}, utf16le},
  };
  for (const auto& [args, text] : right) {
    std::vector<std::string> strict = args;
    strict.push_back("--strict");
    const RunResult run = Run(strict, Input(in, text), "out.tlk");
    EXPECT_EQ(run.status, 0) << args.back();
    EXPECT_EQ(run.err, "") << args.back();
  }
}

// ---- -d: strings the chosen layout cannot give back --------------------------

class DecodingWarnings : public Warnings {
 protected:
  // A talk table of `entries`, compiled from a standard XML text (which
  // carries any string).
  std::string Table(const std::string& name, const std::vector<Entry>& entries) {
    EntryList list;
    for (const Entry& e : entries) list.emplace_back(e.id, e.text);
    std::uint32_t ignored = 0;
    WriteBytes(dir.File(name + ".xml"), FormatTextBytes(list, TextLayout::kXml, {true, true}, false, ignored));
    const RunResult run = Run({"-c", "-x", "-e", "-u"}, name + ".xml", name + ".tlk");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return name + ".tlk";
  }
};

TEST_F(DecodingWarnings, NameEachStringTheLayoutCannotGiveBack) {
  const std::string table = Table("mixed", {{u"10", u"Hello {name}"},
                                            {u"11", u"ok\nfine"},
                                            {u"12", u"C:\\new\\r"},
                                            {u"13", u"a}"},
                                            {u"14", u"x</tlkString>y"},
                                            {u"15", u"</tlkList>"},
                                            {u"16", u"last"}});
  const std::vector<std::string> plain = Warned(
      {"ID 10 (record 1): the plain layout cannot give this string back (it holds a brace); use -x",
       "ID 12 (record 3): the plain layout cannot give this string back (it holds a backslash before n or r); use -t "
       "or -x",
       "ID 13 (record 4): the plain layout cannot give this string back (it holds a brace); use -x"});
  const std::vector<std::string> nesting =
      Warned({"ID 10 (record 1): -t cannot give this string back (it holds a brace); use -x",
              "ID 13 (record 4): -t cannot give this string back (it holds a brace); use -x"});
  const std::vector<std::string> xml = Warned(
      {"ID 14 (record 5): -x cannot give this string back (it holds </tlkString>); use the plain layout or -t",
       "ID 15 (record 6): this string holds </tlkList>, where reading -x back ends the list, so the strings after it "
       "are lost; use the plain layout or -t"});
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  };
  const std::vector<Row> rows = {
      {{"-d"}, plain},          {{"-d", "-t"}, nesting},          {{"-d", "-x"}, xml},
      {{"-d", "-u"}, plain},    {{"-d", "-t", "-u"}, nesting},    {{"-d", "-x", "-u"}, xml},
      {{"-d", "-i"}, plain},    {{"-d", "-x", "-t"}, xml},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    ExpectWarned(row.args, table, {'o', 'l', 'd'}, Completed(DecodeProgress(7, 0, row.args.back() == "-i" ? 0 : -1)),
                 0, row.warnings);
  }
  // Standard XML carries every string: no warning, with or without -u.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "-x", "-e", "--strict"},
                                               std::vector<std::string>{"-d", "-x", "-e", "-u", "--strict"}}) {
    const RunResult run = Run(args, table, "out.xml");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

// The text written says what the table holds: with no warning, compiling it
// back gives the same table; a string warned about comes back changed.
TEST_F(DecodingWarnings, WhatIsWarnedAboutIsWhatCompilingBackChanges) {
  const std::string kept = Table("kept", {{u"1", u"line\r\nbreaks, \\t and \\\\"}, {u"2", u"a<b>&amp;"},
                                          {u"3", u"x<tlkID>y"}, {u"4", u"</tlkList>"}});
  for (const std::vector<std::string>& layout : {std::vector<std::string>{}, std::vector<std::string>{"-x"}}) {
    std::vector<std::string> down = {"-d", "--strict"}, up = {"-c", "--strict"};
    down.insert(down.end(), layout.begin(), layout.end());
    up.insert(up.end(), layout.begin(), layout.end());
    ASSERT_EQ(Run(down, kept, "kept.txt").status, 0);
    const RunResult back = Run(up, "kept.txt", "back.tlk");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(ReadBytes(dir.File("back.tlk")), ReadBytes(dir.File(kept)));
  }
  // The plain layout warns about "{x}", and compiling its text back
  // loses the string.
  const std::string lost = Table("lost", {{u"1", u"a"}, {u"2", u"{x}"}});
  const RunResult down = Run({"-d"}, lost, "lost.txt");
  EXPECT_EQ(ErrLines(down), Warned({"ID 2 (record 2): the plain layout cannot give this string back (it holds a "
                                    "brace); use -x"}));
  EXPECT_EQ(Run({"-c"}, "lost.txt", "lost2.tlk").status, 0);
  EXPECT_NE(ReadBytes(dir.File("lost2.tlk")), ReadBytes(dir.File(lost)));
}

TEST_F(DecodingWarnings, ManyOfOneKindAreGrouped) {
  std::vector<Entry> entries;
  for (int i = 0; i < 8; ++i) {
    const std::string id = std::to_string(100 + i);
    entries.push_back({std::u16string(id.begin(), id.end()), u"{x}"});
  }
  const RunResult run = Run({"-d"}, Table("many", entries), "out.txt");
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = ErrLines(run);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "strandel: warning: ID 104 (record 5): the plain layout cannot give this string back (it holds "
                      "a brace); use -x");
  EXPECT_EQ(lines[5], "strandel: warning: ... and 3 more strings the plain layout cannot give back");
}

// One more than those shown is shown itself, never as "... and 1 more".
TEST_F(DecodingWarnings, OneMoreThanThoseShownIsShownItself) {
  for (const int count : {6, 7}) {
    SCOPED_TRACE(count);
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
      const std::string id = std::to_string(100 + i);
      entries.push_back({std::u16string(id.begin(), id.end()), u"{x}"});
    }
    const RunResult run = Run({"-d"}, Table("six" + std::to_string(count), entries), "out.txt");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = ErrLines(run);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5], count == 6 ? "strandel: warning: ID 105 (record 6): the plain layout cannot give this string "
                                     "back (it holds a brace); use -x"
                                   : "strandel: warning: ... and 2 more strings the plain layout cannot give back");
  }
}

TEST_F(DecodingWarnings, EveryRecordOfASharedStringIsNamed) {
  // Records that share a string get a copy of its bytes; each of them is
  // named as if it had been decoded on its own, a long string (more than the
  // decoder's room of output, so judged in pieces) included.  Only the first
  // "</tlkList>" counts, shared or not.
  std::u16string longText;
  for (int i = 0; i < 40000; ++i) longText += u"ab";
  longText += u"{";
  const std::string table = Table("shared", {{u"10", longText},
                                             {u"11", u"x</tlkList>"},
                                             {u"12", longText},
                                             {u"13", u"x</tlkList>"},
                                             {u"14", u"ok"},
                                             {u"15", longText}});
  const auto lost = [](const std::string& layout) {
    std::vector<std::string> lines;
    for (const char* where : {"ID 10 (record 1)", "ID 12 (record 3)", "ID 15 (record 6)"}) {
      lines.push_back(std::string(where) + ": " + layout + " cannot give this string back (it holds a brace); use -x");
    }
    return Warned(lines);
  };
  const std::vector<std::string> xml =
      Warned({"ID 11 (record 2): this string holds </tlkList>, where reading -x back ends the list, so the strings "
              "after it are lost; use the plain layout or -t"});
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  };
  const std::vector<Row> rows = {
      {{"-d"}, lost("the plain layout")}, {{"-d", "-t"}, lost("-t")}, {{"-d", "-x"}, xml},
      {{"-d", "-u"}, lost("the plain layout")}, {{"-d", "-x", "-u"}, xml}, {{"-d", "-i"}, lost("the plain layout")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    ExpectWarned(row.args, table, {'o', 'l', 'd'}, Completed(DecodeProgress(6, 0, row.args.back() == "-i" ? 0 : -1)),
                 0, row.warnings);
  }
}

TEST_F(DecodingWarnings, NoneForTheShapesOfTablesTheEncoderWrites) {
  // Every string empty is a tree of one leaf, whose code takes no bit, and
  // an empty stream that every record points at the end of: a shape of the
  // encoder's own, decoded under --strict without a word, as are an empty
  // string after the others and a table of one character.
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {"every string empty", {{u"5", u""}, {u"6", u""}}, u"{5}\r\n\r\n\r\n{6}\r\n\r\n\r\n"},
      {"one string, empty", {{u"5", u""}}, u"{5}\r\n\r\n\r\n"},
      {"empty last", {{u"5", u"ab"}, {u"6", u""}}, u"{5}\r\nab\r\n\r\n{6}\r\n\r\n\r\n"},
      {"one character", {{u"5", u"a"}, {u"6", u"a"}}, u"{5}\r\na\r\n\r\n{6}\r\na\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Run({"-d", "--strict"}, Table(c.name, c.entries), "sound.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(dir.File("sound.txt")), TextFile(c.text));
  }
}

// ---- -d: tables the encoder never writes -----------------------------------

TEST_F(Warnings, DecodingNamesShapesTheEncoderNeverWrites) {
  // Hand-made tables: they are read exactly as before (the same text), with
  // a warning that names what is odd and where; --strict refuses them.
  //   string list into the tree list: the two-string table with a count of
  //     3, so that a third, phantom record is made of the tree list's count
  //     (ID 4) and its first value (offset -66), past the end of the stream;
  //   a record past the end of the stream: its string reads as empty;
  //   the bit stream laid over the tree list: the tree's values read as
  //     words, "B" from bit 0 and the end of string at bit 2.
  Bytes phantom = TwoStringTable();
  PutU32(phantom, 132, 3);
  Bytes laidOver = TwoStringTable();
  PutU32(laidOver, 128, 32);  // the root record's offset of the bit stream: the tree list's
  struct Case {
    const char* name;
    Bytes table;
    int count;
    std::u16string text;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"phantom record", phantom, 3, u"{7}\r\nBA\r\n\r\n{8}\r\nA\r\n\r\n{4}\r\n\r\n\r\n",
       {"the string list (3 records at byte 132) and the tree list (4 values at byte 152) share 8 bytes, from byte "
        "152: only 2 of its 3 records stand before the tree list, the others are made of its bytes; an encoder "
        "writes them one after the other",
        "ID 4 (record 3): its bit offset 4294967230 is not inside the bit stream (32 bits), so its string reads as "
        "empty"}},
      {"past the stream", LayOutTalkTable({{7, 0}, {8, 40}, {9, 32}, {10, 2}}, {-66, -67, 0, -1}, {0x12}), 4,
       u"{7}\r\nBA\r\n\r\n{8}\r\n\r\n\r\n{9}\r\n\r\n\r\n{10}\r\nA\r\n\r\n",
       {"ID 8 (record 2): its bit offset 40 is not inside the bit stream (32 bits), so its string reads as empty",
        "ID 9 (record 3): its bit offset 32 is not inside the bit stream (32 bits), so its string reads as empty"}},
      {"stream over the tree", laidOver, 2, u"{7}\r\nB\r\n\r\n{8}\r\n\r\n\r\n",
       {"the tree list (4 values at byte 152) and the bit stream (4 words at byte 152) share 20 bytes, from byte "
        "152; an encoder writes them one after the other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Input("in.tlk", c.table);
    const RunResult run = Run({"-d"}, input, "text.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadBytes(dir.File("text.txt")), TextFile(c.text));
    ExpectWarned({"-d"}, input, {'o', 'l', 'd'}, Completed(DecodeProgress(c.count, 0)), 0, Warned(c.warnings));
  }
  // A table the encoder wrote gives none.
  const RunResult sound = Run({"-d", "--strict"}, Input("sound.tlk", TwoStringTable()), "sound.txt");
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.err, "");
}

}  // namespace
}  // namespace strandel::test

// Hand edits end to end, on the built program: each slip a translator makes
// in a text is named on standard error with its line, its entry and what to
// write instead, while standard output, the exit status and the table
// written stay exactly those of the same entries written cleanly; --strict
// fails the run with nothing written.  A text certainly in another layout
// is refused before anything is written (-f compiles it as before), and a
// text without entries says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

Bytes Utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

class HandEditRuns : public ::testing::Test {
 protected:
  RunResult Run(std::vector<std::string> args, const std::string& input, const std::string& output) {
    args.push_back(input);
    args.push_back(output);
    return RunStrandel(args, dir.path());
  }
  void Put(const std::string& name, const Bytes& bytes) { WriteBytes(dir.File(name), bytes); }

  // The run of `args` on `slipped` gives the warnings `err`, and otherwise
  // exactly what the run on `clean` (the entries the reader finds, written
  // as the layout writes them) gives: standard output, status 0, the table.
  // Under --strict it fails (-7) and an existing output stays as it was.
  void ExpectSlip(const std::vector<std::string>& args, const std::string& slipped, const std::string& clean,
                  const std::vector<std::string>& err) {
    Put("slipped.txt", Utf8(slipped));
    Put("clean.txt", Utf8(clean));
    const RunResult expected = Run(args, "clean.txt", "clean.tlk");
    ASSERT_EQ(expected.status, 0) << expected.err;
    const RunResult run = Run(args, "slipped.txt", "slipped.tlk");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterBanner(run), Joined(AfterBanner(expected), {}));
    EXPECT_EQ(ErrLines(run), Warned(err));
    EXPECT_EQ(ReadBytes(dir.File("slipped.tlk")), ReadBytes(dir.File("clean.tlk")));

    std::vector<std::string> strict = args;
    strict.push_back("--strict");
    Put("kept.tlk", TwoStringTable());
    const RunResult failed = Run(strict, "slipped.txt", "kept.tlk");
    EXPECT_EQ(failed.status, -7);
    EXPECT_EQ(failed.lines.back(), "ERROR: Parsing failed.slipped.txt");
    EXPECT_EQ(ReadBytes(dir.File("kept.tlk")), TwoStringTable());
  }

  TempDir dir;
};

// Text after the declaration on its line, in UTF-8: named at its own column
// (the declaration naming UTF-8 is one character shorter than the UTF-16
// one), and the same with the UTF-16 declaration, which -u reads too.
TEST_F(HandEditRuns, TextAfterTheXmlDeclarationIsNamedAtItsColumn) {
  const std::string list =
      "\n<tlkList>\n    <tlkElement>\n        <tlkID>1</tlkID>\n        <tlkString>a</tlkString>\n"
      "    </tlkElement>\n</tlkList>\n";
  const std::string ignored = "\"junk\" is ignored, before the first entry: the -x layout reads only its "
                              "declaration, its tags and what stands inside <tlkID> and <tlkString>";
  for (const std::string name : {"UTF-8", "UTF-16"}) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + name + "\"?>";
    ExpectSlip({"-cxu"}, declaration + "junk" + list, declaration + list,
               {"line 1, column " + std::to_string(declaration.size() + 1) + ": " + ignored});
  }
}

// Rows 1 to 4 of the plain layout: a line pressed into a string, a string
// line that starts with or holds a brace, text after the ID's brace, a lone
// CR inside a string line.
TEST_F(HandEditRuns, PlainLayoutSlipsAreNamed) {
  ExpectSlip({"-cu"}, "{1}\nThe gate is closed.\nCome back at dawn.\n\n{2}\nok\n\n",
             "{1}\nThe gate is closed.\n\n{2}\nok\n\n",
             {"line 3: \"Come back at dawn.\" is ignored: the string of ID \"1\" (entry 1) ended with the line "
              "before, as a string in the plain layout is one line; write \\n for a line break"});
  // The brace starts a new ID: entry 1 is lost, "{2}" makes the ID 2 and
  // " coins." its string.
  ExpectSlip({"-cu"}, "{1}\nHello {name}, you have {2} coins.\n\n{3}\nok\n\n", "{2}\n coins.\n\n{3}\nok\n\n",
             {"line 2, column 7: \"{name}, you have {2} coins.\": a { in the string of ID \"1\" (entry 1, line 1) "
              "starts a new ID there, and the string is lost; the plain layout cannot hold braces in a string: use "
              "-x -e"});
  // At the start of the line; the first lines look like -t, but -t cannot
  // read this text without slips either, so it is compiled as asked.
  // A brace in the last string line: the ID it starts is the entry's, and
  // nothing is left open at the end of the text.
  ExpectSlip({"-cu"}, "{1}\nab\n\n{2}\nx{y\n", "{1}\nab\n\n{y}\nxy\n\n",
             {"line 5, column 2: \"{y\": a { in the string of ID \"2\" (entry 2, line 4) starts a new ID there, and "
              "the string is lost; the plain layout cannot hold braces in a string: use -x -e",
              "ID \"y\" (entry 2, line 5): not a plain decimal number from -2147483648 to 2147483647; it becomes 0"});
  ExpectSlip({"-cu"}, "{1}\n{name} says hi\n\n{2}\nok\n\n", "{name}\n says hi\n\n{2}\nok\n\n",
             {"the input looks like the nesting text layout: use -t",
              "line 2, column 1: \"{name} says hi\": a { in the string of ID \"1\" (entry 1, line 1) starts a new "
              "ID there, and the string is lost; the plain layout cannot hold braces in a string: use -x -e"});
  ExpectSlip({"-cu"}, "{5}   \nfive\n\n{6}\nsix\n\n", "{5}\n   five\n\n{6}\nsix\n\n",
             {"line 1, column 4: \"   \" after the } of ID \"5\" (entry 1, line 1) goes into its string; in the "
              "plain layout the ID stands alone on its line and the string on the next"});
  ExpectSlip({"-cu"}, "{5}\nfi\rve\n\n{6}\nsix\n\n", "{5}\nfive\n\n{6}\nsix\n\n",
             {"line 2, column 3: a CR without a LF after it is dropped, in ID \"5\" (entry 1, line 1); write \\r "
              "for a CR in a string"});
}

// The same slip in UTF-16LE text, with its CR LF line breaks.
TEST_F(HandEditRuns, PlainSlipInUtf16Text) {
  Put("slipped.txt", TextFile(u"{1}\r\nThe gate is closed.\r\nCome back at dawn.\r\n\r\n"));
  Put("clean.txt", TextFile(u"{1}\r\nThe gate is closed.\r\n\r\n"));
  const RunResult clean = Run({"-c"}, "clean.txt", "clean.tlk");
  const RunResult run = Run({"-c"}, "slipped.txt", "slipped.tlk");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, clean.lines);
  EXPECT_EQ(ErrLines(run), Warned({"line 3: \"Come back at dawn.\" is ignored: the string of ID \"1\" (entry 1) "
                                   "ended with the line before, as a string in the plain layout is one line; write "
                                   "\\n for a line break"}));
  EXPECT_EQ(ReadBytes(dir.File("slipped.tlk")), ReadBytes(dir.File("clean.tlk")));
}

// Row 5, -t: a brace that ends a string early, a brace inside a string, a
// string whose closing brace is missing (the next entry's ID is swallowed,
// its string becomes an ID, and the last ID is left without a string).
TEST_F(HandEditRuns, NestingLayoutSlipsAreNamed) {
  ExpectSlip({"-cut"}, "{1}\n{a } b}\n\n{2}\n{ok}\n\n", "{1}\n{a }\n\n{2}\n{ok}\n\n",
             {"line 2, column 5: \" b}\" after the } that ended the string of ID \"1\" (entry 1) is ignored; in -t "
              "a string ends at its first }, so it cannot hold one: for braces in a string use -x -e"});
  ExpectSlip({"-cut"}, "{1}\n{Gold: {250}}\n\n{2}\n{ok}\n\n", "{1}\n{Gold: 250}\n\n{2}\n{ok}\n\n",
             {"line 2, column 8: \"{250}}\": a { inside the string of ID \"1\" (entry 1, line 1) is dropped; in -t a "
              "string ends at its first } and holds no {: if its closing } is missing, add it; for braces in a "
              "string use -x -e"});
  ExpectSlip({"-cut"}, "{1}\n{Hello\n\n{2}\n{World}\n\n{3}\n{ok}\n\n", "{1}\n{Hello\n\n2}\n\n{World}\n{3}\n\n",
             {"line 4, column 1: \"{2}\": a { inside the string of ID \"1\" (entry 1, line 1) is dropped; in -t a "
              "string ends at its first } and holds no {: if its closing } is missing, add it; for braces in a "
              "string use -x -e",
              "line 8, column 1: \"{ok}\" has no {string} after it before the text ends, so ID \"ok\" (entry 3, "
              "line 8) is lost",
              "ID \"World\" (entry 2, line 5): not a plain decimal number from -2147483648 to 2147483647; it "
              "becomes 0"});
  ExpectSlip({"-cut"}, "{1}\n{a}\n\n{2}\n{unclosed\n", "{1}\n{a}\n\n",
             {"line 5, column 1: \"{unclosed\" has no closing } before the text ends, so ID \"2\" (entry 2, line 4) "
              "is lost"});
}

// Row 6, -x fed standard XML: its entities are named (the -x layout keeps
// them as written), its declaration is refused with a pointer to -e, under
// -u asking for the UTF-8 declaration.
TEST_F(HandEditRuns, StandardXmlUnderTheExactReader) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tlkList>\n";
  Put("entity.xml", Utf8(head + "<tlkElement><tlkID>1</tlkID><tlkString>Tom &amp; Jerry</tlkString></tlkElement>\n"
                                "</tlkList>\n"));
  const RunResult entity = Run({"-cux"}, "entity.xml", "entity.tlk");
  EXPECT_EQ(entity.status, 0);
  EXPECT_EQ(ErrLines(entity),
            Warned({"line 3, column 44: \"&amp;\" in the string of ID \"1\" (entry 1, line 3) is kept as written: "
                    "the -x layout reads no entities; standard XML is read with -x -e"}));
  // The string is the one standard XML writes as "Tom &amp;amp; Jerry".
  Put("standard.xml", Utf8(head + "<tlkElement><tlkID>1</tlkID><tlkString>Tom &amp;amp; Jerry</tlkString>"
                                  "</tlkElement>\n</tlkList>\n"));
  ASSERT_EQ(Run({"-cuxe"}, "standard.xml", "standard.tlk").status, 0);
  EXPECT_EQ(ReadBytes(dir.File("entity.tlk")), ReadBytes(dir.File("standard.tlk")));

  Put("python.xml", Utf8("<?xml version='1.0' encoding='utf-8'?>\n<tlkList><tlkElement><tlkID>1</tlkID>"
                         "<tlkString>a</tlkString></tlkElement></tlkList>\n"));
  const RunResult run = Run({"-cux"}, "python.xml", "out.tlk");
  EXPECT_EQ(run.status, -7);
  EXPECT_EQ(ErrLines(run), (std::vector<std::string>{
                               "strandel: cannot parse 'python.xml': no XML declaration <?xml version=\"1.0\" "
                               "encoding=\"UTF-8\"?>; line 1 holds <?xml version='1.0' encoding='utf-8'?>, which is "
                               "not the declaration the -x layout writes: standard XML is read with -x -e"}));
  EXPECT_FALSE(FileExists(dir.File("out.tlk")));
  // -x -e reads it.
  EXPECT_EQ(Run({"-cuxe"}, "python.xml", "out.tlk").status, 0);
}

// Row 7: the text of -d -t compiled without -t is refused before anything
// is written; -f compiles it as before, with the hint.
TEST_F(HandEditRuns, ATextCertainlyInAnotherLayoutIsRefused) {
  const std::string sample = std::string(STRANDEL_SOURCE_DIR) + "/samples/sample.tlk";
  ASSERT_EQ(RunStrandel({"-dt", sample, dir.File("nesting.txt")}).status, 0);
  ASSERT_EQ(RunStrandel({"-dx", sample, dir.File("xml.txt")}).status, 0);
  ASSERT_EQ(RunStrandel({"-d", sample, dir.File("plain.txt")}).status, 0);
  struct Row {
    std::vector<std::string> args;
    std::string input;
    std::string line;
  };
  const std::vector<Row> rows = {
      {{"-c"}, "nesting.txt", "ERROR: Input text is in the nesting text layout; use -t (-f compiles it as asked). "},
      {{"-c"}, "xml.txt", "ERROR: Input text is in the XML layout; use -x (-f compiles it as asked). "},
      {{"-c", "-t"}, "xml.txt", "ERROR: Input text is in the XML layout; use -x (-f compiles it as asked). "},
      {{"-c", "-t"}, "plain.txt",
       "ERROR: Input text is in the plain layout; use neither -t nor -x (-f compiles it as asked). "},
      {{"-c", "-x"}, "plain.txt",
       "ERROR: Input text is in the plain layout; use neither -t nor -x (-f compiles it as asked). "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input + " " + row.args.back());
    Put("table.tlk", ReadBytes(sample));
    const RunResult run = Run(row.args, row.input, "table.tlk");
    EXPECT_EQ(run.status, -2);
    EXPECT_EQ(AfterBanner(run),
              Joined({kTxtHeader, "\treading input file.", "\tparsing input file.", row.line + row.input, ""},
                     UsageLines()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(dir.File("table.tlk")), ReadBytes(sample));
    // With -q the error line alone.
    std::vector<std::string> quiet = row.args;
    quiet.push_back("-q");
    EXPECT_EQ(Run(quiet, row.input, "table.tlk").out, row.line + row.input + "\n");
  }
  // -f compiles it in the layout asked for, as before: nine entries with
  // empty strings, the hint on standard error.
  const RunResult forced = Run({"-c", "-f"}, "nesting.txt", "table.tlk");
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(ErrLines(forced), Warned({"the input looks like the nesting text layout: use -t"}));
  EXPECT_NE(ReadBytes(dir.File("table.tlk")), ReadBytes(sample));
  // The right option compiles it back to the table.
  EXPECT_EQ(Run({"-c", "-t"}, "nesting.txt", "back.tlk").status, 0);
  EXPECT_EQ(ReadBytes(dir.File("back.tlk")), ReadBytes(sample));
}

// Row 8: a text without entries says why on standard error; standard
// output is as it was.
TEST_F(HandEditRuns, ATextWithoutEntriesSaysWhy) {
  const std::vector<std::string> noEntry = {kTxtHeader, "\treading input file.", "\tparsing input file.",
                                            "\t\tcount: 0", "", "ERROR: Parsing failed.in.txt"};
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Bytes text;
    std::vector<std::string> err;
  };
  const std::vector<Row> rows = {
      {"empty", {"-c"}, {}, {"strandel: cannot compile 'in.txt': the text is empty: it holds no entry"}},
      {"a byte-order mark alone", {"-c"}, {0xFF, 0xFE}, {"strandel: cannot compile 'in.txt': the text is empty: it holds no entry"}},
      {"blank lines, -t", {"-cut"}, Utf8("\n\n\n"), {"strandel: cannot compile 'in.txt': the text is empty: it holds no entry"}},
      {"a spreadsheet export",
       {"-cu"},
       Utf8("5\tHello\n6\tBye\n"),
       {"strandel: warning: line 1, column 1: \"5\\u0009Hello\" is ignored, before the first entry: an entry is {ID} "
        "on a line of its own, its string on the next line, then an empty line",
        "strandel: warning: line 2, column 1: \"6\\u0009Bye\" is ignored, before the first entry: an entry is {ID} on "
        "a line of its own, its string on the next line, then an empty line",
        "strandel: cannot compile 'in.txt': line 1: \"5\\u0009Hello\" looks like a row of a spreadsheet export "
        "(columns separated by tabs), not a talk table text: each entry is {ID} on a line of its own, its string "
        "on the next line, then an empty line"}},
      {"an ID line at the end",
       {"-cu"},
       Utf8("\n{5}"),
       {"strandel: warning: line 2, column 1: \"{5}\" has no string line after it before the text ends, so ID \"5\" "
        "(entry 1, line 2) is lost",
        "strandel: cannot compile 'in.txt': line 2, column 1: \"{5}\" has no string line after it before the text "
        "ends, so ID \"5\" (entry 1, line 2) is lost"}},
      {"no {ID} line, -t",
       {"-cut"},
       Utf8("just words\n"),
       {"strandel: warning: line 1, column 1: \"just words\" is ignored, before the first entry: -t reads an entry as "
        "{ID} on a line of its own, then {string}, then an empty line",
        "strandel: cannot compile 'in.txt': no {ID} line was found (the first text, on line 1, is \"just words\"): "
        "-t reads each entry as {ID} on a line of its own, then {string}, then an empty line"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Put("in.txt", row.text);
    const RunResult run = Run(row.args, "in.txt", "out.tlk");
    EXPECT_EQ(run.status, -7);
    EXPECT_EQ(AfterBanner(run), noEntry);
    EXPECT_EQ(ErrLines(run), row.err);
    EXPECT_FALSE(FileExists(dir.File("out.tlk")));
  }
}

}  // namespace
}  // namespace strandel::test

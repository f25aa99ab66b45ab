// Both conversions end to end: hand-made talk tables decoded into each text
// layout, hand-written texts compiled into talk tables whose every byte is
// worked out from the file layout, the progress and count lines of each
// stage, and round trips through every layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

constexpr std::uint32_t kNull = 0xFFFFFFFF;

// ---- Text layouts ---------------------------------------------------------

using Entry = TextEntry;

// Plain: {ID}, the text with LF and CR written as backslash-n and
// backslash-r, an empty line.
std::u16string PlainText(const std::vector<Entry>& entries) {
  std::u16string out;
  for (const Entry& e : entries) {
    out += u"{" + e.id + u"}\r\n";
    for (const char16_t c : e.text) {
      if (c == u'\n') {
        out += u"\\n";
      } else if (c == u'\r') {
        out += u"\\r";
      } else {
        out += c;
      }
    }
    out += u"\r\n\r\n";
  }
  return out;
}

struct Layout {
  const char* name;
  std::string letters;  // appended to -d or -c
  std::u16string (*render)(const std::vector<Entry>&);
};
const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"plain", "", PlainText}, {"nesting", "t", NestingText}, {"xml", "x", XmlText}};
  return layouts;
}

// ---- Decoding ---------------------------------------------------------------

// Tree values -66, -67, 0, -1: node 0 = (A, B), node 1 = (node 0, end) is
// the root, so A is 00, B is 01 and the end of string is 1.  The word 0x12
// holds the bits 0 1 0 0 1 0 0 ...: from bit 0 "BA", from bit 2 "A", and
// from bit 4 the end at once (an empty text).  Two records are null: one by
// its ID, one by its offset.  0xFFFFFFFE is printed as -2.
Bytes DecodingExample() {
  return LayOutTalkTable({{7, 0}, {kNull, 0}, {8, 2}, {0xFFFFFFFE, 4}, {10, kNull}}, {-66, -67, 0, -1}, {0x12});
}

// Tree -11, -14, -66, 0, -1, 1: node 0 = (LF, CR), node 1 = (A, node 0),
// root node 2 = (end, node 1).  End is 0, A 10, LF 110, CR 111.  "A" CR LF
// "A" is 10 111 110 10 0: bits 0, 2-6 and 8 set, the word 0x17D.
Bytes LineBreakExample() { return LayOutTalkTable({{3, 0}}, {-11, -14, -66, 0, -1, 1}, {0x17D}); }

TEST(DecodeCommand, HandMadeTablesGiveTheExactTextOfEachLayout) {
  const std::u16string xmlHead = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n";
  const std::u16string xmlSeven =
      u"    <tlkElement>\r\n        <tlkID>7</tlkID>\r\n        <tlkString>BA</tlkString>\r\n    </tlkElement>\r\n";
  const std::u16string xmlEight =
      u"    <tlkElement>\r\n        <tlkID>8</tlkID>\r\n        <tlkString>A</tlkString>\r\n    </tlkElement>\r\n";
  const std::u16string xmlMinusTwo =
      u"    <tlkElement>\r\n        <tlkID>-2</tlkID>\r\n        <tlkString></tlkString>\r\n    </tlkElement>\r\n";
  struct Case {
    const char* name;
    Bytes table;
    std::string option;
    std::u16string text;  // after the byte-order mark
    std::vector<std::string> progress;  // up to the writing line
  };
  const std::vector<Case> cases = {
      {"plain", DecodingExample(), "-d", u"{7}\r\nBA\r\n\r\n{8}\r\nA\r\n\r\n{-2}\r\n\r\n\r\n", DecodeProgress(3, 2)},
      {"plain -i", DecodingExample(), "-di", u"{7}\r\nBA\r\n\r\n{8}\r\nA\r\n\r\n", DecodeProgress(3, 2, 1)},
      {"nesting", DecodingExample(), "-dt", u"{7}\r\n{BA}\r\n\r\n{8}\r\n{A}\r\n\r\n{-2}\r\n{}\r\n\r\n",
       DecodeProgress(3, 2)},
      {"nesting -i", DecodingExample(), "-dti", u"{7}\r\n{BA}\r\n\r\n{8}\r\n{A}\r\n\r\n", DecodeProgress(3, 2, 1)},
      {"xml", DecodingExample(), "-dx", xmlHead + xmlSeven + xmlEight + xmlMinusTwo + u"</tlkList>\r\n",
       DecodeProgress(3, 2)},
      {"xml -i", DecodingExample(), "-dxi", xmlHead + xmlSeven + xmlEight + u"</tlkList>\r\n", DecodeProgress(3, 2, 1)},
      {"xml wins over nesting", DecodingExample(), "-dtx",
       xmlHead + xmlSeven + xmlEight + xmlMinusTwo + u"</tlkList>\r\n", DecodeProgress(3, 2)},
      // Line breaks: escaped in the plain layout only.
      {"plain line breaks", LineBreakExample(), "-d", u"{3}\r\nA\\r\\nA\r\n\r\n", DecodeProgress(1, 0)},
      {"plain line breaks -i", LineBreakExample(), "-di", u"{3}\r\nA\\r\\nA\r\n\r\n", DecodeProgress(1, 0, 0)},
      {"nesting line breaks", LineBreakExample(), "-dt", u"{3}\r\n{A\r\nA}\r\n\r\n", DecodeProgress(1, 0)},
      {"xml line breaks", LineBreakExample(), "-dx",
       xmlHead + u"    <tlkElement>\r\n        <tlkID>3</tlkID>\r\n        <tlkString>A\r\nA</tlkString>\r\n"
                 u"    </tlkElement>\r\n</tlkList>\r\n",
       DecodeProgress(1, 0)},
      // Only null records: no entry at all.
      {"all null plain", LayOutTalkTable({{kNull, 0}, {1, kNull}}, {-66, -67, 0, -1}, {0x12}), "-d", u"",
       DecodeProgress(0, 2)},
      {"all null xml", LayOutTalkTable({{kNull, 0}, {1, kNull}}, {-66, -67, 0, -1}, {0x12}), "-dx",
       xmlHead + u"</tlkList>\r\n", DecodeProgress(0, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.File("in.tlk"), c.table);
    const RunResult run = RunStrandel({c.option, dir.File("in.tlk"), dir.File("out.txt")});
    ExpectBanner(run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterBanner(run), Completed(c.progress));
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), TextFile(c.text));
  }
}

TEST(DecodeCommand, WritingOverALongerFileLeavesExactlyTheNewBytes) {
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), DecodingExample());
  WriteBytes(dir.File("out.txt"), Bytes(4000, 0x41));
  const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), dir.File("out.txt")});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), TextFile(u"{7}\r\nBA\r\n\r\n{8}\r\nA\r\n\r\n{-2}\r\n\r\n\r\n"));
}

// ---- Compiling ----------------------------------------------------------------

// One entry, ID 7, text "aab".  Characters in table order: end (1), a (2),
// b (1).  The tree: root = (a, X), X = (end, b), so a is 0, end 10, b 11 and
// "aab" + end is 0 0 11 10: the word 0x1C.  Serialized: X is pair 0
// (-1, -99), the root pair 1 (-98, 0).
Bytes WorkedExampleTable() { return WrittenTable({12, 24, 44, 1, 7, 0, 4, -1, -99, -98, 0, 1, 28}); }

TEST(CompileCommand, TheWorkedExampleGivesTheSame172BytesFromEveryLayout) {
  const std::vector<Entry> entries = {{u"7", u"aab"}};
  const Bytes expected = WorkedExampleTable();
  ASSERT_EQ(expected.size(), 172u);
  struct Case {
    const char* name;
    std::string option;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"plain", "-c", TextFile(PlainText(entries))},
      {"nesting", "-ct", TextFile(NestingText(entries))},
      {"xml", "-cx", TextFile(XmlText(entries))},
      {"xml wins over nesting", "-ctx", TextFile(XmlText(entries))},
      {"-i means nothing here", "-ci", TextFile(PlainText(entries))},
      // The parsers need no byte-order mark.
      {"plain without byte-order mark", "-c", Utf16Le(PlainText(entries))},
      {"xml without byte-order mark", "-cx", Utf16Le(XmlText(entries))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.File("in.txt"), c.file);
    const RunResult run = RunStrandel({c.option, dir.File("in.txt"), dir.File("out.tlk")});
    ExpectBanner(run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterBanner(run), Completed(CompileProgress(1, 3)));
    EXPECT_EQ(ReadBytes(dir.File("out.tlk")), expected);
  }
}

TEST(CompileCommand, AddingIdsPrefixesEveryNonEmptyText) {
  // Under -a, "x" becomes "5:x" while the empty text of 6 stays empty.
  // Table order (four keys, one bucket, ascending): end (2), '5', ':', 'x'
  // (1 each).  Merges: '5' + ':' -> X1 (2); 'x' + end -> X2 (3); X1 + X2 ->
  // root.  Codes: '5' 00, ':' 01, 'x' 10, end 11.  "5:x" + end is
  // 00 01 10 11 at bit 0, "" + end is 11 at bit 8: the word 0x3D8.
  // Serialized (right child first): root 0, X2 1, X1 2; pairs X1 (-54, -59),
  // X2 (-121, -1), root (0, 1).
  const Bytes expected = WrittenTable({12, 32, 60, 2, 5, 0, 6, 8, 6, -54, -59, -121, -1, 0, 1, 1, 0x3D8});
  const std::vector<Entry> entries = {{u"5", u"x"}, {u"6", u""}};
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    WriteBytes(dir.File("in.txt"), TextFile(layout.render(entries)));
    const RunResult run = RunStrandel({"-ca" + layout.letters, dir.File("in.txt"), dir.File("out.tlk")});
    ExpectBanner(run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterBanner(run), Completed(CompileProgress(2, 4, 1)));
    EXPECT_EQ(ReadBytes(dir.File("out.tlk")), expected);
  }
}

TEST(CompileCommand, ATextWithoutEntriesFailsAfterTheCountLine) {
  const std::u16string declaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
  struct Case {
    const char* name;
    std::string option;
    Bytes file;
    bool countLine;  // whether the parser got as far as the count
  };
  const std::vector<Case> cases = {
      {"plain, empty file", "-c", {}, true},
      {"plain, byte-order mark only", "-c", {0xFF, 0xFE}, true},
      {"plain, no ID", "-c", TextFile(u"just words\r\n\r\n"), true},
      {"nesting, empty file", "-ct", {}, true},
      {"nesting, byte-order mark only", "-ct", {0xFF, 0xFE}, true},
      {"nesting, an ID without a text", "-ct", TextFile(u"{1}\r\n"), true},
      {"xml, empty list", "-cx", TextFile(declaration + u"<tlkList></tlkList>"), true},
      {"xml, list of a line break", "-cx", TextFile(declaration + u"\r\n<tlkList>\r\n</tlkList>\r\n"), true},
      // XML fails before any count when its structure is missing.
      {"xml, empty file", "-cx", {}, false},
      {"xml, byte-order mark only", "-cx", {0xFF, 0xFE}, false},
      {"xml, no declaration", "-cx", TextFile(u"<tlkList><tlkElement><tlkID>1</tlkID></tlkElement></tlkList>"),
       false},
      {"xml, single quotes", "-cx",
       TextFile(u"<?xml version='1.0' encoding='UTF-16'?><tlkList></tlkList>"), false},
      {"xml, no list end", "-cx", TextFile(declaration + u"<tlkList><tlkElement><tlkID>1</tlkID></tlkElement>"),
       false},
      {"xml, element not closed", "-cx", TextFile(declaration + u"<tlkList><tlkElement><tlkID>1</tlkID></tlkList>"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.File("in.txt"), c.file);
    const RunResult run = RunStrandel({c.option, dir.File("in.txt"), dir.File("out.tlk")});
    ExpectBanner(run);
    std::vector<std::string> expected{kTxtHeader, "\treading input file.", "\tparsing input file."};
    if (c.countLine) expected.push_back("\t\tcount: 0");
    expected.push_back("");
    expected.push_back("ERROR: Parsing failed." + dir.File("in.txt"));
    EXPECT_EQ(AfterBanner(run), expected);
    EXPECT_EQ(run.status, -7);
    EXPECT_FALSE(FileExists(dir.File("out.tlk")));
  }
}

// ---- Round trips ------------------------------------------------------------

// Entries every layout can carry: empty texts, repeated texts and IDs,
// line breaks, characters beyond ASCII (a surrogate pair and code units from
// 0x8000 up included), negative IDs and both ends of the ID range.  The IDs
// are written as the decoder prints them.
std::vector<Entry> CommonEntries() {
  return {
      {u"1", u"Hello"},
      {u"2", u""},
      {u"3", u"Hello"},
      {u"-2", u"Line one\nLine two"},
      {u"-2147483648", u"CR\r\nLF and a lone \r here"},
      {u"2147483647", u"caf\u00E9 \u65E5\u672C \U0001F600"},
      {u"0", u"\u8000\uFFFD\uFFFF"},
      {u"1", u"the same ID again"},
      {u"4", u""},
      {u"5", u"A longer sentence, so that the bit stream runs over several words: "
             u"the quick brown fox jumps over the lazy dog 0123456789."},
      {u"6", u"  blanks around  "},
  };
}

// Texts that only some layouts can carry.
std::vector<Entry> ExtraEntries(const std::string& layout) {
  if (layout == "plain") {
    // Backslashes before anything but n and r, tags of the XML layout.
    return {{u"100", u"C:\\path\\to\\file \\t"}, {u"101", u"<tlkString>x</tlkString>"}, {u"102", u"trailing\\"}};
  }
  if (layout == "nesting") {
    // Backslash-n stays two characters, tags mean nothing.
    return {{u"100", u"a\\nb\\rc"}, {u"101", u"</tlkElement></tlkList>"}, {u"102", u"x\ry"}};
  }
  // XML: braces, backslash sequences, entities and brackets that are no tags.
  return {{u"100", u"{braces} and \\n"}, {u"101", u"&amp; <b> \"q\" </tlk"}, {u"102", u"}\r\n{"}};
}

TEST(CommandRoundTrip, CompileThenDecodeGivesBackTheSameTextAndRecompilingGivesTheSameTable) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const std::vector<Entry> entries = Joined(CommonEntries(), ExtraEntries(layout.name));
    const Bytes text = TextFile(layout.render(entries));
    TempDir dir;
    WriteBytes(dir.File("in.txt"), text);

    const RunResult compile = RunStrandel({"-c" + layout.letters, dir.File("in.txt"), dir.File("one.tlk")});
    ASSERT_EQ(compile.status, 0) << compile.out;
    const RunResult decode = RunStrandel({"-d" + layout.letters, dir.File("one.tlk"), dir.File("back.txt")});
    ASSERT_EQ(decode.status, 0) << decode.out;
    EXPECT_EQ(AfterBanner(decode), Completed(DecodeProgress(static_cast<int>(entries.size()), 0)));
    EXPECT_EQ(ReadBytes(dir.File("back.txt")), text);

    const RunResult again = RunStrandel({"-c" + layout.letters, dir.File("back.txt"), dir.File("two.tlk")});
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(ReadBytes(dir.File("two.tlk")), ReadBytes(dir.File("one.tlk")));
  }
}

TEST(CommandRoundTrip, ATableDecodedInAnyLayoutCompilesBackToTheSameBytes) {
  const std::vector<Entry> entries = CommonEntries();
  TempDir dir;
  WriteBytes(dir.File("in.txt"), TextFile(PlainText(entries)));
  const RunResult compile = RunStrandel({"-c", dir.File("in.txt"), dir.File("table.tlk")});
  ASSERT_EQ(compile.status, 0) << compile.out;
  const Bytes table = ReadBytes(dir.File("table.tlk"));
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const std::string text = dir.File(std::string("table.") + layout.name);
    const std::string back = dir.File(std::string("back.") + layout.name);
    ASSERT_EQ(RunStrandel({"-d" + layout.letters, dir.File("table.tlk"), text}).status, 0);
    EXPECT_EQ(ReadBytes(text), TextFile(layout.render(entries)));
    ASSERT_EQ(RunStrandel({"-c" + layout.letters, text, back}).status, 0);
    EXPECT_EQ(ReadBytes(back), table);
  }
}

TEST(CommandRoundTrip, ATableWhoseTextsAreAllEmptyCompilesAndDecodesBack) {
  const std::vector<Entry> entries = {{u"1", u""}, {u"2", u""}, {u"-5", u""}};
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    const Bytes text = TextFile(layout.render(entries));
    WriteBytes(dir.File("in.txt"), text);
    const RunResult compile = RunStrandel({"-c" + layout.letters, dir.File("in.txt"), dir.File("out.tlk")});
    ExpectBanner(compile);
    ASSERT_EQ(compile.status, 0);
    EXPECT_EQ(AfterBanner(compile), Completed(CompileProgress(3, 1)));  // the end of string is the only character

    const RunResult decode = RunStrandel({"-d" + layout.letters, dir.File("out.tlk"), dir.File("back.txt")});
    ExpectBanner(decode);
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(AfterBanner(decode), Completed(DecodeProgress(3, 0)));
    EXPECT_EQ(ReadBytes(dir.File("back.txt")), text);

    // Leaving out the empty texts leaves nothing but the frame of the layout.
    const RunResult ignore = RunStrandel({"-di" + layout.letters, dir.File("out.tlk"), dir.File("none.txt")});
    EXPECT_EQ(ignore.status, 0);
    EXPECT_EQ(AfterBanner(ignore), Completed(DecodeProgress(3, 0, 3)));
    EXPECT_EQ(ReadBytes(dir.File("none.txt")), TextFile(layout.render({})));
  }
}

}  // namespace
}  // namespace strandel::test

// -u and -e end to end: the built program on a talk table whose strings
// break the other layouts, checked by the program itself (round trips to the
// same bytes), by xmllint and by Python's XML parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

// Every string that trips up the UTF-16 layouts or XML: markup, CR and LF
// in every combination, braces, a backslash-n, characters outside the BMP,
// controls, unpaired surrogates, and U+FFFE/U+FFFF.  (U+0000 cannot stand
// in a talk table's string: it ends the string.)
const std::vector<std::pair<std::u16string, std::u16string>>& Strings() {
  static const std::vector<std::pair<std::u16string, std::u16string>> rows = {
      {u"1", u"a < b && c > d"},
      {u"2", u"]]> and </tlkString></tlkElement></tlkList>"},
      {u"3", u"\r"},
      {u"4", u"one\ntwo"},
      {u"5", u"one\r\ntwo\r\n"},
      {u"6", u"{12}\r\n{x}"},
      {u"7", u"back\\nslash\\r"},
      {u"8", u"\U0001F600\U00010000\U0010FFFF"},
      {u"9", std::u16string{u'\x01', u'\x1B', u'\x1F', u'\t'}},
      {u"10", std::u16string{u'x', u'\xD800', u'y', u'\xDFFF', u'\xDBFF'}},
      {u"11", std::u16string{u'\xFFFE', u'\xFFFF', u'"', u'\''}},
      {u"-2", u"   "},
      {u"12", u""},
  };
  return rows;
}

// The strings of the rows the plain, nesting and -x layouts can all carry
// (no braces, backslashes or markup), with what -u must keep.
const std::vector<std::pair<std::u16string, std::u16string>>& LayoutStrings() {
  static const std::vector<std::pair<std::u16string, std::u16string>> rows = {
      {u"1", u"\r"},
      {u"2", u"one\ntwo"},
      {u"3", u"one\r\ntwo\r\n"},
      {u"4", u"\U0001F600 \u00E9\u20AC"},
      {u"5", std::u16string{u'\x01', u'\x1B', u'\t', u'\xFFFE', u'\xFFFF'}},
      {u"10", std::u16string{u'x', u'\xD800', u'y', u'\xDFFF', u'\xDBFF'}},
  };
  return rows;
}

// An ASCII text as the bytes of a UTF-16LE file with its byte-order mark.
std::string Utf16(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

std::string Hex(std::u16string_view units) {
  std::string out;
  char hex[6];
  for (const char16_t unit : units) {
    std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(unit));
    out += hex;
  }
  return out;
}

class TextFormsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = Compile(Strings(), "table.tlk");
    layoutTable_ = Compile(LayoutStrings(), "layouts.tlk");
  }
  // A talk table of `rows`, compiled by the program from a -e text.
  Bytes Compile(const std::vector<std::pair<std::u16string, std::u16string>>& rows, const std::string& name) {
    EntryList entries;
    for (const auto& [id, text] : rows) entries.push_back(TalkEntry{id, text});
    std::uint32_t ignored = 0;
    WriteBytes(dir_.File(name + ".xml"), FormatTextBytes(entries, TextLayout::kXml, {true, true}, false, ignored));
    const RunResult run = Run({"-c", "-x", "-e", "-u", name + ".xml", name});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadBytes(dir_.File(name));
  }
  RunResult Run(const std::vector<std::string>& args) const { return RunStrandel(args, dir_.path()); }
  // -d with `options` into `text`, then -c with them back into a table that
  // must be the same bytes.
  void RoundTrip(const std::string& table, const std::vector<std::string>& options, const std::string& text) {
    std::vector<std::string> args = {"-d"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {table, text});
    const RunResult down = Run(args);
    ASSERT_EQ(down.status, 0) << down.err;
    args[0] = "-c";
    args[args.size() - 2] = text;
    args.back() = text + ".tlk";
    const RunResult up = Run(args);
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(ReadBytes(dir_.File(text + ".tlk")), ReadBytes(dir_.File(table))) << text;
  }
  bool Has(const char* tool) const {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
  }

  TempDir dir_;
  Bytes table_;
  Bytes layoutTable_;
};

TEST_F(TextFormsE2e, EveryLayoutAndEncodingGivesBackTheSameTable) {
  ASSERT_FALSE(table_.empty());
  ASSERT_FALSE(layoutTable_.empty());
  RoundTrip("layouts.tlk", {"-u"}, "plain8.txt");
  RoundTrip("layouts.tlk", {"-t", "-u"}, "nesting8.txt");
  RoundTrip("layouts.tlk", {"-x", "-u"}, "xml8.txt");
  RoundTrip("layouts.tlk", {"-x", "-e"}, "layouts16.xml");
  RoundTrip("table.tlk", {"-x", "-e"}, "standard16.xml");
  RoundTrip("table.tlk", {"-x", "-e", "-u"}, "standard8.xml");
}

TEST_F(TextFormsE2e, Utf8HasNoMarkLfLineBreaksAndWarnsOfLoneSurrogates) {
  const RunResult run = Run({"-d", "-t", "-u", "layouts.tlk", "out.txt"});
  ASSERT_EQ(run.status, 0);
  const Bytes bytes = ReadBytes(dir_.File("out.txt"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text,
            "{1}\n{\r}\n\n{2}\n{one\ntwo}\n\n{3}\n{one\r\ntwo\r\n}\n\n{4}\n{\xF0\x9F\x98\x80 \xC3\xA9\xE2\x82\xAC}\n\n"
            "{5}\n{\x01\x1B\t\xEF\xBF\xBE\xEF\xBF\xBF}\n\n{10}\n{x\xED\xA0\x80y\xED\xBF\xBF\xED\xAF\xBF}\n\n");
  EXPECT_EQ(run.err,
            "strandel: warning: ID 10: unpaired surrogate U+D800 and 2 more written in the three-byte form of its "
            "value, which only this program reads back\n");
  // Read back as written (no byte-order mark, the three-byte forms in the
  // first lines): UTF-8 as -u expects, so no hint at another encoding.
  const RunResult back = Run({"-c", "-t", "-u", "out.txt", "back.tlk"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(ReadBytes(dir_.File("back.tlk")), layoutTable_);
  EXPECT_EQ(back.err, "strandel: warning: ID 10: unpaired surrogate U+D800 read from its three-byte form\n");
  // The same text with CR LF line breaks and a byte-order mark reads the same.
  std::string crlf = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Line breaks of the layout only: those that follow a brace.
    crlf += text[i] == '\n' && i > 0 && text[i - 1] == '}' ? std::string("\r\n") : std::string(1, text[i]);
  }
  WriteBytes(dir_.File("crlf.txt"), Bytes(crlf.begin(), crlf.end()));
  const RunResult up = Run({"-c", "-t", "-u", "crlf.txt", "crlf.tlk"});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(ReadBytes(dir_.File("crlf.tlk")), layoutTable_);
  EXPECT_EQ(up.err, "strandel: warning: ID 10: unpaired surrogate U+D800 read from its three-byte form\n");
}

// --strict turns the warnings into -7 in both directions: the result line is
// the parse failure's, and no output is written (an old one stays as it was).
TEST_F(TextFormsE2e, StrictFailsOnAWarningAndWritesNothing) {
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir_.File("strict.txt"), old);
  const RunResult down = Run({"-d", "-t", "-u", "-f", "--strict", "layouts.tlk", "strict.txt"});
  EXPECT_EQ(down.status, -7);
  ASSERT_FALSE(down.lines.empty());
  EXPECT_EQ(down.lines.back(), "ERROR: Parsing failed.layouts.tlk");
  EXPECT_NE(down.err.find("strandel: warning: ID 10: unpaired surrogate U+D800"), std::string::npos) << down.err;
  EXPECT_NE(down.err.find("strandel: --strict: the warnings above fail the run; nothing was written\n"),
            std::string::npos)
      << down.err;
  EXPECT_EQ(ReadBytes(dir_.File("strict.txt")), old);

  ASSERT_EQ(Run({"-d", "-t", "-u", "layouts.tlk", "lone.txt"}).status, 0);
  const RunResult up = Run({"-c", "-t", "-u", "--strict", "lone.txt", "lone.tlk"});
  EXPECT_EQ(up.status, -7);
  ASSERT_FALSE(up.lines.empty());
  EXPECT_EQ(up.lines.back(), "ERROR: Parsing failed.lone.txt");
  EXPECT_FALSE(FileExists(dir_.File("lone.tlk")));
  // Without --strict the same runs succeed, warning only.
  EXPECT_EQ(Run({"-c", "-t", "-u", "lone.txt", "lone.tlk"}).status, 0);
}

TEST_F(TextFormsE2e, StandardXmlWarnsByIdAndPassesXmlToolsAndPython) {
  const RunResult run16 = Run({"-d", "-x", "-e", "table.tlk", "out16.xml"});
  ASSERT_EQ(run16.status, 0);
  EXPECT_EQ(run16.err,
            "strandel: warning: ID 9: U+0001 and 2 more code units XML 1.0 cannot carry, written as <tlkUnit "
            "hex=\"...\"/>\n"
            "strandel: warning: ID 10: U+D800 and 2 more code units XML 1.0 cannot carry, written as <tlkUnit "
            "hex=\"...\"/>\n"
            "strandel: warning: ID 11: U+FFFE and 1 more code units XML 1.0 cannot carry, written as <tlkUnit "
            "hex=\"...\"/>\n");
  ASSERT_EQ(Run({"-d", "-x", "-e", "-u", "table.tlk", "out8.xml"}).status, 0);

#ifdef _WIN32
  // The tools are run through a POSIX shell.  Windows builds are held to the
  // Linux build's bytes instead: the sample files, and CI's comparison of
  // both builds on a large table.
  GTEST_SKIP() << "xmllint and python3 run through a POSIX shell: not on Windows";
#endif
  if (!Has("xmllint")) {
    std::printf("xmllint is missing: the check with xmllint is skipped\n");
  } else {
    for (const char* file : {"out16.xml", "out8.xml"}) {
      const std::string command = "xmllint --noout '" + dir_.File(file) + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << file;
    }
  }
  if (!Has("python3")) {
    GTEST_SKIP() << "python3 is missing: the check with Python's XML parser is skipped";
  }
  // Python reads each document and prints every string as hexadecimal code
  // units, <tlkUnit/> turned back into its unit.
  std::ofstream(dir_.File("read.py")) << R"(import sys, xml.dom.minidom
doc = xml.dom.minidom.parse(sys.argv[1])
for element in doc.getElementsByTagName('tlkElement'):
    def text(node):
        out = ''
        for child in node.childNodes:
            if child.nodeType in (child.TEXT_NODE, child.CDATA_SECTION_NODE):
                out += child.data
            elif child.nodeType == child.ELEMENT_NODE and child.tagName == 'tlkUnit':
                out += chr(int(child.getAttribute('hex'), 16))
        return out
    units = text(element.getElementsByTagName('tlkString')[0]).encode('utf-16-le', 'surrogatepass')
    ident = text(element.getElementsByTagName('tlkID')[0])
    print(ident + ': ' + ''.join('%02X%02X ' % (units[i + 1], units[i]) for i in range(0, len(units), 2)))
)";
  std::string expected;
  for (const auto& [id, text] : Strings()) expected += std::string(id.begin(), id.end()) + ": " + Hex(text) + "\n";
  for (const char* file : {"out16.xml", "out8.xml"}) {
    const std::string out = dir_.File(std::string(file) + ".py.txt");
    const std::string command = "python3 '" + dir_.File("read.py") + "' '" + dir_.File(file) + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << file;
    const Bytes got = ReadBytes(out);
    EXPECT_EQ(std::string(got.begin(), got.end()), expected) << file;
  }
}

TEST_F(TextFormsE2e, MalformedInputIsRefusedWithItsPlace) {
  struct Case {
    std::vector<std::string> options;
    std::string bytes;
    std::string note;
  } cases[] = {
      {{"-x", "-e", "-u"},
       "<?xml version=\"1.0\"?>\n<tlkList>\n  <tlkElement><tlkID>1</tlkID><tlkString>a</tlkStrin></tlkElement>\n",
       "line 3, column 45: Start-end tags mismatch"},
      {{"-x", "-e", "-u"},
       "<tlkList>\n<tlkElement><tlkID>1</tlkID><tlkString>a & b</tlkString></tlkElement></tlkList>",
       "line 2, column 42: '&' that starts no entity or character reference (write & as &amp;)"},
      {{"-u"}, "{1}\nok\n\n{2}\nbad \xC3\x28\n\n", "malformed UTF-8 at byte 16 (line 5): a character cut short"},
      {{"-x", "-e", "-u"},
       "<tlkList>\n\xFF</tlkList>",
       "line 2: malformed UTF-8 at byte 10: a byte that starts no UTF-8 character"},
      // A character reference to a character XML does not allow, which the
      // parser would take for the end of the string: never cut, refused.
      {{"-x", "-e"},
       Utf16("<tlkList>\n<tlkElement><tlkID>1</tlkID><tlkString>ab&#0;cd</tlkString></tlkElement></tlkList>"),
       "line 2, column 42: a character reference to U+0000 (a control character), which XML 1.0 does not allow; "
       "write the code unit as <tlkUnit hex=\"0000\"/>"},
      {{"-x", "-e", "-u"},
       "<tlkList>\n<tlkElement><tlkID>1</tlkID><tlkString>ab&#x0;cd</tlkString></tlkElement></tlkList>",
       "line 2, column 42: a character reference to U+0000 (a control character), which XML 1.0 does not allow; "
       "write the code unit as <tlkUnit hex=\"0000\"/>"},
      {{"-x", "-e", "-u"},
       "<tlkList>\n<tlkElement><tlkID>1</tlkID><tlkString>a\x1B</tlkString></tlkElement></tlkList>",
       "line 2, column 41: the character U+001B (a control character), which XML 1.0 does not allow; "
       "write the code unit as <tlkUnit hex=\"001B\"/>"},
      // A comment's start inside an attribute value starts no comment.
      {{"-x", "-e", "-u"},
       "<tlkList>\n<tlkElement a=\"<!--\"><tlkID>1</tlkID><tlkString>a & b --></tlkString></tlkElement></tlkList>",
       "line 2, column 51: '&' that starts no entity or character reference (write & as &amp;)"},
  };
  for (const Case& c : cases) {
    WriteBytes(dir_.File("bad.txt"), Bytes(c.bytes.begin(), c.bytes.end()));
    std::vector<std::string> args = {"-c"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"bad.txt", "bad.tlk"});
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, -7) << c.bytes;
    EXPECT_NE(run.err.find("strandel: cannot parse '" + dir_.File("bad.txt").substr(dir_.path().size() + 1) + "': " +
                           c.note),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(dir_.File("bad.tlk")));
  }
}

// A table whose text runs to several megabytes goes through the renderer's
// and the re-encoding sink's buffers in many blocks, so marks, surrogate
// pairs, escapes and special forms fall across block boundaries: the program
// must still write exactly what the whole entry list gives in memory.
TEST_F(TextFormsE2e, LargeTableStreamsTheSameBytesAsTheWholeList) {
  const std::vector<std::u16string> pieces = {
      u"plain words ", u"\u00E9\u20AC ", u"\U0001F600", u"a < b & c > d ", u"one\r\ntwo\n",
      std::u16string{u'\x1B', u'\xFFFE'}, std::u16string{u'x', u'\xD800', u'y'}, u"]]>", u"{7}"};
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  for (int i = 0; i < 70000; ++i) {
    std::u16string text;
    if (i % 17 != 0) {
      for (int k = 0; k < 3 + i % 11; ++k) text += pieces[static_cast<std::size_t>(i + 3 * k) % pieces.size()];
    }
    const std::string id = std::to_string(i * 3 + 1);
    rows.emplace_back(std::u16string(id.begin(), id.end()), text);
  }
  const Bytes table = Compile(rows, "large.tlk");
  ASSERT_FALSE(table.empty());

  struct Case {
    std::vector<std::string> options;
    TextLayout layout;
    TextForm form;
    bool ignoreEmpty;
  };
  const std::vector<Case> cases = {
      {{"-u"}, TextLayout::kPlain, {true, false}, false},
      {{"-t", "-u", "-i"}, TextLayout::kNesting, {true, false}, true},
      {{"-x", "-e"}, TextLayout::kXml, {false, true}, false},
      {{"-x", "-e", "-u", "-i"}, TextLayout::kXml, {true, true}, true},
  };
  for (const Case& c : cases) {
    // The plain layout's escapes are made while decoding, before encoding.
    EntryList entries;
    for (const auto& [id, text] : rows) {
      std::u16string shown;
      for (const char16_t unit : text) {
        if (c.layout == TextLayout::kPlain && (unit == u'\n' || unit == u'\r')) {
          shown += unit == u'\n' ? u"\\n" : u"\\r";
        } else {
          shown += unit;
        }
      }
      entries.emplace_back(id, shown);
    }
    std::uint32_t ignored = 0;
    const Bytes expected = FormatTextBytes(entries, c.layout, c.form, c.ignoreEmpty, ignored);
    ASSERT_GT(expected.size(), 3 * BufferedSink::kBlockSize);  // several blocks

    std::vector<std::string> args = {"-d"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"large.tlk", "large.out"});
    const RunResult run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes written = ReadBytes(dir_.File("large.out"));
    EXPECT_TRUE(written == expected) << c.options.size() << " options, first: " << c.options[0] << "; "
                                     << written.size() << " bytes written, " << expected.size() << " expected";
  }
}

}  // namespace
}  // namespace strandel::test

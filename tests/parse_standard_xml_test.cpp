// Reading standard XML (-e): every text form the program writes reads back,
// and malformed documents are refused with their place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

// Stands in for the consumer of parsed entries. The parser calls Add through XmlEntrySink, and the
// tests then compare rows as a whole, so a lost, doubled or reordered entry shows as a difference.
class Collect final : public XmlEntrySink {
 public:
  // The arguments are views that own no storage, so both are copied into strings. The rows can
  // then be compared after the parse has returned. Nothing is trimmed or converted, and an ID
  // stays the text it was in the document.
  void Add(std::u16string_view id, std::u16string_view text) override {
    rows.emplace_back(std::u16string(id), std::u16string(text));
  }
  // ID first, text second, in the order of the Add calls.
  std::vector<std::pair<std::u16string, std::u16string>> rows;
};

// Runs the parser on a byte string taken as UTF-8, which is what the true stands for. The size is
// passed along, so a U+0000 inside the input does not shorten it here. UTF-16 input has to call
// ParseStandardXml directly with false.
bool Read(std::string_view xml, Collect& out, XmlFailure& failure) {
  return ParseStandardXml(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size(), true, out, failure);
}

// Covers liberties another tool may take: a byte order mark, single quotes in the declaration,
// foreign attributes and elements, the text before the ID, and an entry with no tlkString, which
// reads as empty text.
TEST(StandardXml, ReadsWhatXmlToolsWrite) {
  Collect out;
  XmlFailure failure;
  ASSERT_TRUE(Read("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n<!-- made by hand -->\n"
                   "<tlkList xmlns:x=\"urn:x\" version=\"2\"><x:note>ignored</x:note>\r\n"
                   "  <tlkElement lang=\"de\"><tlkString>  </tlkString><tlkID> 5 </tlkID></tlkElement>\n"
                   "  <tlkElement>\n    <tlkID>6</tlkID>\n    <tlkString>a&amp;&#x1F600;&#13;\r\nb<![CDATA[<&]]>"
                   "<!--c--><tlkUnit hex=\"001b\"/>&quot;&apos;&#233;</tlkString>\n  </tlkElement>\n"
                   "  <tlkElement><tlkID>7</tlkID></tlkElement>\n</tlkList>\n",
                   out, failure))
      << failure.reason;
  // Blanks survive in both the ID and the text. In entry 6, &#13; gives a carriage return that
  // stays, while the raw CR LF after it becomes a single LF, as XML line-end handling demands;
  // together they read as \r\n. The CDATA section, the comment and the tlkUnit 001b then add <&,
  // nothing and U+001B.
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u" 5 ", u"  "}, {u"6", u"a&\U0001F600\r\nb<&\x1B\"'\u00E9"}, {u"7", u""}};
  EXPECT_EQ(out.rows, expected);
}

// Lines and columns count from 1. A structural fault is placed at the start of the offending tag:
// in the second tlkID case, 9 + 12 + 16 characters for the list tag, the element tag and the first
// ID come before it, hence column 38. The mismatched end tag is instead placed at its name, two
// characters after its "<", hence column 3.
TEST(StandardXml, RefusesWithLineAndColumn) {
  // A zero line or column, or an empty reason, means that the case leaves that part open; the loop
  // below then skips the comparison. The refusal itself and a reason that is not empty are still
  // required.
  struct Case {
    std::string xml;
    std::size_t line, column;
    std::string reason;
  } cases[] = {
      {"<tlkList>\n  <tlkElement><tlkID>1</tlkID>\n</tlkList>", 3, 3, ""},
      {"<tlkList>\n <tlkElement><tlkID>1</tlkID><tlkString>a & b</tlkString></tlkElement></tlkList>", 2, 0, ""},
      {"<other/>", 1, 1, "the root element is <other>, not <tlkList>"},
      {"", 0, 0, ""},
      {"<tlkList>\n<tlkElement><tlkString/></tlkElement></tlkList>", 2, 1, "<tlkElement> without <tlkID>"},
      {"<tlkList><tlkElement><tlkID>1</tlkID><tlkID>2</tlkID></tlkElement></tlkList>", 1, 38,
       "a second <tlkID> in one <tlkElement>"},
      {"<tlkList><tlkElement><tlkID>1</tlkID><tlkString>a<b>x</b></tlkString></tlkElement></tlkList>", 1, 50,
       "<b> inside <tlkString>; only <tlkUnit/> may stand there"},
      {"<tlkList><tlkElement><tlkID>1<b/></tlkID></tlkElement></tlkList>", 1, 30,
       "<b> inside <tlkID>; only <tlkUnit/> may stand there"},
      {"<tlkList><tlkElement><tlkID>1</tlkID><tlkString><tlkUnit hex=\"1B\"/></tlkString></tlkElement></tlkList>", 1,
       49, "<tlkUnit> without hex=\"XXXX\" (four hexadecimal digits)"},
      {"<tlkList>\xC3</tlkList>", 1, 0, "malformed UTF-8 at byte 9: a character cut short"},
  };
  for (const Case& c : cases) {
    Collect out;
    XmlFailure failure;
    EXPECT_FALSE(Read(c.xml, out, failure)) << c.xml;
    EXPECT_FALSE(failure.reason.empty());
    // An empty expected reason marks a case whose wording is not pinned down here, so a change in
    // that wording does not break the test.
    if (!c.reason.empty()) {
      EXPECT_EQ(failure.reason, c.reason) << c.xml;
    }
    if (c.line != 0) {
      EXPECT_EQ(failure.line, c.line) << c.xml << ": " << failure.reason;
    }
    if (c.column != 0) {
      EXPECT_EQ(failure.column, c.column) << c.xml << ": " << failure.reason;
    }
  }
}

// A character XML 1.0 does not allow, by reference or standing raw, is
// refused where it stands, naming the <tlkUnit/> form of its code unit: the
// parser would take "&#0;" for the end of the string and cut it there, and
// a control character for text.
TEST(StandardXml, RefusesCharactersXmlDoesNotAllow) {
  const std::string head = "<tlkList>\n<tlkElement><tlkID>1</tlkID><tlkString>ab";  // "&" in column 42
  const std::string tail = "cd</tlkString></tlkElement></tlkList>\n";
  // Builds the common ending of the expected reasons. The code unit is given as four upper-case
  // digits whatever the spelling in the document: &#x1b; and &#31; are answered with 001B and
  // 001F.
  const auto use = [](const char* hex) {
    return std::string(", which XML 1.0 does not allow; write the code unit as <tlkUnit hex=\"") + hex + "\"/>";
  };
  // This reason takes no tlkUnit ending, because a value past U+10FFFF is no character that four
  // hexadecimal digits could stand for.
  const std::string past = "a character reference to a value past U+10FFFF, which is no character";
  // The rows try decimal, hexadecimal and zero-padded spellings on both sides of the limits: 57343
  // is U+DFFF, the last surrogate, and 1114112 is 0x110000, one past the last character. The two
  // very long numbers catch overflow: cut to its low 32 or 64 bits, the hexadecimal one would be
  // 0x41 and pass for the letter A.
  struct Case {
    std::string middle;
    std::string reason;
  } cases[] = {
      {"&#0;", "a character reference to U+0000 (a control character)" + use("0000")},
      {"&#x0;", "a character reference to U+0000 (a control character)" + use("0000")},
      {"&#00000;", "a character reference to U+0000 (a control character)" + use("0000")},
      {"&#x1b;", "a character reference to U+001B (a control character)" + use("001B")},
      {"&#31;", "a character reference to U+001F (a control character)" + use("001F")},
      {"&#xD800;", "a character reference to U+D800 (a surrogate)" + use("D800")},
      {"&#57343;", "a character reference to U+DFFF (a surrogate)" + use("DFFF")},
      {"&#xFFFE;", "a character reference to U+FFFE" + use("FFFE")},
      {"&#xffff;", "a character reference to U+FFFF" + use("FFFF")},
      {"&#x110000;", past},
      {"&#1114112;", past},
      {"&#x100000000000000000041;", past},
      {"&#99999999999999999999999999;", past},
      {"\x01", "the character U+0001 (a control character)" + use("0001")},
      {"\x7F\x1F", "the character U+001F (a control character)" + use("001F")},
      {"\xEF\xBF\xBE", "the character U+FFFE" + use("FFFE")},
      {"\xEF\xBF\xBF", "the character U+FFFF" + use("FFFF")},
  };
  for (const Case& c : cases) {
    Collect out;
    XmlFailure failure;
    EXPECT_FALSE(Read(head + c.middle + tail, out, failure)) << c.reason;
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_EQ(failure.line, 2u) << c.reason;
    // U+007F is allowed in XML 1.0, so in the row that begins with it the refusal belongs to the
    // U+001F after it, one column later.
    EXPECT_EQ(failure.column, c.middle[0] == '\x7F' ? 43u : 42u) << c.reason;
  }
  // Anywhere in the document: in an attribute, in the prolog, after the list.
  const std::pair<std::string, std::size_t> places[] = {
      {"<tlkList>\n<tlkElement note=\"x&#1;\"><tlkID>1</tlkID></tlkElement></tlkList>", 20},
      {"<?xml version=\"1.0\"?><!-- \x02 -->\n<tlkList/>", 27},
      {"<tlkList/>\n\x03", 1},
      // (A U+0000 within the list ends the parser's text: it says so first.)
      {std::string("<tlkList/><!-- -->\n \0", 22), 2},
  };
  // Columns start again on each line, so the expected numbers count from the last line break
  // before the character. In the first row, <tlkElement note="x takes 19 columns and the reference
  // stands in column 20.
  for (const auto& [xml, column] : places) {
    Collect out;
    XmlFailure failure;
    EXPECT_FALSE(Read(xml, out, failure)) << xml;
    EXPECT_NE(failure.reason.find("which XML 1.0 does not allow"), std::string::npos) << failure.reason;
    EXPECT_EQ(failure.column, column) << xml;
  }
  // In UTF-16 the same, a surrogate standing alone included.
  for (const std::u16string& middle : {std::u16string(u"&#0;"), std::u16string(1, u'\xDC00')}) {
    const std::string ascii = head + tail;
    // Head and tail are plain ASCII, so widening them char by char gives the right UTF-16 units
    // and leaves the column at 42, as in the UTF-8 cases.
    const std::u16string text =
        std::u16string(head.begin(), head.end()) + middle + std::u16string(tail.begin(), tail.end());
    const Bytes bytes = TextFile(text);
    Collect out;
    XmlFailure failure;
    EXPECT_FALSE(ParseStandardXml(bytes.data(), bytes.size(), false, out, failure));
    EXPECT_EQ(failure.line, 2u);
    EXPECT_EQ(failure.column, 42u);
    // A middle of one unit is the lone surrogate; the other is the four-unit reference &#0;.
    EXPECT_NE(failure.reason.find(middle.size() == 1 ? "U+DC00 (a surrogate)" : "U+0000"), std::string::npos)
        << failure.reason;
  }
}

// The values sit on the edges of what is allowed: U+D7FF and U+E000 on either side of the
// surrogates, U+FFFD just before the refused U+FFFE, and 1114111, which is U+10FFFF in decimal.
// Leading zeros do not matter: &#0050; is the digit 2. A tab or carriage return given by reference
// reaches the text unchanged.
TEST(StandardXml, ReadsEveryCharacterReferenceXmlAllows) {
  Collect out;
  XmlFailure failure;
  ASSERT_TRUE(Read("<tlkList><tlkElement><tlkID>&#x31;&#0050;</tlkID><tlkString>&#9;&#10;&#13;&#32;&#xD7FF;&#xE000;"
                   "&#xFFFD;&#x10000;&#x10FFFF;&#1114111;&#x0041;&#xe9;</tlkString></tlkElement></tlkList>",
                   out, failure))
      << failure.reason;
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"12", u"\t\n\r \uD7FF\uE000\uFFFD\U00010000\U0010FFFF\U0010FFFFA\u00E9"}};
  EXPECT_EQ(out.rows, expected);
}

// Markup inside quoted attribute values, comments, CDATA sections,
// processing instructions and the document type declaration is not markup:
// the '&' check and the reading of the list look past it.
TEST(StandardXml, MarkupInsideValuesCommentsAndDeclarationsIsText) {
  Collect out;
  XmlFailure failure;
  ASSERT_TRUE(Read("<?xml version=\"1.0\"?>\n"
                   "<!DOCTYPE tlkList [<!ENTITY e \"<tlkList>&#62;\"> <!-- ]> <tlkList> --> <?p ]>?>]>\n"
                   "<tlkList a=\"<!--\" b='>'>\n"
                   "<tlkElement c=\"</tlkElement>\" d=\"&amp;&lt;\"><tlkID>1</tlkID><tlkString>x --></tlkString>"
                   "</tlkElement>\n<!-- <tlkElement><tlkID>2</tlkID></tlkElement> & -->\n"
                   "<?pi <tlkElement> & ?><tlkElement><tlkID>3</tlkID><tlkString><![CDATA[</tlkElement>&]]>"
                   "</tlkString></tlkElement>\n</tlkList>\n<!-- after -->",
                   out, failure))
      << failure.reason;
  // Entry 2 stands inside a comment and must not appear. The --> in entry 1 closes nothing, since
  // no comment is open there, and so stays text.
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {{u"1", u"x -->"},
                                                                           {u"3", u"</tlkElement>&"}};
  EXPECT_EQ(out.rows, expected);

  // The counterpart of the document above: a reader that took the opening mark in the attribute
  // value for real markup would skip on to the later closing mark and miss the bare '&' between
  // them. The last row shows that a bare '&' is refused within a value too.
  const std::pair<std::string, std::size_t> refused[] = {
      // The value opens no comment: the '&' after it is text.
      {"<tlkList>\n<tlkElement a=\"<!--\"><tlkID>1</tlkID><tlkString>a & b --></tlkString></tlkElement></tlkList>",
       51},
      {"<tlkList>\n<tlkElement a='<?'><tlkID>1</tlkID><tlkString>a & b ?></tlkString></tlkElement></tlkList>", 49},
      {"<tlkList>\n<tlkElement a=\"<![CDATA[\"><tlkID>&</tlkID></tlkElement>]]></tlkList>", 34},
      {"<tlkList>\n<tlkElement a=\"x&y\"><tlkID>1</tlkID></tlkElement></tlkList>", 17},
  };
  for (const auto& [xml, column] : refused) {
    Collect none;
    EXPECT_FALSE(Read(xml, none, failure)) << xml;
    EXPECT_EQ(failure.reason, "'&' that starts no entity or character reference (write & as &amp;)") << xml;
    EXPECT_EQ(failure.line, 2u) << xml;
    EXPECT_EQ(failure.column, column) << xml;
  }
}

// A list of megabytes is read in slices of its children: the entries and
// every refusal are those of the whole document, whatever the slice a child
// or a fault falls in, and whatever stands between the children.
TEST(StandardXml, ALargeListReadsAsOneDocument) {
  // The document is built together with the rows it must give. Attribute values holding "/>", a
  // comment holding a start tag and a CDATA section holding the list's end tag would mislead a
  // search for child boundaries that looked only at the characters.
  std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tlkList v=\"1\">\n";
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  const std::string between[] = {"\n  ", "<!-- <tlkElement> -->", "<?pi > ?>", "text & more", "<other a=\">\"/>",
                                 "<![CDATA[</tlkList>]]>"};
  for (int i = 0; i < 20000; ++i) {
    const std::string id = std::to_string(i);
    const std::string text = std::string(static_cast<std::size_t>(i % 97), 'a' + static_cast<char>(i % 26)) +
                             (i % 5 == 0 ? "&amp;\n<![CDATA[]]>" : "");
    // The tlkUnit added after tlkString in some elements stands outside both the ID and the text,
    // so it adds nothing to the expected row.
    std::string element = "<tlkElement n=\"" + std::string(i % 7 == 0 ? "/>" : "") + "\"><tlkID>" + id + "</tlkID>" +
                          "<tlkString>" + text + "</tlkString>" + (i % 11 == 0 ? "<tlkUnit/>" : "") + "</tlkElement>";
    xml += element;
    const std::string& sep = between[static_cast<std::size_t>(i) % std::size(between)];
    // The separator with a bare '&' is written escaped, since the document has to be well formed.
    // A line break ends each separator, so the next element starts in column 1 of its line.
    xml += sep == "text & more" ? "text &amp; more\n" : sep + "\n";
    std::u16string unitsText;
    for (const char c : text) unitsText += static_cast<char16_t>(c);
    // Turns the XML spelling into the text it stands for: the 5 units of &amp; become one '&', and
    // the 12 units of the empty CDATA section vanish. For i = 5 the text is five letters f, then
    // '&' and a line break.
    const std::size_t amp = unitsText.find(u"&amp;");
    if (amp != std::u16string::npos) unitsText.replace(amp, 5, u"&");
    const std::size_t cdata = unitsText.find(u"<![CDATA[]]>");
    if (cdata != std::u16string::npos) unitsText.erase(cdata, 12);
    rows.emplace_back(std::u16string(id.begin(), id.end()), unitsText);
  }
  xml += "</tlkList>\n<!-- the end --> ";
  // Guards the generator: the test says little about reading in slices if the document is small.
  ASSERT_GT(xml.size(), std::size_t{1} << 20);
  {
    Collect out;
    XmlFailure failure;
    ASSERT_TRUE(Read(xml, out, failure)) << failure.reason;
    EXPECT_EQ(out.rows, rows);
  }
  // A fault in the first, a middle and the last child: its place and words.
  for (const std::size_t at : {std::size_t{0}, std::size_t{10003}, std::size_t{19999}}) {
    const std::string element = "<tlkElement n=\"\"><tlkID>" + std::to_string(at) + "</tlkID>";
    // A child whose number divides by 7 carries n="/>" in its start tag, so the search text must
    // carry it too; 10003 = 7 * 1429 is such a child. The "<" after the number keeps a longer ID
    // from matching.
    const std::size_t start = at % 7 == 0 ? xml.find("<tlkElement n=\"/>\"><tlkID>" + std::to_string(at) + "<")
                                          : xml.find(element);
    ASSERT_NE(start, std::string::npos);
    // Offset of the tlkID tag in the good document. It holds in the damaged copy as well, because
    // the replacement starts here and leaves what comes before untouched.
    const std::size_t id = xml.find("<tlkID>", start);
    struct Fault {
      std::string replace, by, reason;
    } faults[] = {
        {"<tlkID>", "<tlkID>&#0;", "a character reference to U+0000"},
        {"<tlkID>", "<tlkID>& ", "'&' that starts no entity or character reference (write & as &amp;)"},
        {"<tlkID>", "<tlkID><b/>", "<b> inside <tlkID>; only <tlkUnit/> may stand there"},
        {"<tlkID>", "<tlkID></tlkID><tlkID>", "a second <tlkID> in one <tlkElement>"},
        {"<tlkID>", "<tlkID></tlkString>", "Start-end tags mismatch"},
    };
    // One fault at a time goes into a fresh copy of the document, so the faults cannot hide one
    // another.
    for (const Fault& f : faults) {
      std::string bad = xml;
      bad.replace(id, f.replace.size(), f.by);
      Collect out;
      XmlFailure failure;
      EXPECT_FALSE(Read(bad, out, failure)) << at << " " << f.by;
      // Only the beginning is compared, because some messages go on after the words listed, as the
      // one for U+0000 does.
      EXPECT_EQ(failure.reason.substr(0, f.reason.size()), f.reason) << at << " " << f.by;
      const auto before = bad.begin() + static_cast<std::ptrdiff_t>(id);
      EXPECT_EQ(failure.line, 1 + static_cast<std::size_t>(std::count(bad.begin(), before, '\n'))) << at << " " << f.by;
      const std::size_t lineStart = bad.rfind('\n', id) + 1;
      // The fault follows the 7 characters of the tlkID tag, or 15 where an empty ID element comes
      // before the second tag. For child 0 the ID tag is 19 characters into its line, so &#0; is
      // expected in column 1 + 19 + 7 = 27 and the second tag in column 35.
      std::size_t column = 1 + (f.by == "<tlkID></tlkID><tlkID>" ? id + 15 : id + 7) - lineStart;
      // The mismatch is placed at the name in the wrong end tag, so "</" is passed over as well: 7
      // + 2 = 9.
      if (f.reason == "Start-end tags mismatch") column = 1 + id + 9 - lineStart;
      EXPECT_EQ(failure.column, column) << at << " " << f.by;
    }
  }
}

// Everything the writer gives, in both encodings, reads back the same.
TEST(StandardXml, ReadsBackEveryStringTheWriterWrites) {
  // The texts are ones that plain writing would lose or change: markup characters, a lone carriage
  // return that a reader would turn into a line feed, blanks only, and no text at all. Row 9 holds
  // units XML cannot carry as characters, with surrogates that pair with no neighbour; it is a
  // list of units because a plain literal would end at its U+0000.
  std::vector<std::pair<std::u16string, std::u16string>> rows = {
      {u"1", u"<&>]]>\"'"}, {u"2", u"\r"}, {u"3", u"\n"}, {u"4", u"\r\n"}, {u"5", u"{}\\n"},
      {u"6", u"   "},      {u"7", u""},   {u"8", u"\U0001F600\U00010000\U0010FFFF"},
      {u"9", std::u16string{u'\0', u'\x01', u'\x1F', u'\xD800', u'x', u'\xDFFF', u'\xFFFE', u'\xFFFF', u'\xDBFF'}},
      {u"10", u"\t \t\n"},
  };
  for (const bool utf8 : {false, true}) {
    std::uint32_t ignored = 0;
    const Bytes bytes = FormatTextBytes(EntriesOf(rows), TextLayout::kXml, {utf8, true}, false, ignored);
    Collect out;
    XmlFailure failure;
    // The reader gets the same utf8 flag as the writer, since it is told the encoding by its
    // caller. Comparing with the original rows checks both directions at once.
    ASSERT_TRUE(ParseStandardXml(bytes.data(), bytes.size(), utf8, out, failure)) << failure.reason;
    EXPECT_EQ(out.rows, rows) << utf8;
  }
}

}  // namespace
}  // namespace strandel::test

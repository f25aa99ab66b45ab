// Whole texts in memory, the reference the streamed renderer is held to:
// FormatText in the three layouts (UTF-16), FormatTextBytes in UTF-8 (-u)
// and standard XML (-e).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

// One UTF-16 unit, written little-endian as FF FE. In literals that begin with the mark, the next
// character must not be a hex digit, because a \x escape takes in every hex digit that follows;
// here it is always { or <.
constexpr std::u16string_view kBom = u"\xFEFF";
constexpr std::u16string_view kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

// Without -i: the ignored count starts over and stays 0.
std::u16string Format(const EntryList& entries, TextLayout layout) {
  // The odd start value makes the check below meaningful: FormatText has to overwrite it, so
  // leaving it alone or adding to it fails.
  std::uint32_t ignored = 12345;
  std::u16string text = FormatText(entries, layout, false, ignored);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(ignored, 0u);
  return text;
}

// The XML layout's lines around its elements.
std::u16string XmlDocument(std::u16string_view elements) {
  // The elements go between the list tags with nothing added, so they must bring their own
  // indentation and closing CR LF, as XmlElement does. An empty argument gives the bare frame.
  return std::u16string(kBom) + std::u16string(kDeclaration) + u"\r\n<tlkList>\r\n" + std::u16string(elements) +
         u"</tlkList>\r\n";
}
// The text goes in unescaped, which suits the verbatim XML layout; the standard XML test below
// spells out its expected document instead.
std::u16string XmlElement(std::u16string_view id, std::u16string_view text) {
  return u"    <tlkElement>\r\n        <tlkID>" + std::u16string(id) + u"</tlkID>\r\n        <tlkString>" +
         std::u16string(text) + u"</tlkString>\r\n    </tlkElement>\r\n";
}

TEST(FormatText, DeclarationIsThe39UnitsOfTheLayout) {
  EXPECT_EQ(kDeclaration.size(), 39u);
  // Position 1 skips the mark, and 41 units are the 39 of the declaration plus CR LF.
  EXPECT_EQ(Format({}, TextLayout::kXml).substr(1, 41), std::u16string(kDeclaration) + u"\r\n");
}

TEST(FormatText, ExampleEntryInEachLayout) {
  // ID 12 and the string Hi, LF, you.  The plain layout gets the text with
  // its line feed already escaped by the decoder; the others get it raw.
  const EntryList plain = {{u"12", u"Hi\\nyou"}};
  const EntryList raw = {{u"12", u"Hi\nyou"}};
  EXPECT_EQ(Format(plain, TextLayout::kPlain), u"\xFEFF{12}\r\nHi\\nyou\r\n\r\n");
  EXPECT_EQ(Format(raw, TextLayout::kNesting), u"\xFEFF{12}\r\n{Hi\nyou}\r\n\r\n");
  // The document is spelled out without XmlDocument and XmlElement, so it also holds those
  // helpers' format in place. The LF inside the string stays a lone LF among the CR LF of the
  // layout.
  EXPECT_EQ(Format(raw, TextLayout::kXml),
            u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
            u"<tlkList>\r\n"
            u"    <tlkElement>\r\n"
            u"        <tlkID>12</tlkID>\r\n"
            u"        <tlkString>Hi\nyou</tlkString>\r\n"
            u"    </tlkElement>\r\n"
            u"</tlkList>\r\n");
}

TEST(FormatText, EntriesFollowEachOtherInListOrder) {
  // Out of numeric order and with ID 1 twice, so sorting, merging or dropping duplicates would
  // show.
  const EntryList entries = {{u"3", u"c"}, {u"1", u"a"}, {u"2", u"b"}, {u"1", u"a"}};
  EXPECT_EQ(Format(entries, TextLayout::kPlain),
            u"\xFEFF{3}\r\nc\r\n\r\n{1}\r\na\r\n\r\n{2}\r\nb\r\n\r\n{1}\r\na\r\n\r\n");
  EXPECT_EQ(Format(entries, TextLayout::kNesting),
            u"\xFEFF{3}\r\n{c}\r\n\r\n{1}\r\n{a}\r\n\r\n{2}\r\n{b}\r\n\r\n{1}\r\n{a}\r\n\r\n");
  EXPECT_EQ(Format(entries, TextLayout::kXml),
            XmlDocument(XmlElement(u"3", u"c") + XmlElement(u"1", u"a") + XmlElement(u"2", u"b") +
                        XmlElement(u"1", u"a")));
}

TEST(FormatText, NoEntriesGiveJustTheFrame) {
  const std::u16string xmlFrame = u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n</tlkList>\r\n";
  const EntryList allEmpty = {{u"1", u""}, {u"2", u""}, {u"-3", u""}};
  struct Case {
    const char* name;
    EntryList entries;
    bool ignoreEmpty;
  };
  // The three empty texts without -i are left out because they would be rendered, not skipped.
  const std::vector<Case> cases = {
      {"empty list", {}, false},
      {"empty list with -i", {}, true},
      {"-i and every text empty", allEmpty, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const TextLayout layout : {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml}) {
      std::uint32_t ignored = 99;
      const std::u16string text = FormatText(c.entries, layout, c.ignoreEmpty, ignored);
      EXPECT_EQ(text, layout == TextLayout::kXml ? xmlFrame : u"\xFEFF");
      // In these cases whatever was in the list was skipped, so the count equals its size: 0, 0
      // and 3.
      EXPECT_EQ(ignored, c.entries.size());
    }
  }
  // The plain and nesting frames are the two bytes FF FE.
  EXPECT_EQ(EncodeUtf16Le(Format({}, TextLayout::kPlain)), (Bytes{0xFF, 0xFE}));
}

TEST(FormatText, IgnoreEmptySkipsAndCountsOnlyEmptyTexts) {
  // A blank and an escaped line break are not empty.
  const EntryList entries = {{u"1", u""}, {u"2", u" "}, {u"3", u""}, {u"4", u"\\n"}, {u"5", u""}};
  std::uint32_t ignored = 0;
  // A skipped entry leaves no trace, neither its ID line nor a blank line.
  EXPECT_EQ(FormatText(entries, TextLayout::kPlain, true, ignored), u"\xFEFF{2}\r\n \r\n\r\n{4}\r\n\\n\r\n\r\n");
  EXPECT_EQ(ignored, 3u);
  // The count from the last call is passed in again on purpose: 3 here, not 6, shows that it
  // starts over with each call.
  EXPECT_EQ(FormatText(entries, TextLayout::kNesting, true, ignored), u"\xFEFF{2}\r\n{ }\r\n\r\n{4}\r\n{\\n}\r\n\r\n");
  EXPECT_EQ(ignored, 3u);
  EXPECT_EQ(FormatText(entries, TextLayout::kXml, true, ignored),
            XmlDocument(XmlElement(u"2", u" ") + XmlElement(u"4", u"\\n")));
  EXPECT_EQ(ignored, 3u);
}

TEST(FormatText, IgnoreEmptyWithNoEmptyTextChangesNothing) {
  const EntryList entries = {{u"1", u"a"}, {u"2", u"b\r\nc"}};
  for (const TextLayout layout : {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml}) {
    std::uint32_t ignored = 99;
    // Format counts into its own variable, so the check below sees the count of the -i call.
    EXPECT_EQ(FormatText(entries, layout, true, ignored), Format(entries, layout));
    EXPECT_EQ(ignored, 0u);
  }
}

TEST(FormatText, EmptyTextsAreRenderedWithoutIgnoreEmpty) {
  const EntryList entries = {{u"5", u""}};
  // Three CR LF in a row: the end of the ID line, the empty string line and the blank line that
  // closes the entry.
  EXPECT_EQ(Format(entries, TextLayout::kPlain), u"\xFEFF{5}\r\n\r\n\r\n");
  EXPECT_EQ(Format(entries, TextLayout::kNesting), u"\xFEFF{5}\r\n{}\r\n\r\n");
  EXPECT_EQ(Format(entries, TextLayout::kXml), XmlDocument(u"    <tlkElement>\r\n"
                                                           u"        <tlkID>5</tlkID>\r\n"
                                                           u"        <tlkString></tlkString>\r\n"
                                                           u"    </tlkElement>\r\n"));
}

TEST(FormatText, TextsAndIdsAreInsertedVerbatim) {
  // Nothing is escaped or replaced by an entity: markup, braces, ampersands,
  // quotes, tags of the layout itself, raw line breaks, unpaired surrogates
  // and control characters all go in as they are.
  const std::vector<std::u16string> texts = {
      u"a < b & c > d",
      u"&amp; &lt; &#65;",
      u"say \"hi\" 'there'",
      u"{braces} and } alone",
      u"cut</tlkString> here</tlkElement></tlkList>",
      u"back\\slash \\n not a break",
      u"line\r\nbreaks\rraw\n",
      u"\xD800 lone \xDFFF surrogates \x0001\x001B",
  };
  for (const std::u16string& text : texts) {
    // The trace prints the encoded bytes, which also identify texts with unpaired surrogates or
    // control characters.
    SCOPED_TRACE(testing::PrintToString(EncodeUtf16Le(text)));
    const EntryList entries = {{u"-2", text}};
    // Verbatim output need not compile back to the same entries: a reader of the plain layout
    // takes a { in a string as a new ID, and the nesting layout ends a string at its first }.
    EXPECT_EQ(Format(entries, TextLayout::kPlain), u"\xFEFF{-2}\r\n" + text + u"\r\n\r\n");
    EXPECT_EQ(Format(entries, TextLayout::kNesting), u"\xFEFF{-2}\r\n{" + text + u"}\r\n\r\n");
    EXPECT_EQ(Format(entries, TextLayout::kXml), XmlDocument(XmlElement(u"-2", text)));
  }
}

TEST(FormatText, NegativeAndExtremeIds) {
  // IDs are text here and no range is checked: 4294967295 does not fit a signed 32-bit number, yet
  // it is written as given. The list holds pointers to literals, so the loop variable is a string
  // built for each one.
  for (const std::u16string id : {u"-2", u"-2147483648", u"4294967295", u"0"}) {
    SCOPED_TRACE(testing::PrintToString(EncodeUtf16Le(id)));
    const EntryList entries = {{id, u"x"}};
    EXPECT_EQ(Format(entries, TextLayout::kPlain), u"\xFEFF{" + id + u"}\r\nx\r\n\r\n");
    EXPECT_EQ(Format(entries, TextLayout::kNesting), u"\xFEFF{" + id + u"}\r\n{x}\r\n\r\n");
    EXPECT_EQ(Format(entries, TextLayout::kXml), XmlDocument(XmlElement(id, u"x")));
  }
}

TEST(FormatText, FileBytesOfThePlainExample) {
  // FF FE, then {12} CR LF, Hi\nyou CR LF, CR LF, two bytes per unit.
  std::uint32_t ignored = 0;
  // 18 units make 36 bytes, low byte first: the mark, 4 for {12}, 2 for CR LF, 7 for the string,
  // whose \n is two characters, and 4 for the last two line breaks.
  const Bytes bytes = EncodeUtf16Le(FormatText({{u"12", u"Hi\\nyou"}}, TextLayout::kPlain, false, ignored));
  EXPECT_EQ(bytes, (Bytes{0xFF, 0xFE, '{', 0, '1', 0, '2', 0, '}', 0, 0x0D, 0, 0x0A, 0,  'H',  0,
                          'i',  0,    '\\', 0, 'n', 0, 'y', 0, 'o', 0, 'u',  0, 0x0D, 0, 0x0A, 0,
                          0x0D, 0,    0x0A, 0}));
}

// ---- UTF-8 (-u) and standard XML (-e) ---------------------------------------

TEST(TextBytes, Utf8LayoutsHaveNoMarkAndLfLineBreaks) {
  const EntryList entries = EntriesOf({{u"7", u"Hi\\nyou"}, {u"-2", u""}});
  struct Case {
    TextLayout layout;
    std::string text;
  } cases[] = {
      {TextLayout::kPlain, "{7}\nHi\\nyou\n\n{-2}\n\n\n"},
      {TextLayout::kNesting, "{7}\n{Hi\\nyou}\n\n{-2}\n{}\n\n"},
      {TextLayout::kXml,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tlkList>\n    <tlkElement>\n        <tlkID>7</tlkID>\n"
       "        <tlkString>Hi\\nyou</tlkString>\n    </tlkElement>\n    <tlkElement>\n        <tlkID>-2</tlkID>\n"
       "        <tlkString></tlkString>\n    </tlkElement>\n</tlkList>\n"},
  };
  for (const Case& c : cases) {
    std::uint32_t ignored = 9;
    // The first flag of the pair selects UTF-8, the second standard XML; the argument after the
    // pair is the -i switch.
    EXPECT_EQ(FormatTextBytes(entries, c.layout, {true, false}, false, ignored), AsciiBytes(c.text));
    EXPECT_EQ(ignored, 0u);
  }
  std::uint32_t ignored = 0;
  // With -i the entry -2 disappears and is counted, in UTF-8 as in UTF-16.
  EXPECT_EQ(FormatTextBytes(entries, TextLayout::kPlain, {true, false}, true, ignored), AsciiBytes("{7}\nHi\\nyou\n\n"));
  EXPECT_EQ(ignored, 1u);
}

TEST(TextBytes, StandardXmlInUtf16EscapesAndNamesItsEncoding) {
  // The odd units are appended one by one: a literal holding the NUL would be cut short there when
  // converted to a string. The z after D800 and the NUL before DC00 keep both surrogates unpaired,
  // while the emoji is a proper pair and stays as it is.
  const std::u16string text = std::u16string(u"a<b>&c]]>\r\n\r\t\U0001F600") + u'\x1B' + u'\xD800' + u"z" +
                              u'\xFFFF' + u'\0' + u'\xDC00';
  std::uint32_t ignored = 0;
  Warnings warnings;
  const Bytes bytes =
      FormatTextBytes(EntriesOf({{u"12", text}}), TextLayout::kXml, {false, true}, false, ignored, &warnings);
  // A CR in the string becomes &#13; because an XML parser turns a raw CR or CR LF into LF; LF and
  // tab stay raw, as do the layout's own CR LF. Units that XML cannot hold become tlkUnit elements
  // with four hex digits.
  const std::u16string expected =
      u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n    <tlkElement>\r\n"
      u"        <tlkID>12</tlkID>\r\n        <tlkString>a&lt;b&gt;&amp;c]]&gt;&#13;\n&#13;\t\U0001F600"
      u"<tlkUnit hex=\"001B\"/><tlkUnit hex=\"D800\"/>z<tlkUnit hex=\"FFFF\"/><tlkUnit hex=\"0000\"/>"
      u"<tlkUnit hex=\"DC00\"/></tlkString>\r\n    </tlkElement>\r\n</tlkList>\r\n";
  EXPECT_EQ(bytes, Utf16Le(expected));
  // Five units became tlkUnit elements, yet there is one warning, so warnings are not counted per
  // unit.
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(TextBytes, Utf8WritesPairsInFourBytesAndWarnsOfLoneSurrogates) {
  Warnings warnings;
  std::uint32_t ignored = 0;
  const std::u16string text = std::u16string(u"\U0001F600") + u'\xDBFF';
  const Bytes bytes =
      FormatTextBytes(EntriesOf({{u"3", text}, {u"4", u"ok"}}), TextLayout::kNesting, {true, false}, false, ignored,
                        &warnings);
  // The pair for U+1F600 gives F0 9F 98 80. The lone DBFF is kept as the three bytes ED AF BF,
  // which strict UTF-8 does not allow, rather than replaced or dropped.
  EXPECT_EQ(bytes, AsciiBytes("{3}\n{\xF0\x9F\x98\x80\xED\xAF\xBF}\n\n{4}\n{ok}\n\n"));
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace strandel::test

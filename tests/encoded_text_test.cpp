// UTF-8 text (-u) and standard XML (-e): the encoder and decoder of UTF-8,
// the escaped XML writer, the streamed renderer in those forms and the
// standard XML reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

// Wraps the appending encoder in a fresh buffer, so a test can compare the bytes of one string as
// a whole value.
Bytes Utf8(std::u16string_view units) {
  Bytes out;
  AppendUtf8(out, units);
  return out;
}
// Turns each char into one byte, so "\x80" becomes the byte 0x80. A plain literal passed here is
// measured up to its first NUL; input that holds a zero byte needs a view with an explicit length.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Keeps the rows in their given order and takes the IDs as text, so the same row list can serve as
// the writer's input and as the expected result of reading it back.
EntryList Entries(const std::vector<std::pair<std::u16string, std::u16string>>& rows) {
  EntryList entries;
  for (const auto& [id, text] : rows) entries.push_back(TalkEntry{id, text});
  return entries;
}

// ---- UTF-8 ------------------------------------------------------------------

TEST(Utf8, EncodesEachLengthAndLoneSurrogatesInThreeBytes) {
  // Each row is used in both directions: the bytes are what the encoder must give and then what
  // the decoder is fed. U+D800 in binary splits into 1101, 100000 and 000000, which gives ED A0
  // 80, the ordinary three-byte form with no special case for surrogates.
  struct Case {
    std::u16string units;
    Bytes bytes;
  } cases[] = {
      {u"A", {0x41}},
      {u"\u00E9", {0xC3, 0xA9}},
      {u"\u20AC", {0xE2, 0x82, 0xAC}},
      {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
      {std::u16string(1, u'\xD800'), {0xED, 0xA0, 0x80}},
      {std::u16string(1, u'\xDFFF'), {0xED, 0xBF, 0xBF}},
      {std::u16string{u'\xDC00', u'\xD800'}, {0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80}},  // low then high: no pair
      {std::u16string(1, u'\0'), {0x00}},
      {u"\uFFFF", {0xEF, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(c.units), c.bytes);
    std::u16string back;
    Utf8Failure failure;
    // A failed decode ends the test here, since comparing the output would then say nothing about
    // the row.
    ASSERT_TRUE(DecodeUtf8(c.bytes.data(), c.bytes.size(), back, failure)) << failure.reason;
    EXPECT_EQ(back, c.units);
  }
  // The reader takes its bytes a few kilobytes at a time: sequences of every
  // length, a pair and a lone surrogate come back whole wherever such a
  // boundary falls in them.
  const std::u16string tail = std::u16string(u"\u00E9\u20AC\U0001F600") + u'\xDBFF' + u"z";
  // The tail takes 2 + 3 + 4 + 3 + 1 = 13 bytes. With 4085 leading letters, a cut at byte 4096
  // falls before the last byte of the lone surrogate; with 4096 it falls right before the tail.
  // The lengths between move that cut through each position in the sequences, so a change to the
  // tail needs a new look at this range.
  for (std::size_t lead = 4085; lead <= 4100; ++lead) {
    const std::u16string units = std::u16string(lead, u'a') + tail;
    const Bytes bytes = Utf8(units);
    std::u16string back;
    Utf8Failure failure;
    ASSERT_TRUE(DecodeUtf8(bytes.data(), bytes.size(), back, failure)) << lead << ": " << failure.reason;
    EXPECT_EQ(back, units) << lead;
  }
}

TEST(Utf8, SkipsTheByteOrderMarkOnlyAtTheStart) {
  // EF BB BF is U+FEFF in UTF-8. It stands at both ends so that one input shows the leading mark
  // dropped and the later one kept as a character.
  const Bytes bytes = {0xEF, 0xBB, 0xBF, 'a', 0xEF, 0xBB, 0xBF};
  std::u16string units;
  Utf8Failure failure;
  ASSERT_TRUE(DecodeUtf8(bytes.data(), bytes.size(), units, failure));
  EXPECT_EQ(units, u"a\uFEFF");
  // The last argument turns the skipping off, so the leading mark comes out as U+FEFF. The string
  // still holds the result of the first call, and the comparison below passes only if the decoder
  // replaces it instead of appending.
  ASSERT_TRUE(DecodeUtf8(bytes.data(), bytes.size(), units, failure, false));
  EXPECT_EQ(units, u"\uFEFFa\uFEFF");
}

TEST(Utf8, RefusesMalformedInputWithOffsetAndLine) {
  struct Case {
    Bytes bytes;
    std::size_t offset, line;
    std::string reason;
  } cases[] = {
      {B("ab\n\x80"), 3, 2, "a continuation byte where a character should start"},
      {B("a\n\nb\xC3"), 4, 3, "a character cut short"},
      {B("\xE2\x82z"), 0, 1, "a character cut short"},
      {B("x\xC0\x80"), 1, 1, "a byte that starts no UTF-8 character"},
      {B("\xE0\x80\x80"), 0, 1, "an overlong form"},
      {B("\xF0\x80\x80\x80"), 0, 1, "an overlong form"},
      {B("\xF4\x90\x80\x80"), 0, 1, "a value past U+10FFFF"},
      {B("\xFF"), 0, 1, "a byte that starts no UTF-8 character"},
      {B("\n\xED\xA0\x80\xED\xB0\x80"), 4, 2,
       "a surrogate pair written as two three-byte forms instead of one four-byte form"},
      // Across the boundary of the blocks the reader takes its bytes in.
      {B(std::string(4094, 'a') + "\xED\xA0\x80\xED\xB0\x80"), 4097, 1,
       "a surrogate pair written as two three-byte forms instead of one four-byte form"},
      {B(std::string(4095, 'a') + "\xF0\x9F\x98"), 4095, 1, "a character cut short"},
  };
  for (const Case& c : cases) {
    // The output starts non-empty so that the emptiness check at the end of the loop means
    // something: a refused input must clear old content and must not leave the valid characters
    // decoded before the fault.
    std::u16string units = u"old";
    Utf8Failure failure;
    EXPECT_FALSE(DecodeUtf8(c.bytes.data(), c.bytes.size(), units, failure));
    EXPECT_EQ(failure.offset, c.offset) << c.reason;
    EXPECT_EQ(failure.line, c.line) << c.reason;
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_TRUE(units.empty());
  }
}

TEST(Utf8, FindsUnpairedSurrogatesAndWhatXmlCannotCarry) {
  EXPECT_EQ(FindUnpairedSurrogate(u"a\U0001F600b"), std::u16string_view::npos);
  // The first high surrogate is followed by another high one and so stands alone at index 1, while
  // the second pairs with the low one after it. The next line has the opposite case: a complete
  // pair at 0 and 1, then a spare low surrogate at 2.
  EXPECT_EQ(FindUnpairedSurrogate(std::u16string{u'a', u'\xD800', u'\xD800', u'\xDC00'}), 1u);
  EXPECT_EQ(FindUnpairedSurrogate(std::u16string{u'\xD800', u'\xDC00', u'\xDC00'}), 2u);
  // The answer for a unit depends on its neighbours: indexes 3 and 4 both hold U+DC00, but the
  // first completes a pair and can be carried, while the second is left over and cannot. The
  // carriage return and '<' count as carried because the writer has an escape for them.
  const std::u16string units{u'\t', u'\x1B', u'\xD800', u'\xDC00', u'\xDC00', u'\xFFFE', u'\0', u'\r', u'<'};
  const bool expected[] = {true, false, true, true, false, false, false, true, true};
  for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(XmlCanCarry(units, i), expected[i]) << i;
}

// ---- Writing ----------------------------------------------------------------

TEST(EncodedText, Utf8LayoutsHaveNoMarkAndLfLineBreaks) {
  // The text holds a backslash and the letter n, two characters and not a line break, so it must
  // pass through each layout unchanged.
  const EntryList entries = Entries({{u"7", u"Hi\\nyou"}, {u"-2", u""}});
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
    // Starts at a value other than zero, so the check for 0 below proves that the call sets the
    // counter even when it leaves out no entry.
    std::uint32_t ignored = 9;
    // Of the two flags in braces, the first selects UTF-8 and the second standard XML. With the
    // second off, even the XML layout is written without the escaping that the standard form
    // applies.
    EXPECT_EQ(FormatTextBytes(entries, c.layout, {true, false}, false, ignored), B(c.text));
    EXPECT_EQ(ignored, 0u);
  }
  std::uint32_t ignored = 0;
  // With the fourth argument set, the entry "-2" with its empty text is left out of the output and
  // counted instead, hence the 1 below.
  EXPECT_EQ(FormatTextBytes(entries, TextLayout::kPlain, {true, false}, true, ignored), B("{7}\nHi\\nyou\n\n"));
  EXPECT_EQ(ignored, 1u);
}

TEST(EncodedText, StandardXmlInUtf16EscapesAndNamesItsEncoding) {
  const std::u16string text = std::u16string(u"a<b>&c]]>\r\n\r\t\U0001F600") + u'\x1B' + u'\xD800' + u"z" +
                              u'\xFFFF' + u'\0' + u'\xDC00';
  std::uint32_t ignored = 0;
  Warnings warnings;
  const Bytes bytes =
      FormatTextBytes(Entries({{u"12", text}}), TextLayout::kXml, {false, true}, false, ignored, &warnings);
  // A carriage return in the text has to be written as a reference, since an XML parser turns a
  // raw one into a line feed. The line feed of the text stays a bare LF, although the line breaks
  // of the layout itself are CR LF in UTF-16.
  const std::u16string expected =
      u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n    <tlkElement>\r\n"
      u"        <tlkID>12</tlkID>\r\n        <tlkString>a&lt;b&gt;&amp;c]]&gt;&#13;\n&#13;\t\U0001F600"
      u"<tlkUnit hex=\"001B\"/><tlkUnit hex=\"D800\"/>z<tlkUnit hex=\"FFFF\"/><tlkUnit hex=\"0000\"/>"
      u"<tlkUnit hex=\"DC00\"/></tlkString>\r\n    </tlkElement>\r\n</tlkList>\r\n";
  EXPECT_EQ(bytes, Utf16Le(expected));
  // Five units of this text were written as elements, yet there is one warning and not one for
  // each.
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(EncodedText, Utf8WritesPairsInFourBytesAndWarnsOfLoneSurrogates) {
  Warnings warnings;
  std::uint32_t ignored = 0;
  const std::u16string text = std::u16string(u"\U0001F600") + u'\xDBFF';
  const Bytes bytes =
      FormatTextBytes(Entries({{u"3", text}, {u"4", u"ok"}}), TextLayout::kNesting, {true, false}, false, ignored,
                        &warnings);
  // The nesting layout has no element to stand in for a lone surrogate, so U+DBFF is written raw
  // as ED AF BF. Such bytes are not strict UTF-8, which is what the warning tells the user.
  EXPECT_EQ(bytes, B("{3}\n{\xF0\x9F\x98\x80\xED\xAF\xBF}\n\n{4}\n{ok}\n\n"));
  EXPECT_EQ(warnings.size(), 1u);
}

// The streamed renderer writes the same bytes straight from the decoder: the
// pair as one four-byte sequence, the lone surrogate as an element, the
// entities, and the warning once the tail is written.
TEST(TextRenderer, WritesStandardXmlInUtf8StraightFromTheDecoder) {
  const Bytes table = EncodeTalkTable(Entries({{u"-2", u"x<\U0001F600\r"}, {u"5", std::u16string(u"\xD800") + u"&"}}));
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  const Bytes expected = B(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tlkList>\n    <tlkElement>\n        <tlkID>-2</tlkID>\n"
      "        <tlkString>x&lt;\xF0\x9F\x98\x80&#13;</tlkString>\n    </tlkElement>\n    <tlkElement>\n"
      "        <tlkID>5</tlkID>\n        <tlkString><tlkUnit hex=\"D800\"/>&amp;</tlkString>\n    </tlkElement>\n"
      "</tlkList>\n");
  // Both decoder paths must drive the renderer to identical bytes, so the same table is decoded
  // once through each with new sinks and a new warning list.
  for (const bool reference : {false, true}) {
    MemorySink memory;
    Warnings warnings;
    {
      BufferedSink buffered(memory);
      TextRenderer renderer(TextLayout::kXml, false, buffered, &warnings, {true, true});
      // The order matters: the head goes out before the decoder starts to deliver entries, and the
      // tail after it has finished, because the entries are streamed into the list element that
      // these two open and close.
      ASSERT_TRUE(renderer.WriteHead());
      DecodeOptions options;
      options = DecodeOptionsFor(reference ? CodePath::kReference : CodePath::kFast, options);
      DecodeReport report;
      ASSERT_TRUE(DecodeTalkTable(lists, renderer, options, report));
      EXPECT_EQ(warnings.size(), 0u);  // held until the tail
      ASSERT_TRUE(renderer.WriteTail());
      // The bytes pass through a buffer on their way to memory, so the end of the document may
      // still be held there until this flush. The comparison after the block relies on it.
      ASSERT_TRUE(buffered.Flush());
    }
    EXPECT_EQ(memory.bytes, expected) << reference;
    EXPECT_EQ(warnings.size(), 1u);
  }
}

// ---- Reading ------------------------------------------------------------------

class Collect final : public XmlEntrySink {
 public:
  // Copies both views into strings of its own, so the rows do not depend on how long the reader
  // keeps its text. It just appends, which is why each read in these tests gets a new collector.
  void Add(std::u16string_view id, std::u16string_view text) override {
    rows.emplace_back(std::u16string(id), std::u16string(text));
  }
  std::vector<std::pair<std::u16string, std::u16string>> rows;
};

// Passes the text as UTF-8 with its explicit size, so a zero byte inside a std::string reaches the
// parser instead of ending the input.
bool Read(std::string_view xml, Collect& out, XmlFailure& failure) {
  return ParseStandardXml(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size(), true, out, failure);
}

TEST(StandardXml, ReadsWhatXmlToolsWrite) {
  Collect out;
  XmlFailure failure;
  // The input mixes forms a reader has to accept: a byte order mark, single quotes, a foreign
  // element, unknown attributes, <tlkString> ahead of <tlkID>, and lower-case hex digits in
  // <tlkUnit/>.
  ASSERT_TRUE(Read("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n<!-- made by hand -->\n"
                   "<tlkList xmlns:x=\"urn:x\" version=\"2\"><x:note>ignored</x:note>\r\n"
                   "  <tlkElement lang=\"de\"><tlkString>  </tlkString><tlkID> 5 </tlkID></tlkElement>\n"
                   "  <tlkElement>\n    <tlkID>6</tlkID>\n    <tlkString>a&amp;&#x1F600;&#13;\r\nb<![CDATA[<&]]>"
                   "<!--c--><tlkUnit hex=\"001b\"/>&quot;&apos;&#233;</tlkString>\n  </tlkElement>\n"
                   "  <tlkElement><tlkID>7</tlkID></tlkElement>\n</tlkList>\n",
                   out, failure))
      << failure.reason;
  // Spaces are kept in the ID as well as in the text, and an entry without <tlkString> gets an
  // empty one. In "&#13;\r\nb" the reference stays a carriage return while the raw CR LF becomes
  // one LF, so the result is "\r\nb".
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u" 5 ", u"  "}, {u"6", u"a&\U0001F600\r\nb<&\x1B\"'\u00E9"}, {u"7", u""}};
  EXPECT_EQ(out.rows, expected);
}

TEST(StandardXml, RefusesWithLineAndColumn) {
  // A line or column of 0, or an empty reason, means that this part is not compared. Columns count
  // from 1 and point at the start of the offending tag: in the row with two IDs, 37 characters
  // come before the second <tlkID>, so it stands in column 38. A missing <tlkID> is reported at
  // the opening of its <tlkElement>.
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
    // Rows that leave the wording open still demand that some reason is given.
    EXPECT_FALSE(failure.reason.empty());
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
  // Builds the shared ending of the messages, in which the code unit appears as four upper-case
  // hex digits whatever form the input used.
  const auto use = [](const char* hex) {
    return std::string(", which XML 1.0 does not allow; write the code unit as <tlkUnit hex=\"") + hex + "\"/>";
  };
  // No <tlkUnit/> is suggested here, because its four hex digits hold one code unit and cannot
  // express such a value.
  const std::string past = "a character reference to a value past U+10FFFF, which is no character";
  // The long numbers guard against overflow while the digits are summed up. The hex value with 21
  // digits is 2 to the power 80 plus 0x41; in a 64-bit integer that wraps to 0x41 and would pass
  // as the letter A. The row with &#00000; shows that leading zeros do not hide a zero.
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
    // U+007F is a character XML 1.0 allows, so in the row that starts with it the fault is the
    // U+001F one column further on.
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
  // The full wording is not compared here, just the phrase the refusals share, together with the
  // column. The last row is built with an explicit length, because a string made from the bare
  // literal would end before its zero byte.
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
    // Widening char by char is correct because both parts are plain ASCII. The fault therefore
    // keeps the line and column it has in UTF-8, although each character now takes two bytes.
    const std::u16string text =
        std::u16string(head.begin(), head.end()) + middle + std::u16string(tail.begin(), tail.end());
    const Bytes bytes = TextFile(text);
    Collect out;
    XmlFailure failure;
    EXPECT_FALSE(ParseStandardXml(bytes.data(), bytes.size(), false, out, failure));
    EXPECT_EQ(failure.line, 2u);
    EXPECT_EQ(failure.column, 42u);
    // The size tells the two inputs apart: the lone surrogate is a single unit, the reference
    // "&#0;" has four.
    EXPECT_NE(failure.reason.find(middle.size() == 1 ? "U+DC00 (a surrogate)" : "U+0000"), std::string::npos)
        << failure.reason;
  }
}

TEST(StandardXml, ReadsEveryCharacterReferenceXmlAllows) {
  Collect out;
  XmlFailure failure;
  // The references sit on the edges of the allowed ranges: U+D7FF and U+E000 on either side of the
  // surrogates, U+FFFD just below the two refused values, and U+10FFFF at the top, once in hex and
  // once as 1114111. In the ID, &#0050; is decimal 50 despite its leading zeros, which is the
  // digit 2.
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
  // The comment and the processing instruction inside the declaration both contain "]>". A scan
  // that stopped at the first of these would leave the declaration too early and take the
  // <tlkList> in the comment for the root element.
  ASSERT_TRUE(Read("<?xml version=\"1.0\"?>\n"
                   "<!DOCTYPE tlkList [<!ENTITY e \"<tlkList>&#62;\"> <!-- ]> <tlkList> --> <?p ]>?>]>\n"
                   "<tlkList a=\"<!--\" b='>'>\n"
                   "<tlkElement c=\"</tlkElement>\" d=\"&amp;&lt;\"><tlkID>1</tlkID><tlkString>x --></tlkString>"
                   "</tlkElement>\n<!-- <tlkElement><tlkID>2</tlkID></tlkElement> & -->\n"
                   "<?pi <tlkElement> & ?><tlkElement><tlkID>3</tlkID><tlkString><![CDATA[</tlkElement>&]]>"
                   "</tlkString></tlkElement>\n</tlkList>\n<!-- after -->",
                   out, failure))
      << failure.reason;
  // The entry with ID 2 stands inside a comment and must not appear. The "-->" in the first text
  // opens nothing and closes nothing, so it is kept as it is.
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {{u"1", u"x -->"},
                                                                           {u"3", u"</tlkElement>&"}};
  EXPECT_EQ(out.rows, expected);

  // The counterpart of the document above: looking past quoted markup must not switch the '&'
  // check off for what follows. If the "<!--" in the first value were taken for a comment, the
  // bare '&' in column 51 would be skipped up to the "-->" and the fault missed.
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
  std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tlkList v=\"1\">\n";
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  // These stand between the children in turn. Several contain '>' or a complete tag such as
  // </tlkList>, so a search for raw tag text would cut the list in the wrong place.
  const std::string between[] = {"\n  ", "<!-- <tlkElement> -->", "<?pi > ?>", "text & more", "<other a=\">\"/>",
                                 "<![CDATA[</tlkList>]]>"};
  for (int i = 0; i < 20000; ++i) {
    const std::string id = std::to_string(i);
    // The length cycles through 0 to 96 and the letter through the alphabet, so the children
    // differ in size and the slice borders do not fall in step with them. Each fifth text ends in
    // an entity, a line break and an empty CDATA section.
    const std::string text = std::string(static_cast<std::size_t>(i % 97), 'a' + static_cast<char>(i % 26)) +
                             (i % 5 == 0 ? "&amp;\n<![CDATA[]]>" : "");
    // Each seventh child has "/>" in an attribute value, which must not be read as the end of the
    // tag. Each eleventh has a <tlkUnit/> outside <tlkString>, which adds nothing to the text and
    // is no error there.
    std::string element = "<tlkElement n=\"" + std::string(i % 7 == 0 ? "/>" : "") + "\"><tlkID>" + id + "</tlkID>" +
                          "<tlkString>" + text + "</tlkString>" + (i % 11 == 0 ? "<tlkUnit/>" : "") + "</tlkElement>";
    xml += element;
    const std::string& sep = between[static_cast<std::size_t>(i) % std::size(between)];
    xml += sep == "text & more" ? "text &amp; more\n" : sep + "\n";
    // Works out the expected text from the written one: the five units of "&amp;" become one '&',
    // and the twelve units of the empty CDATA section disappear. For entry 0 that leaves "&" and a
    // line feed.
    std::u16string unitsText;
    for (const char c : text) unitsText += static_cast<char16_t>(c);
    const std::size_t amp = unitsText.find(u"&amp;");
    if (amp != std::u16string::npos) unitsText.replace(amp, 5, u"&");
    const std::size_t cdata = unitsText.find(u"<![CDATA[]]>");
    if (cdata != std::u16string::npos) unitsText.erase(cdata, 12);
    rows.emplace_back(std::u16string(id.begin(), id.end()), unitsText);
  }
  xml += "</tlkList>\n<!-- the end --> ";
  // Keeps the test honest: if the generated document shrank below a mebibyte, it might be read in
  // one piece and the borders between slices would go untested.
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
    // 0, 10003 and 19999 are multiples of 7, so the faults lie in children whose attribute value
    // is "/>". The search text has to match the form the generator gave them.
    const std::size_t start = at % 7 == 0 ? xml.find("<tlkElement n=\"/>\"><tlkID>" + std::to_string(at) + "<")
                                          : xml.find(element);
    ASSERT_NE(start, std::string::npos);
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
    for (const Fault& f : faults) {
      // Each fault goes into a new copy of the valid document, so it is the first and sole one the
      // parser can meet.
      std::string bad = xml;
      bad.replace(id, f.replace.size(), f.by);
      Collect out;
      XmlFailure failure;
      EXPECT_FALSE(Read(bad, out, failure)) << at << " " << f.by;
      // Compares just the start of the message, because some of the expected reasons are given
      // without their endings.
      EXPECT_EQ(failure.reason.substr(0, f.reason.size()), f.reason) << at << " " << f.by;
      const auto before = bad.begin() + static_cast<std::ptrdiff_t>(id);
      // The replacements contain no line break, so counting the breaks before the tag gives the
      // line of the fault too.
      EXPECT_EQ(failure.line, 1 + static_cast<std::size_t>(std::count(bad.begin(), before, '\n'))) << at << " " << f.by;
      const std::size_t lineStart = bad.rfind('\n', id) + 1;
      // The fault normally begins right after the seven characters of "<tlkID>". A second ID
      // starts after "<tlkID></tlkID>", which is 15 long, and a mismatched end tag is reported at
      // its name, after the nine of "<tlkID></". Byte distances serve as columns because these
      // lines are ASCII.
      std::size_t column = 1 + (f.by == "<tlkID></tlkID><tlkID>" ? id + 15 : id + 7) - lineStart;
      if (f.reason == "Start-end tags mismatch") column = 1 + id + 9 - lineStart;
      EXPECT_EQ(failure.column, column) << at << " " << f.by;
    }
  }
}

// Everything the writer gives, in both encodings, reads back the same.
TEST(StandardXml, ReadsBackEveryStringTheWriterWrites) {
  // The rows gather what a parser would change if it were written raw: the three kinds of line
  // break, text of blanks alone, and units XML cannot carry. In row 9 the 'x' keeps U+D800 and
  // U+DFFF from becoming a pair, which would be written as one character.
  std::vector<std::pair<std::u16string, std::u16string>> rows = {
      {u"1", u"<&>]]>\"'"}, {u"2", u"\r"}, {u"3", u"\n"}, {u"4", u"\r\n"}, {u"5", u"{}\\n"},
      {u"6", u"   "},      {u"7", u""},   {u"8", u"\U0001F600\U00010000\U0010FFFF"},
      {u"9", std::u16string{u'\0', u'\x01', u'\x1F', u'\xD800', u'x', u'\xDFFF', u'\xFFFE', u'\xFFFF', u'\xDBFF'}},
      {u"10", u"\t \t\n"},
  };
  for (const bool utf8 : {false, true}) {
    std::uint32_t ignored = 0;
    const Bytes bytes = FormatTextBytes(Entries(rows), TextLayout::kXml, {utf8, true}, false, ignored);
    Collect out;
    XmlFailure failure;
    // The reader is told the encoding by the same flag the writer was given, so the two must agree
    // for the bytes to make sense.
    ASSERT_TRUE(ParseStandardXml(bytes.data(), bytes.size(), utf8, out, failure)) << failure.reason;
    EXPECT_EQ(out.rows, rows) << utf8;
  }
}

}  // namespace
}  // namespace strandel::test

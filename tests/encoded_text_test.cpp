// UTF-8 text (-u) and standard XML (-e): the encoder and decoder of UTF-8,
// the escaped XML writer, the re-encoding sink of streamed rendering and the
// standard XML reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

Bytes Utf8(std::u16string_view units) {
  Bytes out;
  AppendUtf8(out, units);
  return out;
}
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

EntryList Entries(const std::vector<std::pair<std::u16string, std::u16string>>& rows) {
  EntryList entries;
  for (const auto& [id, text] : rows) entries.push_back(TalkEntry{id, text});
  return entries;
}

// ---- UTF-8 ------------------------------------------------------------------

TEST(Utf8, EncodesEachLengthAndLoneSurrogatesInThreeBytes) {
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
    ASSERT_TRUE(DecodeUtf8(c.bytes.data(), c.bytes.size(), back, failure)) << failure.reason;
    EXPECT_EQ(back, c.units);
  }
}

TEST(Utf8, SkipsTheByteOrderMarkOnlyAtTheStart) {
  const Bytes bytes = {0xEF, 0xBB, 0xBF, 'a', 0xEF, 0xBB, 0xBF};
  std::u16string units;
  Utf8Failure failure;
  ASSERT_TRUE(DecodeUtf8(bytes.data(), bytes.size(), units, failure));
  EXPECT_EQ(units, u"a\uFEFF");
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
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(FindUnpairedSurrogate(std::u16string{u'a', u'\xD800', u'\xD800', u'\xDC00'}), 1u);
  EXPECT_EQ(FindUnpairedSurrogate(std::u16string{u'\xD800', u'\xDC00', u'\xDC00'}), 2u);
  const std::u16string units{u'\t', u'\x1B', u'\xD800', u'\xDC00', u'\xDC00', u'\xFFFE', u'\0', u'\r', u'<'};
  const bool expected[] = {true, false, true, true, false, false, false, true, true};
  for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(XmlCanCarry(units, i), expected[i]) << i;
}

// ---- Writing ----------------------------------------------------------------

TEST(EncodedText, Utf8LayoutsHaveNoMarkAndLfLineBreaks) {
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
    std::uint32_t ignored = 9;
    EXPECT_EQ(FormatEncodedText(entries, c.layout, {true, false}, false, ignored), B(c.text));
    EXPECT_EQ(ignored, 0u);
  }
  std::uint32_t ignored = 0;
  EXPECT_EQ(FormatEncodedText(entries, TextLayout::kPlain, {true, false}, true, ignored), B("{7}\nHi\\nyou\n\n"));
  EXPECT_EQ(ignored, 1u);
}

TEST(EncodedText, StandardXmlInUtf16EscapesAndNamesItsEncoding) {
  const std::u16string text = std::u16string(u"a<b>&c]]>\r\n\r\t\U0001F600") + u'\x1B' + u'\xD800' + u"z" +
                              u'\xFFFF' + u'\0' + u'\xDC00';
  std::uint32_t ignored = 0;
  Warnings warnings;
  const Bytes bytes =
      FormatEncodedText(Entries({{u"12", text}}), TextLayout::kXml, {false, true}, false, ignored, &warnings);
  const std::u16string expected =
      u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n    <tlkElement>\r\n"
      u"        <tlkID>12</tlkID>\r\n        <tlkString>a&lt;b&gt;&amp;c]]&gt;&#13;\n&#13;\t\U0001F600"
      u"<tlkUnit hex=\"001B\"/><tlkUnit hex=\"D800\"/>z<tlkUnit hex=\"FFFF\"/><tlkUnit hex=\"0000\"/>"
      u"<tlkUnit hex=\"DC00\"/></tlkString>\r\n    </tlkElement>\r\n</tlkList>\r\n";
  EXPECT_EQ(bytes, Utf16Le(expected));
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(EncodedText, Utf8WritesPairsInFourBytesAndWarnsOfLoneSurrogates) {
  Warnings warnings;
  std::uint32_t ignored = 0;
  const std::u16string text = std::u16string(u"\U0001F600") + u'\xDBFF';
  const Bytes bytes =
      FormatEncodedText(Entries({{u"3", text}, {u"4", u"ok"}}), TextLayout::kNesting, {true, false}, false, ignored,
                        &warnings);
  EXPECT_EQ(bytes, B("{3}\n{\xF0\x9F\x98\x80\xED\xAF\xBF}\n\n{4}\n{ok}\n\n"));
  EXPECT_EQ(warnings.size(), 1u);
}

// The streamed renderer's bytes, marks included, handed over in pieces of
// every size: the result never depends on where a block ends.
TEST(EncodingSink, ReencodesMarkedStringsWhateverTheBlockSize) {
  const EncodedFrame frame = EncodedFrameOf(TextLayout::kXml, {true, true});
  Bytes stream = Utf16Le(frame.head);
  const auto add = [&](std::uint32_t id, std::u16string_view text) {
    const std::string digits = std::to_string(static_cast<std::int32_t>(id));
    stream = Concat(stream, Utf16Le(frame.beforeId + std::u16string(digits.begin(), digits.end()) + frame.afterId));
    std::uint8_t mark[6];
    stream.insert(stream.end(), mark, EncodingSink::MarkStart(mark, id));
    stream = Concat(stream, Utf16Le(text));
    stream.insert(stream.end(), mark, EncodingSink::MarkEnd(mark));
    stream = Concat(stream, Utf16Le(frame.afterText));
  };
  add(0xFFFFFFFEu, u"x<\U0001F600\r");
  add(5, std::u16string(u"\xD800") + u"&");
  stream = Concat(stream, Utf16Le(frame.tail));
  const Bytes expected = B(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tlkList>\n    <tlkElement>\n        <tlkID>-2</tlkID>\n"
      "        <tlkString>x&lt;\xF0\x9F\x98\x80&#13;</tlkString>\n    </tlkElement>\n    <tlkElement>\n"
      "        <tlkID>5</tlkID>\n        <tlkString><tlkUnit hex=\"D800\"/>&amp;</tlkString>\n    </tlkElement>\n"
      "</tlkList>\n");
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    MemorySink memory;
    Warnings warnings;
    {
      BufferedSink buffered(memory);
      EncodingSink sink(buffered, {true, true}, warnings);
      for (std::size_t at = 0; at < stream.size(); at += piece) {
        ASSERT_TRUE(sink.Write(stream.data() + at, std::min(piece, stream.size() - at)));
      }
      sink.Finish();
      ASSERT_TRUE(buffered.Flush());
    }
    EXPECT_EQ(memory.bytes, expected) << piece;
    EXPECT_EQ(warnings.size(), 1u);
  }
}

// ---- Reading ------------------------------------------------------------------

class Collect final : public XmlEntrySink {
 public:
  void Add(std::u16string_view id, std::u16string_view text) override {
    rows.emplace_back(std::u16string(id), std::u16string(text));
  }
  std::vector<std::pair<std::u16string, std::u16string>> rows;
};

bool Read(std::string_view xml, Collect& out, XmlFailure& failure) {
  return ParseStandardXml(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size(), true, out, failure);
}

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
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u" 5 ", u"  "}, {u"6", u"a&\U0001F600\r\nb<&\x1B\"'\u00E9"}, {u"7", u""}};
  EXPECT_EQ(out.rows, expected);
}

TEST(StandardXml, RefusesWithLineAndColumn) {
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

// Everything the writer gives, in both encodings, reads back the same.
TEST(StandardXml, ReadsBackEveryStringTheWriterWrites) {
  std::vector<std::pair<std::u16string, std::u16string>> rows = {
      {u"1", u"<&>]]>\"'"}, {u"2", u"\r"}, {u"3", u"\n"}, {u"4", u"\r\n"}, {u"5", u"{}\\n"},
      {u"6", u"   "},      {u"7", u""},   {u"8", u"\U0001F600\U00010000\U0010FFFF"},
      {u"9", std::u16string{u'\0', u'\x01', u'\x1F', u'\xD800', u'x', u'\xDFFF', u'\xFFFE', u'\xFFFF', u'\xDBFF'}},
      {u"10", u"\t \t\n"},
  };
  for (const bool utf8 : {false, true}) {
    std::uint32_t ignored = 0;
    const Bytes bytes = FormatEncodedText(Entries(rows), TextLayout::kXml, {utf8, true}, false, ignored);
    Collect out;
    XmlFailure failure;
    ASSERT_TRUE(ParseStandardXml(bytes.data(), bytes.size(), utf8, out, failure)) << failure.reason;
    EXPECT_EQ(out.rows, rows) << utf8;
  }
}

}  // namespace
}  // namespace strandel::test

// Rendering talk entries in the three text layouts, and the UTF-16LE bytes of
// text files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

constexpr std::u16string_view kBom = u"\xFEFF";
constexpr std::u16string_view kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

// Without -i: the ignored count starts over and stays 0.
std::u16string Format(const EntryList& entries, TextLayout layout) {
  std::uint32_t ignored = 12345;
  std::u16string text = FormatText(entries, layout, false, ignored);
  EXPECT_EQ(ignored, 0u);
  return text;
}

// The XML layout's lines around its elements.
std::u16string XmlDocument(std::u16string_view elements) {
  return std::u16string(kBom) + std::u16string(kDeclaration) + u"\r\n<tlkList>\r\n" + std::u16string(elements) +
         u"</tlkList>\r\n";
}
std::u16string XmlElement(std::u16string_view id, std::u16string_view text) {
  return u"    <tlkElement>\r\n        <tlkID>" + std::u16string(id) + u"</tlkID>\r\n        <tlkString>" +
         std::u16string(text) + u"</tlkString>\r\n    </tlkElement>\r\n";
}

TEST(FormatText, DeclarationIsThe39UnitsOfTheLayout) {
  EXPECT_EQ(kDeclaration.size(), 39u);
  EXPECT_EQ(Format({}, TextLayout::kXml).substr(1, 41), std::u16string(kDeclaration) + u"\r\n");
}

TEST(FormatText, ExampleEntryInEachLayout) {
  // ID 12 and the string Hi, LF, you.  The plain layout gets the text with
  // its line feed already escaped by the decoder; the others get it raw.
  const EntryList plain = {{u"12", u"Hi\\nyou"}};
  const EntryList raw = {{u"12", u"Hi\nyou"}};
  EXPECT_EQ(Format(plain, TextLayout::kPlain), u"\xFEFF{12}\r\nHi\\nyou\r\n\r\n");
  EXPECT_EQ(Format(raw, TextLayout::kNesting), u"\xFEFF{12}\r\n{Hi\nyou}\r\n\r\n");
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
  EXPECT_EQ(FormatText(entries, TextLayout::kPlain, true, ignored), u"\xFEFF{2}\r\n \r\n\r\n{4}\r\n\\n\r\n\r\n");
  EXPECT_EQ(ignored, 3u);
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
    EXPECT_EQ(FormatText(entries, layout, true, ignored), Format(entries, layout));
    EXPECT_EQ(ignored, 0u);
  }
}

TEST(FormatText, EmptyTextsAreRenderedWithoutIgnoreEmpty) {
  const EntryList entries = {{u"5", u""}};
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
    SCOPED_TRACE(testing::PrintToString(EncodeUtf16Le(text)));
    const EntryList entries = {{u"-2", text}};
    EXPECT_EQ(Format(entries, TextLayout::kPlain), u"\xFEFF{-2}\r\n" + text + u"\r\n\r\n");
    EXPECT_EQ(Format(entries, TextLayout::kNesting), u"\xFEFF{-2}\r\n{" + text + u"}\r\n\r\n");
    EXPECT_EQ(Format(entries, TextLayout::kXml), XmlDocument(XmlElement(u"-2", text)));
  }
}

TEST(FormatText, NegativeAndExtremeIds) {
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
  const Bytes bytes = EncodeUtf16Le(FormatText({{u"12", u"Hi\\nyou"}}, TextLayout::kPlain, false, ignored));
  EXPECT_EQ(bytes, (Bytes{0xFF, 0xFE, '{', 0, '1', 0, '2', 0, '}', 0, 0x0D, 0, 0x0A, 0,  'H',  0,
                          'i',  0,    '\\', 0, 'n', 0, 'y', 0, 'o', 0, 'u',  0, 0x0D, 0, 0x0A, 0,
                          0x0D, 0,    0x0A, 0}));
}

TEST(ChooseLayout, XmlWinsOverNestingText) {
  struct Case {
    bool xml, nesting;
    TextLayout layout;
  };
  const std::vector<Case> cases = {
      {false, false, TextLayout::kPlain},
      {false, true, TextLayout::kNesting},
      {true, false, TextLayout::kXml},
      {true, true, TextLayout::kXml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "xml " << c.xml << " nesting " << c.nesting);
    EXPECT_EQ(ChooseLayout(c.xml, c.nesting), c.layout);
  }
}

// ---- Streamed rendering -----------------------------------------------------

// The -d converter's rendering of a talk table in memory.
Bytes RenderTable(const Bytes& file, TextLayout layout, bool ignoreEmpty, DecodeReport& report) {
  TalkTableLists lists;
  EXPECT_TRUE(OpenTalkTable(file.data(), file.size(), lists));
  MemorySink memory;
  BufferedSink buffered(memory);
  TextRenderer renderer(layout, ignoreEmpty, buffered);
  EXPECT_TRUE(renderer.WriteHead());
  EXPECT_TRUE(DecodeTalkTable(lists, renderer, {}, report));
  EXPECT_TRUE(renderer.WriteTail());
  EXPECT_TRUE(buffered.Flush());
  return memory.bytes;
}

TEST(TextRenderer, WritesWhatFormatTextWritesForTheDecodedEntries) {
  // Texts with line breaks, braces, tags, an empty one and a long one, under
  // IDs of every sign and length.  The tree holds one leaf per code unit
  // used, in a chain; the stream is built from those codes.
  const std::vector<std::u16string> texts = {
      u"ab", u"a\nb\r\n", u"", u"{z}", u"</tlkString>&", u"\\n", u"\xFEFF\xD800", std::u16string(3000, u'z'), u"",
  };
  std::u16string units;
  for (const std::u16string& text : texts) {
    for (const char16_t c : text) {
      if (units.find(c) == std::u16string::npos) units.push_back(c);
    }
  }
  std::vector<std::int32_t> tree;
  for (std::size_t j = 0; j < units.size(); ++j) {
    tree.push_back(-1 - static_cast<std::int32_t>(units[units.size() - 1 - j]));
    tree.push_back(j == 0 ? -1 : static_cast<std::int32_t>(j) - 1);
  }
  const std::vector<std::uint32_t> ids = {0, 7, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFF, 123456, 5, 1, 2};
  std::vector<int> bits;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  EntryList raw;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    records.emplace_back(ids[i], static_cast<std::uint32_t>(bits.size()));
    for (const char16_t c : texts[i] + u'\0') {
      const std::size_t index = c == u'\0' ? units.size() : units.find(c);
      bits.insert(bits.end(), index, 1);
      if (index < units.size()) bits.push_back(0);
    }
    const std::string id = std::to_string(static_cast<std::int32_t>(ids[i]));
    raw.emplace_back(std::u16string(id.begin(), id.end()), texts[i]);
  }
  std::vector<std::uint32_t> words((bits.size() + 31) / 32, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) words[i / 32] |= static_cast<std::uint32_t>(bits[i]) << (i % 32);
  const Bytes file = LayOutTalkTable(records, tree, words);

  EntryList escaped;
  for (const TalkEntry& e : raw) {
    std::u16string text;
    for (const char16_t c : std::u16string_view(e.text)) {
      text += c == u'\n' ? std::u16string(u"\\n") : c == u'\r' ? std::u16string(u"\\r") : std::u16string(1, c);
    }
    escaped.emplace_back(std::u16string(std::u16string_view(e.id)), text);
  }
  for (const TextLayout layout : {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml}) {
    for (const bool ignoreEmpty : {false, true}) {
      SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " -i " << ignoreEmpty);
      std::uint32_t ignored = 99;
      const std::u16string whole = FormatText(layout == TextLayout::kPlain ? escaped : raw, layout, ignoreEmpty, ignored);
      DecodeReport report;
      EXPECT_EQ(RenderTable(file, layout, ignoreEmpty, report), EncodeUtf16Le(whole));
      EXPECT_EQ(report.ignored, ignored);
      EXPECT_EQ(ignored, ignoreEmpty ? 2u : 0u);
    }
  }
}

TEST(TextRenderer, FramesFitTheRoomTheDecoderMakesForThem) {
  for (const TextLayout layout : {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml}) {
    const LayoutFrame& frame = FrameOf(layout);
    const std::size_t longestId = std::u16string_view(u"-2147483648").size();
    EXPECT_LE(2 * (frame.beforeId.size() + longestId + frame.afterId.size()), DecodeSink::kMaxFrameBytes);
    EXPECT_LE(2 * frame.afterText.size(), DecodeSink::kMaxFrameBytes);
  }
}

// ---- UTF-16LE -------------------------------------------------------------------

TEST(EncodeUtf16Le, WritesLowByteFirst) {
  struct Case {
    std::u16string text;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {u"", {}},
      {u"\xFEFF", {0xFF, 0xFE}},
      {u"A", {0x41, 0x00}},
      {u"\x20AC\x00E9", {0xAC, 0x20, 0xE9, 0x00}},
      {u"\r\n", {0x0D, 0x00, 0x0A, 0x00}},
      {std::u16string(1, u'\0'), {0x00, 0x00}},
      {u"\xD83D\xDE00", {0x3D, 0xD8, 0x00, 0xDE}},  // a surrogate pair, unit by unit
      {u"\xD800" u"a\xDC00", {0x00, 0xD8, 0x61, 0x00, 0x00, 0xDC}},  // unpaired, passed through
      {u"\xFFFF\x0100", {0xFF, 0xFF, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(EncodeUtf16Le(c.text), c.bytes);
    EXPECT_EQ(DecodeUtf16Le(c.bytes.data(), c.bytes.size()), c.text);
  }
}

TEST(DecodeUtf16Le, IgnoresAnOddLastByte) {
  struct Case {
    Bytes bytes;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {{}, u""},
      {{0x41}, u""},
      {{0x41, 0x00, 0x42}, u"A"},
      {{0xFF, 0xFE, 0x00, 0xD8, 0x7A}, u"\xFEFF\xD800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(DecodeUtf16Le(c.bytes.data(), c.bytes.size()), c.text);
  }
}

TEST(EncodeUtf16Le, EveryCodeUnitRoundTrips) {
  std::u16string all;
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) all.push_back(static_cast<char16_t>(u));
  const Bytes bytes = EncodeUtf16Le(all);
  ASSERT_EQ(bytes.size(), 2u * 0x10000);
  EXPECT_EQ(bytes[2 * 0x1234], 0x34);
  EXPECT_EQ(bytes[2 * 0x1234 + 1], 0x12);
  EXPECT_EQ(DecodeUtf16Le(bytes.data(), bytes.size()), all);
}

}  // namespace
}  // namespace strandel::test

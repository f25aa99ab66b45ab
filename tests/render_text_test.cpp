// The streamed renderer against the reference rendering, in every layout and
// text form it writes: generated talk tables decoded through TextRenderer
// (lookup tables and reference decoder), compared byte for byte with the
// whole entry list formatted in UTF-16 (FormatText) after a separate, plain
// conversion of each string: UTF-16 to UTF-8, and the escapes of standard
// XML.  The strings hold what each form treats apart: surrogate pairs, lone
// surrogates of both halves (also at the ends of a string and side by side),
// U+FFFE and U+FFFF, C0 controls, LF and CR, backslashes before n and r,
// braces, "&", "<", ">" and the layout's own tags, and long strings that
// cross the room the decoder writes in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

// The text forms: -u and -e on or off (-e in the XML layout only, as the
// command line allows it).
struct Form {
  bool utf8;
  bool standardXml;
};

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// What standard XML makes of a string, still as UTF-16 code units; and how
// many units went into <tlkUnit/>.
std::u16string EscapeXml(std::u16string_view text, std::size_t& notXml) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHigh(unit) && i + 1 < text.size() && IsLow(text[i + 1])) {
      out += unit;
      out += text[++i];
      continue;
    }
    const bool controls = unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r';
    if (IsHigh(unit) || IsLow(unit) || controls || unit == 0xFFFE || unit == 0xFFFF) {
      static const char kHex[] = "0123456789ABCDEF";
      out += u"<tlkUnit hex=\"";
      for (const int shift : {12, 8, 4, 0}) out += static_cast<char16_t>(kHex[unit >> shift & 0xF]);
      out += u"\"/>";
      ++notXml;
      continue;
    }
    switch (unit) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'\r':
        out += u"&#13;";
        break;
      default:
        out += unit;
    }
  }
  return out;
}

// UTF-16 code units to UTF-8, a pair as one four-byte sequence, a lone
// surrogate as the three bytes of its value; and how many were lone.
Bytes ToUtf8(std::u16string_view units, std::size_t& lone) {
  Bytes out;
  const auto put = [&](char32_t v) {
    if (v < 0x80) {
      out.push_back(static_cast<std::uint8_t>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<std::uint8_t>(0xC0 | v >> 6));
      out.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
      out.push_back(static_cast<std::uint8_t>(0xE0 | v >> 12));
      out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 6 & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<std::uint8_t>(0xF0 | v >> 18));
      out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 12 & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 6 & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (IsHigh(unit) && i + 1 < units.size() && IsLow(units[i + 1])) {
      put(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[++i] - 0xDC00u));
      continue;
    }
    if (IsHigh(unit) || IsLow(unit)) ++lone;
    put(unit);
  }
  return out;
}

std::u16string Escaped(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : text) {
    out += c == u'\n' ? std::u16string(u"\\n") : c == u'\r' ? std::u16string(u"\\r") : std::u16string(1, c);
  }
  return out;
}

struct Expected {
  Bytes bytes;
  std::size_t warnings = 0;
};

// The reference: the entry list with each string converted on its own, then
// formatted whole in UTF-16 (FormatText); under -u the frame's UTF-16
// becomes UTF-8 (no byte-order mark, LF alone, the declaration naming UTF-8)
// and each string, a placeholder in the formatted list, its own UTF-8.
Expected Reference(const EntryList& raw, TextLayout layout, Form form, bool ignoreEmpty) {
  Expected expected;
  EntryList list;
  std::vector<std::u16string> texts;
  texts.reserve(raw.size());
  bool listEnd = false;    // a string holding </tlkList> was written
  bool listEndWarned = false;
  for (const TalkEntry& entry : raw) {
    const std::u16string_view text(entry.text);
    if (ignoreEmpty && text.empty()) continue;
    if (listEnd && !listEndWarned) {
      ++expected.warnings;  // the </tlkList> warning, given once another string follows
      listEndWarned = true;
    }
    if (!form.standardXml) {
      const RoundTripOutcome outcome = CheckRoundTrip(layout, text).outcome;
      if (outcome == RoundTripOutcome::kChanged) ++expected.warnings;
      if (outcome == RoundTripOutcome::kEndsList) listEnd = true;
    }
    std::u16string converted = layout == TextLayout::kPlain ? Escaped(text) : std::u16string(text);
    std::size_t special = 0;
    if (form.standardXml) converted = EscapeXml(converted, special);
    texts.push_back(std::move(converted));
    if (form.utf8 && !form.standardXml) {
      std::size_t lone = 0;
      ToUtf8(texts.back(), lone);
      special = lone;
    }
    if (special != 0) ++expected.warnings;
    // The placeholder: one private-use unit the frames never hold.
    list.emplace_back(std::u16string(std::u16string_view(entry.id)),
                      form.utf8 ? std::u16string(1, u'\xE000') : texts.back());
  }
  std::uint32_t ignored = 0;
  const std::u16string whole = FormatText(list, layout, false, ignored);
  if (!form.utf8) {
    expected.bytes = EncodeUtf16Le(whole);
    return expected;
  }
  std::u16string frames;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] == 0xFEFF || whole[i] == u'\r') continue;
    frames += whole[i];
  }
  const std::size_t declared = frames.find(u"encoding=\"UTF-16\"");
  if (declared != std::u16string::npos) frames.replace(declared, 17, u"encoding=\"UTF-8\"");
  std::size_t next = 0, lone = 0;
  for (const char16_t unit : frames) {
    if (unit != u'\xE000') {
      expected.bytes.push_back(static_cast<std::uint8_t>(unit));
      continue;
    }
    const Bytes text = ToUtf8(texts[next++], lone);
    expected.bytes.insert(expected.bytes.end(), text.begin(), text.end());
  }
  return expected;
}

// A string of `length` units drawn from the pieces each form treats apart.
std::u16string RandomText(std::mt19937& random, std::size_t length) {
  static const std::vector<std::u16string> pieces = {
      u"a", u"Z", u" ", u"\u00E9", u"\u20AC", u"\u4E2D", u"\uFEFF", u"\U0001F600", u"\U0010FFFF",
      std::u16string(1, u'\xD800'), std::u16string(1, u'\xDBFF'), std::u16string(1, u'\xDC00'),
      std::u16string(1, u'\xDFFF'), u"\uFFFE", u"\uFFFF", u"\x01", u"\x1B", u"\x1F", u"\t", u"\n", u"\r",
      u"\r\n", u"\\", u"\\n", u"\\r", u"{", u"}", u"&", u"<", u">", u"]]>", u"</tlkString>", u"</tlkElement>",
      u"</tlkList>", u"</tlk", u"<tlkUnit hex=\"0041\"/>", u"&amp;",
  };
  // Mostly letters, as real text is, so that runs of ordinary codes and
  // the units the renderer writes itself alternate.
  std::u16string text;
  while (text.size() < length) {
    const std::size_t pick = random() % (2 * pieces.size());
    text += pick < pieces.size() ? pieces[pick] : std::u16string(1, static_cast<char16_t>(u'a' + pick % 26));
  }
  return text;
}

// A generated table: short strings, empty ones, shared ones (records with
// the same text share one string of the stream), and long ones that cross
// the decoder's room, so a pair or an escape may stand at any place of it.
EntryList GeneratedEntries(unsigned seed) {
  std::mt19937 random(seed);
  EntryList entries;
  std::vector<std::u16string> earlier;
  for (int i = 0; i < 60; ++i) {
    const std::string id = std::to_string(i % 7 == 3 ? -i : i * 37);
    std::u16string text;
    const auto kind = random() % 10;
    if (kind == 0) {
      text.clear();
    } else if (kind == 1 && !earlier.empty()) {
      text = earlier[random() % earlier.size()];
    } else if (kind == 2) {
      text = RandomText(random, 20000 + random() % 50000);
    } else {
      text = RandomText(random, random() % 40);
    }
    earlier.push_back(text);
    entries.emplace_back(std::u16string(id.begin(), id.end()), std::move(text));
  }
  return entries;
}

struct Rendered {
  Bytes bytes;
  std::size_t warnings = 0;
  DecodeReport report;
};

Rendered Render(const Bytes& table, TextLayout layout, Form form, bool ignoreEmpty, bool reference) {
  Rendered r;
  TalkTableLists lists;
  EXPECT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  MemorySink memory;
  Warnings warnings;
  {
    BufferedSink buffered(memory);
    TextRenderer renderer(layout, ignoreEmpty, buffered, &warnings, {form.utf8, form.standardXml});
    EXPECT_TRUE(renderer.WriteHead());
    DecodeOptions options;
    options = DecodeOptionsFor(reference ? CodePath::kReference : CodePath::kFast, options);
    const TlkResult decoded = DecodeTalkTable(lists, renderer, options, r.report);
    EXPECT_TRUE(decoded) << decoded.description;
    EXPECT_TRUE(renderer.WriteTail());
    EXPECT_TRUE(buffered.Flush());
  }
  r.bytes = std::move(memory.bytes);
  r.warnings = warnings.size();
  return r;
}

TEST(TextRenderer, EveryLayoutAndFormMatchesTheReferenceRendering) {
  struct Combination {
    TextLayout layout;
    Form form;
  };
  const std::vector<Combination> combinations = {
      {TextLayout::kPlain, {false, false}},  {TextLayout::kPlain, {true, false}},
      {TextLayout::kNesting, {false, false}}, {TextLayout::kNesting, {true, false}},
      {TextLayout::kXml, {false, false}},    {TextLayout::kXml, {true, false}},
      {TextLayout::kXml, {false, true}},     {TextLayout::kXml, {true, true}},
  };
  for (const unsigned seed : {1u, 2u, 3u}) {
    const EntryList entries = GeneratedEntries(seed);
    const Bytes table = EncodeTalkTable(entries);
    ASSERT_FALSE(table.empty());
    for (const Combination& c : combinations) {
      for (const bool ignoreEmpty : {false, true}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " layout " << static_cast<int>(c.layout) << " -u "
                                        << c.form.utf8 << " -e " << c.form.standardXml << " -i " << ignoreEmpty);
        const Expected expected = Reference(entries, c.layout, c.form, ignoreEmpty);
        // The whole-list reference of -u and -e agrees with this one.
        if (c.form.utf8 || c.form.standardXml) {
          std::uint32_t ignored = 0;
          const Bytes whole = FormatTextBytes(c.layout == TextLayout::kPlain ? [&] {
            EntryList escaped;
            for (const TalkEntry& e : entries) {
              escaped.emplace_back(std::u16string(std::u16string_view(e.id)), Escaped(std::u16string_view(e.text)));
            }
            return escaped;
          }()
                                                                              : entries,
                                                c.layout, {c.form.utf8, c.form.standardXml}, ignoreEmpty, ignored);
          EXPECT_TRUE(whole == expected.bytes);
        }
        for (const bool reference : {false, true}) {
          const Rendered r = Render(table, c.layout, c.form, ignoreEmpty, reference);
          EXPECT_EQ(r.bytes.size(), expected.bytes.size()) << reference;
          EXPECT_TRUE(r.bytes == expected.bytes) << reference;  // not printed: a megabyte
          EXPECT_EQ(r.warnings, expected.warnings) << reference;
        }
      }
    }
  }
}

// Units the renderer writes itself, one to a string and at both ends of
// longer ones, in the forms where each is special: the exact bytes.
TEST(TextRenderer, SpecialUnitsAtEveryPlaceOfAString) {
  struct Case {
    std::u16string text;
    Form form;
    std::string bytes;  // the string's bytes in UTF-8 (the forms tested are UTF-8)
  };
  const std::u16string high(1, u'\xD83D'), low(1, u'\xDE00');
  const std::vector<Case> cases = {
      {high + low, {true, false}, "\xF0\x9F\x98\x80"},
      {high, {true, false}, "\xED\xA0\xBD"},
      {low + high, {true, false}, "\xED\xB8\x80\xED\xA0\xBD"},
      {high + high + low, {true, false}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {u"x" + high + u"y", {true, false}, "x\xED\xA0\xBDy"},
      {high + low, {true, true}, "\xF0\x9F\x98\x80"},
      {high + u"&", {true, true}, "<tlkUnit hex=\"D83D\"/>&amp;"},
      {u"<\r" + low, {true, true}, "&lt;&#13;<tlkUnit hex=\"DE00\"/>"},
      {u"\uFFFE\x01\t\n", {true, true}, "<tlkUnit hex=\"FFFE\"/><tlkUnit hex=\"0001\"/>\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EntryList entries;
    entries.emplace_back(std::u16string(u"4"), c.text);
    const Bytes table = EncodeTalkTable(entries);
    const TextLayout layout = c.form.standardXml ? TextLayout::kXml : TextLayout::kNesting;
    const std::string before = c.form.standardXml
                                   ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tlkList>\n    <tlkElement>\n"
                                     "        <tlkID>4</tlkID>\n        <tlkString>"
                                   : "{4}\n{";
    const std::string after =
        c.form.standardXml ? "</tlkString>\n    </tlkElement>\n</tlkList>\n" : "}\n\n";
    const std::string whole = before + c.bytes + after;
    for (const bool reference : {false, true}) {
      const Rendered r = Render(table, layout, c.form, false, reference);
      EXPECT_EQ(r.bytes, Bytes(whole.begin(), whole.end())) << reference;
    }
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

// The streamed renderer writes the same bytes straight from the decoder: the
// pair as one four-byte sequence, the lone surrogate as an element, the
// entities, and the warning once the tail is written.
TEST(TextRenderer, WritesStandardXmlInUtf8StraightFromTheDecoder) {
  const Bytes table = EncodeTalkTable(EntriesOf({{u"-2", u"x<\U0001F600\r"}, {u"5", std::u16string(u"\xD800") + u"&"}}));
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  const Bytes expected = AsciiBytes(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tlkList>\n    <tlkElement>\n        <tlkID>-2</tlkID>\n"
      "        <tlkString>x&lt;\xF0\x9F\x98\x80&#13;</tlkString>\n    </tlkElement>\n    <tlkElement>\n"
      "        <tlkID>5</tlkID>\n        <tlkString><tlkUnit hex=\"D800\"/>&amp;</tlkString>\n    </tlkElement>\n"
      "</tlkList>\n");
  for (const bool reference : {false, true}) {
    MemorySink memory;
    Warnings warnings;
    {
      BufferedSink buffered(memory);
      TextRenderer renderer(TextLayout::kXml, false, buffered, &warnings, {true, true});
      ASSERT_TRUE(renderer.WriteHead());
      DecodeOptions options;
      options = DecodeOptionsFor(reference ? CodePath::kReference : CodePath::kFast, options);
      DecodeReport report;
      ASSERT_TRUE(DecodeTalkTable(lists, renderer, options, report));
      EXPECT_EQ(warnings.size(), 0u);  // held until the tail
      ASSERT_TRUE(renderer.WriteTail());
      ASSERT_TRUE(buffered.Flush());
    }
    EXPECT_EQ(memory.bytes, expected) << reference;
    EXPECT_EQ(warnings.size(), 1u);
  }
}

}  // namespace
}  // namespace strandel::test

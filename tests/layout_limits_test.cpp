// Which strings each layout gives back: a property test of the checks
// against the real writer and parsers, both ways, and the warnings of -d.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace strandel::test {
namespace {

constexpr TextLayout kLayouts[] = {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml};

// The text as the writer is handed it: the plain layout's escapes are made
// while decoding.
std::u16string AsRendered(TextLayout layout, std::u16string_view text) {
  if (layout != TextLayout::kPlain) return std::u16string(text);
  std::u16string out;
  for (const char16_t c : text) {
    if (c == u'\n') {
      out += u"\\n";
    } else if (c == u'\r') {
      out += u"\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Writes `entries` (raw texts) in `layout` and reads the text back.
bool RoundTrips(TextLayout layout, const EntryList& entries) {
  EntryList rendered;
  for (const TalkEntry& e : entries) rendered.emplace_back(e.id, AsRendered(layout, e.text));
  std::uint32_t ignored = 0;
  std::u16string written = FormatText(rendered, layout, false, ignored);
  EntryList back;
  if (!ParseText(back, layout, written.data(), written.size())) return false;
  if (back.size() != entries.size()) return false;
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (back[i].id != entries[i].id || back[i].text != entries[i].text) return false;
  }
  return true;
}

// Pieces that matter to some layout, and plain ones to make most strings
// harmless so that texts of several entries often pass.
const std::vector<std::u16string> kTricky = {
    u"{", u"}", u"\\", u"\\n", u"\\r", u"\\\\", u"\r", u"\n", u"\r\n", std::u16string(1, u'\0'),
    u"<tlkString>", u"</tlkString>", u"<tlkElement>", u"</tlkElement>", u"<tlkID>", u"</tlkID>", u"<tlkList>",
    u"</tlkList>", u"<tlk", u"</tlk", u"</tlkStr", u"<tlkID", u"<", u">", u"/", u"&amp;",
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", u"7"};
const std::vector<std::u16string> kPlainPieces = {u"a", u"n", u"r", u" ", u"Hello", u"\u00e9", u"\xFEFF", u"\xD800"};

std::u16string RandomText(std::mt19937& rng, int trickyPercent) {
  std::u16string out;
  const int pieces = static_cast<int>(rng() % 7);
  for (int i = 0; i < pieces; ++i) {
    if (static_cast<int>(rng() % 100) < trickyPercent) {
      out += kTricky[rng() % kTricky.size()];
    } else {
      out += kPlainPieces[rng() % kPlainPieces.size()];
    }
  }
  return out;
}

std::u16string RandomId(std::mt19937& rng) {
  const int id = static_cast<int>(rng() % 2000) - 3;
  const std::string digits = std::to_string(id);
  return std::u16string(digits.begin(), digits.end());
}

// Single strings: the check says "kept" exactly when the string, written as
// the only entry, reads back as itself; a string that ends the XML list reads
// back alone but loses the entries written after it.
TEST(LayoutLimits, SingleStringsMatchTheParsersBothWays) {
  std::mt19937 rng(20261216);
  int changed[3] = {}, kept[3] = {}, endsList = 0;
  for (int round = 0; round < 60000; ++round) {
    const std::u16string text = RandomText(rng, 40);
    for (int l = 0; l < 3; ++l) {
      const TextLayout layout = kLayouts[l];
      const TextLoss loss = CheckTextInLayout(layout, text);
      const bool alone = RoundTrips(layout, {TalkEntry(u"12", text)});
      SCOPED_TRACE(std::string(LayoutOption(layout)) + " " + std::string(text.begin(), text.end()));
      switch (loss.fate) {
        case TextFate::kKept:
          ASSERT_TRUE(alone);
          ASSERT_TRUE(RoundTrips(layout, {TalkEntry(u"1", u"a"), TalkEntry(u"12", text), TalkEntry(u"3", u"b"),
                                          TalkEntry(u"4", u"")}));
          ++kept[l];
          break;
        case TextFate::kChanged:
          ASSERT_FALSE(alone);
          ++changed[l];
          break;
        case TextFate::kEndsList:
          ASSERT_EQ(layout, TextLayout::kXml);
          ASSERT_TRUE(alone);
          ASSERT_FALSE(RoundTrips(layout, {TalkEntry(u"12", text), TalkEntry(u"3", u"b"), TalkEntry(u"4", u"c")}));
          ++endsList;
          break;
      }
    }
  }
  // Every outcome was reached often, so the assertions above were exercised.
  for (int l = 0; l < 3; ++l) {
    EXPECT_GT(changed[l], 1000) << l;
    EXPECT_GT(kept[l], 1000) << l;
  }
  EXPECT_GT(endsList, 100);
}

// Whole texts: whenever the warnings of a run stay silent, the written text
// reads back to exactly the rendered entries.
TEST(LayoutLimits, NoWarningMeansTheWholeTextComesBack) {
  std::mt19937 rng(7);
  int silentWithTricky[3] = {};
  for (int round = 0; round < 40000; ++round) {
    EntryList entries;
    const int count = 1 + static_cast<int>(rng() % 6);
    bool tricky = false;
    for (int i = 0; i < count; ++i) {
      entries.emplace_back(RandomId(rng), RandomText(rng, 12));
      for (const char16_t c : entries.back().text) tricky = tricky || c == u'<' || c == u'\\' || c == u'\n';
    }
    for (int l = 0; l < 3; ++l) {
      Warnings warnings;
      LayoutLossCheck check(kLayouts[l], warnings);
      for (std::size_t i = 0; i < entries.size(); ++i) check.Rendered(entries[i].id, entries[i].text);
      if (warnings.size() != 0) continue;
      ASSERT_TRUE(RoundTrips(kLayouts[l], entries)) << l << " round " << round;
      if (tricky) ++silentWithTricky[l];
    }
  }
  for (int l = 0; l < 3; ++l) EXPECT_GT(silentWithTricky[l], 1000) << l;
}

// The cases the -d warnings are about, and what each layout makes of them.
TEST(LayoutLimits, KnownStrings) {
  struct Case {
    std::u16string text;
    TextFate plain, nesting, xml;
    std::string keep;
  };
  const TextFate K = TextFate::kKept, C = TextFate::kChanged, E = TextFate::kEndsList;
  const std::vector<Case> cases = {
      {u"Hi\nyou\r", K, K, K, "the plain layout or -t or -x"},
      {u"a{b}c", C, C, K, "-x"},
      {u"a}", C, C, K, "-x"},
      {u"C:\\new", C, K, K, "-t or -x"},
      {u"C:\\\rx\\t\\", K, K, K, "the plain layout or -t or -x"},
      {u"x</tlkString>y", K, K, C, "the plain layout or -t"},
      {u"x</tlkElement>y", K, K, C, "the plain layout or -t"},
      {u"</tlkElement><tlkElement><tlkID>5</tlkID>", K, K, C, "the plain layout or -t"},
      {u"x</tlkList>y", K, K, E, "the plain layout or -t"},
      {u"a<b>&amp;", K, K, K, "the plain layout or -t or -x"},
      {u"{</tlkString>}", C, C, C, "only -x -e"},
      {std::u16string(u"a\0b", 3), C, K, C, "-t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(CheckTextInLayout(TextLayout::kPlain, c.text).fate, c.plain);
    EXPECT_EQ(CheckTextInLayout(TextLayout::kNesting, c.text).fate, c.nesting);
    EXPECT_EQ(CheckTextInLayout(TextLayout::kXml, c.text).fate, c.xml);
    EXPECT_EQ(LayoutsThatKeep(c.text), c.keep);
  }
}

// "</tlkList>" warns only once another record follows, and only the first.
TEST(LayoutLimits, ListEndWarnsOnlyWhenSomethingFollows) {
  Warnings last;
  LayoutLossCheck atEnd(TextLayout::kXml, last);
  atEnd.Rendered(u"1", u"a");
  atEnd.Rendered(u"2", u"x</tlkList>");
  EXPECT_EQ(last.size(), 0u);

  Warnings early;
  LayoutLossCheck before(TextLayout::kXml, early);
  before.Rendered(u"1", u"x</tlkList>");
  before.Rendered(u"2", u"</tlkList>");
  before.Rendered(u"3", u"b");
  EXPECT_EQ(early.size(), 1u);
}

}  // namespace
}  // namespace strandel::test

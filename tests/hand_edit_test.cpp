// Every hand edit accounted for: the property of fuzz/hand_edit_check.h on
// texts made by mutating rendered texts, in every layout and encoding; and
// the same property must catch a reader that keeps a slip to itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/hand_edit_check.h"

namespace strandel::test {
namespace {

struct Case {
  TextLayout layout;
  bool utf8;
};

const Case kCases[] = {{TextLayout::kPlain, false},   {TextLayout::kPlain, true}, {TextLayout::kNesting, false},
                       {TextLayout::kNesting, true}, {TextLayout::kXml, false},  {TextLayout::kXml, true}};

const char* Name(const Case& c) {
  switch (c.layout) {
    case TextLayout::kPlain:
      return c.utf8 ? "plain, UTF-8" : "plain, UTF-16LE";
    case TextLayout::kNesting:
      return c.utf8 ? "-t, UTF-8" : "-t, UTF-16LE";
    case TextLayout::kXml:
      break;
  }
  return c.utf8 ? "-x, UTF-8" : "-x, UTF-16LE";
}

// A table's entries as -d writes them (the plain layout's strings escaped).
std::u16string Rendered(const Case& c) {
  const std::vector<std::pair<std::u16string, std::u16string>> entries = {
      {u"1", u"The gate is closed."},
      {u"2", u"Come back\nat dawn."},
      {u"17", u""},
      {u"-5", u"Grüße, 日本語 & <friends>"},
      {u"300", u"two\r\nlines and a \\ backslash"},
      {u"2147483647", u"last one"}};
  EntryList list;
  for (const auto& [id, text] : entries) {
    list.emplace_back(id, c.layout == TextLayout::kPlain ? fuzz::EscapeLineBreaks(text) : text);
  }
  std::uint32_t ignored = 0;
  std::u16string units;
  EXPECT_TRUE(handedit::UnitsOf(FormatTextBytes(list, c.layout, {c.utf8, false}, false, ignored), c.utf8, units));
  return units;
}

std::vector<std::uint8_t> Bytes(std::u16string_view units, bool utf8) {
  if (!utf8) return EncodeUtf16Le(units);
  std::vector<std::uint8_t> bytes;
  AppendUtf8(bytes, units);
  return bytes;
}

// One of the edits a translator makes by hand, at a random place.
void Mutate(std::u16string& text, std::mt19937& random) {
  static const std::u16string_view kInserts[] = {
      u"\n", u"\r\n", u"\r", u"{", u"}", u"{x}", u" ", u"\t", u"<tlkString>", u"</tlkString>", u"<tlkID>",
      u"</tlkElement>", u"<tlkElement>", u"</tlkList>", u"<b>", u"&amp;", u"&#65;", u"\\", u"\\n", u"7", u"\n\n"};
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % (n == 0 ? 1 : n)); };
  switch (random() % 6) {
    case 0:
    case 1:
    case 2: {
      const std::u16string_view insert = kInserts[pick(std::size(kInserts))];
      text.insert(pick(text.size() + 1), insert);
      break;
    }
    case 3:  // a unit deleted
      if (!text.empty()) text.erase(pick(text.size()), 1);
      break;
    case 4:  // cut short
      text.resize(pick(text.size() + 1));
      break;
    default: {  // two lines swapped
      std::vector<std::u16string> lines;
      std::size_t from = 0;
      for (std::size_t at = text.find(u'\n'); at != std::u16string::npos; at = text.find(u'\n', from)) {
        lines.push_back(text.substr(from, at + 1 - from));
        from = at + 1;
      }
      lines.push_back(text.substr(from));
      if (lines.size() < 2) break;
      std::swap(lines[pick(lines.size())], lines[pick(lines.size())]);
      text.clear();
      for (const std::u16string& line : lines) text += line;
      break;
    }
  }
}

TEST(HandEdits, TextsWrittenByTheProgramNeedNoWarning) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Name(c));
    const std::u16string text = Rendered(c);
    EXPECT_EQ(handedit::Check(Bytes(text, c.utf8), c.layout, c.utf8), "");
    // Read without any warning: the reader's account is empty.
    std::u16string units = text;
    handedit::AsRead(units, c.layout, c.utf8);
    EntryList entries;
    TextAccount account;
    ASSERT_TRUE(ParseText(entries, c.layout, units.data(), units.size(), nullptr, &account));
    EXPECT_EQ(account.total(), 0u);
    EXPECT_EQ(entries.size(), 6u);
  }
}

TEST(HandEdits, EveryChangeIsWarnedAboutAtOrBeforeItsLine) {
  std::mt19937 random(20261216);
  for (const Case& c : kCases) {
    SCOPED_TRACE(Name(c));
    const std::u16string rendered = Rendered(c);
    std::size_t warnedTexts = 0, quietTexts = 0;
    for (int round = 0; round < 1500; ++round) {
      std::u16string text = rendered;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits; ++e) Mutate(text, random);
      const std::string broken = handedit::Check(Bytes(text, c.utf8), c.layout, c.utf8);
      ASSERT_EQ(broken, "") << "after " << edits << " edits:\n" << PrintableText(text);
      std::u16string units = text;
      handedit::AsRead(units, c.layout, c.utf8);
      EntryList entries;
      TextAccount account;
      if (ParseText(entries, c.layout, units.data(), units.size(), nullptr, &account)) {
        ++(account.total() != 0 ? warnedTexts : quietTexts);
      }
    }
    // The edits give both kinds of text.
    EXPECT_GT(warnedTexts, 100u);
    EXPECT_GT(quietTexts, 10u);
  }
}

// The property is strong enough to see a reader that keeps a slip to
// itself: with the slips of one kind taken out of the account, some edited
// text breaks it.  (Each reader's slips are checked this way by hand too.)
TEST(HandEdits, APropertyThatSeesAMissingWarning) {
  // A text where the only slip is a line pressed into a plain string: read
  // as it stands, the property holds; with the warning missing it does not.
  const std::u16string text = u"{1}\r\nThe gate is closed.\r\nCome back at dawn.\r\n\r\n";
  EXPECT_EQ(handedit::Check(EncodeUtf16Le(text), TextLayout::kPlain, false), "");
  std::u16string units = text;
  EntryList entries;
  TextAccount account;
  ParseText(entries, TextLayout::kPlain, units.data(), units.size(), nullptr, &account);
  ASSERT_EQ(account.slips().size(), 1u);
  EXPECT_EQ(account.slips()[0].kind, Slip::kExtraLine);
  EXPECT_EQ(account.slips()[0].line, 3u);
  // Without the slip the written text differs from line 3 unannounced.
  const handedit::Units in = handedit::Normalised(text, TextLayout::kPlain);
  std::uint32_t ignored = 0;
  EntryList back;
  back.emplace_back(u"1", u"The gate is closed.");
  const std::u16string written = FormatText(back, TextLayout::kPlain, false, ignored);
  const handedit::Units out = handedit::Normalised(written, TextLayout::kPlain);
  std::size_t k = 0;
  while (k < in.size() && k < out.size() && in[k].c == out[k].c) ++k;
  ASSERT_LT(k, in.size());
  EXPECT_EQ(in[k].line, 3u);
}

}  // namespace
}  // namespace strandel::test

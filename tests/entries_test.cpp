// The entries before they are encoded: ID texts as the file's 32-bit IDs,
// the warnings about entries that would not come back, and the ID prefixes
// of -a.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encode/encode.h"
#include "io/io.h"
#include "support/test_support.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

TEST(ParseId, ReadsLikeTheDecimalConversionAndKeepsTheBitPattern) {
  struct Case {
    std::u16string text;
    std::uint32_t id;
  };
  const std::vector<Case> cases = {
      {u"0", 0},
      {u"0042", 42},
      {u"12abc", 12},
      {u"abc", 0},
      {u"", 0},
      {u"-5", 0xFFFFFFFBu},
      {u"-1", 0xFFFFFFFFu},
      {u"  +7", 7},
      {u"\t\n\v\f\r 9", 9},
      {u"-0", 0},
      {u"+", 0},
      {u"-", 0},
      {u"+-5", 0},
      {u"- 5", 0},
      {u"5 6", 5},
      {u"\x00A0" u"8", 0},  // only ASCII white space is skipped
      {u"\xFF11", 0},       // a full-width digit is not a digit
      {u"2147483647", 0x7FFFFFFFu},
      {u"2147483648", 0x80000000u},
      {u"4294967294", 0xFFFFFFFEu},
      {u"4294967295", 0xFFFFFFFFu},
      {u"4294967296", 0xFFFFFFFFu},
      {u"99999999999999999999999", 0xFFFFFFFFu},
      {u"18446744073709551617", 0xFFFFFFFFu},  // 2^64 + 1 does not wrap
      {u"-2147483648", 0x80000000u},
      {u"-2147483649", 0x80000000u},
      {u"-4294967295", 0x80000000u},
      {u"-99999999999999999999999", 0x80000000u},
      {u"000000000000000000000000000007", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(ParseId(c.text), c.id);
  }
}

TEST(AddIdPrefixes, PrefixesNonEmptyTextsWithTheirIdAndAColon) {
  EntryList entries = {{u"5", u"x"}, {u"6", u"x"}, {u"7", u""}, {u"", u"y"}, {u" 08 ", u"z"}, {u"abc", u"\n"}};
  EXPECT_EQ(AddIdPrefixes(entries), 5u);
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"5", u"5:x"}, {u"6", u"6:x"}, {u"7", u""}, {u"", u":y"}, {u" 08 ", u" 08 :z"}, {u"abc", u"abc:\n"}};
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].id, expected[i].first);
    EXPECT_EQ(entries[i].text, expected[i].second);
  }

  // The prefixed texts are what gets counted: '5:x' and '6:x' are two texts.
  const CharacterTable table = CollectCharacters(EntryList{entries[0], entries[1]});
  EXPECT_EQ(table.CountOf(u'x'), 2u);
  EXPECT_EQ(table.CountOf(u':'), 2u);
  EXPECT_EQ(table.CountOf(u'\0'), 2u);

  EntryList empty = {{u"1", u""}, {u"2", u""}};
  EXPECT_EQ(AddIdPrefixes(empty), 0u);
  EXPECT_EQ(empty[0].text, u"");
  EXPECT_EQ(empty[1].text, u"");
}

// Only the signed decimal form of a value that is not the null ID passes;
// the warning says what each other ID becomes.
TEST(CheckEntries, OnlyIdsThatComeBackAsWrittenPass) {
  struct Case {
    std::u16string id;
    std::string warning;  // empty: none
  };
  const std::string notPlain = "not a plain decimal number from -2147483648 to 2147483647; it becomes ";
  const std::string null = "becomes the null ID -1, a record that decoding skips";
  const std::vector<Case> cases = {
      {u"0", ""},
      {u"12", ""},
      {u"-2", ""},
      {u"2147483647", ""},
      {u"-2147483648", ""},
      {u"2147483648", notPlain + "-2147483648"},  // keeps its pattern, decodes as negative
      {u"4294967294", notPlain + "-2"},
      {u"4294967295", null},
      {u"-1", null},
      {u"5000000000", null},
      {u"99999999999999999999", null},
      {u"-2147483649", notPlain + "-2147483648"},  // held at the end of the range
      {u"1O", notPlain + "1"},
      {u"abc", notPlain + "0"},
      {u"007", notPlain + "7"},
      {u" 5", notPlain + "5"},
      {u"+5", notPlain + "5"},
      {u"-0", notPlain + "0"},
      {u"", notPlain + "0"},
      {u"-", notPlain + "0"},
      {u"\x0665", notPlain + "0"},  // an Arabic-Indic digit is not a decimal digit here
  };
  for (const Case& c : cases) {
    Warnings warnings;
    EntryList entries;
    entries.emplace_back(c.id, u"text");
    CheckEntries(entries, false, warnings);
    testing::internal::CaptureStderr();
    PrintWarnings(warnings);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string shown = c.id == u"\x0665" ? "\\u0665" : AsciiText(c.id);
    const std::string expected =
        c.warning.empty() ? "" : "strandel: warning: ID \"" + shown + "\" (entry 1): " + c.warning + "\n";
    EXPECT_EQ(err, expected) << AsciiText(c.id);
  }
}

std::string Printed(Warnings& warnings) {
  testing::internal::CaptureStderr();
  PrintWarnings(warnings);
  return testing::internal::GetCapturedStderr();
}

TEST(CheckEntries, RepeatedIdsByTheirNumber) {
  EntryList entries;
  for (const char16_t* id : {u"7", u"8", u"7", u"+8", u"-1", u"-1", u"9", u"7"}) entries.emplace_back(id, u"a");
  Warnings warnings;
  CheckEntries(entries, false, warnings);
  EXPECT_EQ(Printed(warnings),
            "strandel: warning: ID \"+8\" (entry 4): not a plain decimal number from -2147483648 to 2147483647; it "
            "becomes 8\n"
            "strandel: warning: ID \"-1\" (entry 5): becomes the null ID -1, a record that decoding skips\n"
            "strandel: warning: ID \"-1\" (entry 6): becomes the null ID -1, a record that decoding skips\n"
            "strandel: warning: ID \"7\" (entry 3): ID 7 was given before, at entry 1\n"
            "strandel: warning: ID \"+8\" (entry 4): ID 8 was given before, at entry 2\n"
            "strandel: warning: ID \"7\" (entry 8): ID 7 was given before, at entry 1\n");

  // Rising IDs, negative ones first as the decoder writes them: no repeat.
  EntryList rising;
  for (const char16_t* id : {u"-5", u"-2", u"0", u"3", u"2147483647"}) rising.emplace_back(id, u"a");
  Warnings none;
  CheckEntries(rising, false, none);
  EXPECT_EQ(none.size(), 0u);

  // Many IDs, one repeated far from its first use.
  EntryList many;
  for (int i = 0; i < 5000; ++i) {
    const std::string id = std::to_string((i * 7919) % 5000);
    many.emplace_back(std::u16string(id.begin(), id.end()), u"a");
  }
  many.emplace_back(u"4242", u"b");
  Warnings once;
  CheckEntries(many, false, once);
  std::size_t first = 0;
  while ((first * 7919) % 5000 != 4242) ++first;
  EXPECT_EQ(Printed(once),
            "strandel: warning: ID \"4242\" (entry 5001): ID 4242 was given before, at entry " +
                std::to_string(first + 1) + "\n");
}

TEST(CheckEntries, StringsHoldingU0000WhenAskedAndLongOrOddIdTexts) {
  EntryList entries;
  entries.emplace_back(u"1", std::u16string(u"cut\0here", 8));
  entries.emplace_back(u"2", u"whole");
  Warnings asked;
  CheckEntries(entries, true, asked);
  EXPECT_EQ(Printed(asked), "strandel: warning: ID \"1\" (entry 1): the string holds U+0000 and comes back cut there\n");
  Warnings notAsked;
  CheckEntries(entries, false, notAsked);
  EXPECT_EQ(notAsked.size(), 0u);

  // The strings are read four units at a time: U+0000 at every place of a
  // word and of the tail is found, and units whose bytes hold zeros, that
  // are one above zero or that have their top bit set are not taken for it.
  const std::u16string around = u"\x0001\x0100\x8000\x8001\xFFFF\x7FFF\x00FF";
  auto warned = [](const std::u16string& text) {
    EntryList one;
    one.emplace_back(u"1", text);
    Warnings warnings;
    CheckEntries(one, true, warnings);
    return warnings.size();
  };
  for (std::size_t size = 1; size <= 9; ++size) {
    std::u16string text(size, u'\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = around[i % around.size()];
    EXPECT_EQ(warned(text), 0u) << "size " << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::u16string holding = text;
      holding[at] = u'\0';
      EXPECT_EQ(warned(holding), 1u) << "size " << size << ", U+0000 at " << at;
    }
  }

  // Control characters and units past ASCII are shown as \uXXXX; a long ID
  // text is cut short.
  EntryList odd;
  odd.emplace_back(u"1\r\n\x4E2D", u"a");
  odd.emplace_back(std::u16string(50, u'x'), u"b");
  Warnings warnings;
  CheckEntries(odd, false, warnings);
  const std::string notPlain = ": not a plain decimal number from -2147483648 to 2147483647; it becomes ";
  EXPECT_EQ(Printed(warnings), "strandel: warning: ID \"1\\u000D\\u000A\\u4E2D\" (entry 1)" + notPlain + "1\n" +
                                   "strandel: warning: ID \"" + std::string(40, 'x') + "...\" (entry 2)" + notPlain +
                                   "0\n");

  // With the lines where the entries start, each warning names its line.
  const std::vector<std::size_t> lines = {3, 9};
  CheckEntries(odd, false, warnings, &lines);
  EXPECT_EQ(Printed(warnings), "strandel: warning: ID \"1\\u000D\\u000A\\u4E2D\" (entry 1, line 3)" + notPlain +
                                   "1\n" + "strandel: warning: ID \"" + std::string(40, 'x') +
                                   "...\" (entry 2, line 9)" + notPlain + "0\n");
}

}  // namespace
}  // namespace strandel::test

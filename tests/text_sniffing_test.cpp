// What -c tells from a text before parsing it: the encoding its bytes look
// like and the layout its first lines look like; and the checks of the
// parsed entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/encode.h"
#include "text/text.h"

namespace strandel::test {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SniffEncoding, ByteOrderMarksZerosAndUtf8) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    TextEncoding expected;
  };
  const std::vector<Case> cases = {
      {"UTF-16LE with mark", {0xFF, 0xFE, '{', 0, '1', 0, '}', 0}, TextEncoding::kUtf16Le},
      {"UTF-16LE without mark", {'{', 0, '1', 0, '}', 0}, TextEncoding::kUtf16Le},
      {"UTF-16LE of one CJK unit", {0xFF, 0xFE, 0x2D, 0x4E}, TextEncoding::kUtf16Le},
      {"UTF-16BE with mark", {0xFE, 0xFF, 0, '{', 0, '1'}, TextEncoding::kUtf16Be},
      {"UTF-16BE without mark", {0, '{', 0, '1', 0, '}'}, TextEncoding::kUtf16Be},
      {"UTF-8 with mark", {0xEF, 0xBB, 0xBF, '{', '1', '}'}, TextEncoding::kUtf8},
      {"UTF-8 without mark", Bytes("{1}\r\n\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"), TextEncoding::kUtf8},
      {"ASCII", Bytes("{1}\r\nabc\r\n"), TextEncoding::kAscii},
      {"Latin-1", Bytes("{1}\r\n\xE9t\xE9\r\n"), TextEncoding::kEightBit},
      {"UTF-8 cut in a sequence", Bytes("{1}\xE2\x82"), TextEncoding::kEightBit},
      {"UTF-8 overlong form", Bytes("{1}\xC0\xAF"), TextEncoding::kEightBit},
      {"UTF-8 surrogate", Bytes("{1}\xED\xA0\x80"), TextEncoding::kEightBit},
      {"one byte", Bytes("{"), TextEncoding::kUnknown},
      {"empty", {}, TextEncoding::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SniffEncoding(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
  }
}

TEST(GuessLayout, FromTheFirstLines) {
  struct Case {
    std::u16string text;
    LayoutGuess expected;
  };
  const std::vector<Case> cases = {
      {u"\xFEFF{1}\r\nHello\r\n\r\n", LayoutGuess::kPlain},
      {u"\xFEFF{1}\r\n\r\n\r\n{2}\r\n{x}\r\n", LayoutGuess::kPlain},  // an empty first text
      {u"\xFEFF{1}\r\n{Hello}\r\n\r\n", LayoutGuess::kNesting},
      {u"\xFEFF{1}\r\n{}\r\n\r\n", LayoutGuess::kNesting},
      {u"\r\n  {1} \n\t{Hello}", LayoutGuess::kNesting},  // blanks an editor may add
      {u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>", LayoutGuess::kXml},
      {u"<tlkList></tlkList>", LayoutGuess::kXml},
      {u"{1}", LayoutGuess::kUnknown},
      {u"{1}x\r\n", LayoutGuess::kUnknown},
      {u"Hello", LayoutGuess::kUnknown},
      {u"", LayoutGuess::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuessLayout(c.text.data(), c.text.size()), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

// How many warnings each ID text gives on its own (the lines are checked end
// to end): only the signed decimal form of a value that is not the null ID
// passes.
TEST(EntryChecks, OnlyIdsThatComeBackAsWrittenPass) {
  struct Case {
    std::u16string id;
    std::size_t warnings;
  };
  const std::vector<Case> cases = {
      {u"0", 0}, {u"12", 0}, {u"-2", 0}, {u"2147483647", 0}, {u"-2147483648", 0},
      {u"2147483648", 1},   // keeps its pattern, decodes as -2147483648
      {u"4294967295", 1},   // the null ID
      {u"-1", 1},           // the null ID
      {u"-2147483649", 1},  // held at -2147483648
      {u" 5", 1}, {u"+5", 1}, {u"05", 1}, {u"-0", 1}, {u"", 1}, {u"5x", 1}, {u"\x0665", 1},
  };
  for (const Case& c : cases) {
    Warnings warnings;
    EntryChecks checks(warnings);
    checks.Check(c.id, u"text");
    EXPECT_EQ(warnings.size(), c.warnings) << std::string(c.id.begin(), c.id.end());
  }
}

TEST(EntryChecks, RepeatedIdsAndU0000) {
  Warnings warnings;
  EntryChecks checks(warnings);
  checks.Check(u"7", u"a");
  checks.Check(u"8", std::u16string(u"b\0c", 3));  // U+0000
  EXPECT_EQ(warnings.size(), 1u);
  checks.Check(u"7", u"a");  // the same ID again
  EXPECT_EQ(warnings.size(), 2u);
  checks.Check(u"-1", u"");
  checks.Check(u"-1", u"");  // null IDs are skipped by the decoder: not counted as repeated
  EXPECT_EQ(warnings.size(), 4u);
}

}  // namespace
}  // namespace strandel::test

// What -c tells from a text before parsing it: the encoding its bytes look
// like, the layout its first lines look like and where U+0000 makes the
// reader lose text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/encode.h"
#include "io/io.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

// A mark settles most of the marked rows; without one the zero bytes decide by position, at odd
// offsets for UTF-16LE and at even ones for UTF-16BE. Five such zeros are enough and three are
// not, so the six bytes of {1} count as ASCII.
TEST(GuessEncoding, ByteOrderMarksZerosAndUtf8) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    EncodingGuess expected;
  };
  // If the whole text were read, the last byte would make this kEightBit, as it does in the
  // Latin-1 row.
  std::vector<std::uint8_t> longAscii(100000, 'a');
  longAscii.push_back(0xE9);  // Latin-1 past the part looked at
  // The rows with a UTF-32 mark turn on whether what follows is valid in UTF-32. The bytes of "{1"
  // in UTF-16LE read as the one value 0x0031007B, far past U+10FFFF, so UTF-16LE is expected;
  // 0xD800 is a surrogate, and ten bytes are no multiple of four. In the row with the stray U+0000
  // the explicit length of 10 is what keeps the zero byte in the string.
  const std::vector<Case> cases = {
      {"UTF-16LE with mark", {0xFF, 0xFE, '{', 0, '1', 0, '}', 0}, EncodingGuess::kUtf16Le},
      {"UTF-16LE without mark", {'{', 0, '1', 0, '}', 0, '\r', 0, '\n', 0}, EncodingGuess::kUtf16Le},
      {"UTF-16LE of one CJK unit", {0xFF, 0xFE, 0x2D, 0x4E}, EncodingGuess::kUtf16Le},
      {"UTF-16LE, mostly CJK",
       {'{', 0, '1', 0, '}', 0, '\r', 0, '\n', 0, 0x2D, 0x4E, 0x87, 0x65, 0x2D, 0x4E, 0x00, 0x4E},
       EncodingGuess::kUtf16Le},
      {"UTF-32LE", {'{', 0, 0, 0, '1', 0, 0, 0, '}', 0, 0, 0}, EncodingGuess::kUnknown},
      {"UTF-32LE with mark", {0xFF, 0xFE, 0, 0, '{', 0, 0, 0, 0x00, 0xF6, 0x01, 0}, EncodingGuess::kUtf32Le},
      {"UTF-32BE with mark", {0, 0, 0xFE, 0xFF, 0, 0, 0, '{', 0, 0x10, 0xFF, 0xFF}, EncodingGuess::kUtf32Be},
      {"the UTF-32LE mark alone", {0xFF, 0xFE, 0, 0}, EncodingGuess::kUtf32Le},
      // The UTF-32LE mark is U+FEFF U+0000 in UTF-16LE: what follows decides.
      {"UTF-16LE mark, U+0000, text", {0xFF, 0xFE, 0, 0, '{', 0, '1', 0}, EncodingGuess::kUtf16Le},
      {"UTF-32LE mark, a surrogate", {0xFF, 0xFE, 0, 0, 0x00, 0xD8, 0, 0}, EncodingGuess::kUtf16Le},
      {"UTF-32LE mark, an odd size", {0xFF, 0xFE, 0, 0, '{', 0, 0, 0, '1', 0}, EncodingGuess::kUtf16Le},
      {"UTF-32BE mark, past U+10FFFF", {0, 0, 0xFE, 0xFF, 0, 0x11, 0, 0}, EncodingGuess::kUnknown},
      {"UTF-16BE with mark", {0xFE, 0xFF, 0, '{', 0, '1'}, EncodingGuess::kUtf16Be},
      {"UTF-16BE without mark", {0, '{', 0, '1', 0, '}', 0, '\r', 0, '\n'}, EncodingGuess::kUtf16Be},
      {"too few zeros to tell", {'{', 0, '1', 0, '}', 0}, EncodingGuess::kAscii},
      {"UTF-8 with mark", {0xEF, 0xBB, 0xBF, '{', '1', '}'}, EncodingGuess::kUtf8},
      {"UTF-8 without mark", AsciiBytes("{1}\r\n\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"), EncodingGuess::kUtf8},
      {"ASCII", AsciiBytes("{1}\r\nabc\r\n"), EncodingGuess::kAscii},
      {"ASCII with a stray U+0000", AsciiBytes(std::string("{1}\r\nab\0c\r\n", 10)), EncodingGuess::kAscii},
      {"Latin-1", AsciiBytes("{1}\r\n\xE9t\xE9\r\n"), EncodingGuess::kEightBit},
      {"UTF-8 overlong form", AsciiBytes("{1}\xC0\xAF"), EncodingGuess::kEightBit},
      // The form -d -u writes an unpaired surrogate in.
      {"UTF-8 form of a surrogate", AsciiBytes("{1}\xED\xA0\x80"), EncodingGuess::kUtf8},
      {"UTF-8 past U+10FFFF", AsciiBytes("{1}\xF4\x90\x80\x80"), EncodingGuess::kEightBit},
      {"UTF-8 with a bad continuation", AsciiBytes("{1}\xE2\x28\xA1"), EncodingGuess::kEightBit},
      {"UTF-8 cut by the end", AsciiBytes("{1}\xE2\x82"), EncodingGuess::kUtf8},
      {"only the start is looked at", longAscii, EncodingGuess::kAscii},
      {"one byte", AsciiBytes("{"), EncodingGuess::kUnknown},
      {"empty", {}, EncodingGuess::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuessEncoding(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
  }
}

// An ID line alone decides nothing, since the plain and nesting layouts share it; the line after
// it tells them apart. An empty second line already means plain, even when a later line is in
// braces like {x}.
TEST(GuessLayout, FromTheFirstLines) {
  struct Case {
    std::u16string text;
    LayoutGuess expected;
  };
  // A hex escape takes in every hex digit after it, so \xFEFF works here because a brace or an
  // angle bracket follows. A row whose text starts with a letter such as "a" has to split the
  // literal after the mark.
  const std::vector<Case> cases = {
      {u"\xFEFF{1}\r\nHello\r\n\r\n", LayoutGuess::kPlain},
      {u"\xFEFF{1}\r\n\r\n\r\n{2}\r\n{x}\r\n", LayoutGuess::kPlain},  // an empty first text
      {u"{1}\nHello\n\n", LayoutGuess::kPlain},                       // LF alone, as -u writes
      {u"\xFEFF{1}\r\n{Hello}\r\n\r\n", LayoutGuess::kNesting},
      {u"\xFEFF{1}\r\n{}\r\n\r\n", LayoutGuess::kNesting},
      {u"\r\n  {1} \n\t{Hello}", LayoutGuess::kNesting},  // blanks an editor may add
      {u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>", LayoutGuess::kXml},
      {u"<tlkList></tlkList>", LayoutGuess::kXml},
      {u"{1}", LayoutGuess::kUnknown},
      {u"{1}x\r\n", LayoutGuess::kUnknown},
      {u"{1}\r\n", LayoutGuess::kUnknown},
      {u"Hello", LayoutGuess::kUnknown},
      {u"", LayoutGuess::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuessLayout(c.text.data(), c.text.size()), c.expected) << AsciiText(c.text);
  }
  // Only the first lines are looked at: an ID far longer than any line.
  const std::u16string longId = u"{" + std::u16string(10000, u'1') + u"}\r\nHello\r\n";
  // A short ID followed by the same Hello line is kPlain in the table above, so only the length of
  // the ID line makes the difference.
  EXPECT_EQ(GuessLayout(longId.data(), longId.size()), LayoutGuess::kUnknown);
}

TEST(ScanForNul, NamesTheLinesWhereTheReaderLosesText) {
  // Joined in as a string of its own, because a literal with U+0000 inside would be cut there when
  // it is converted to std::u16string.
  const std::u16string nul(1, u'\0');
  struct Case {
    const char* name;
    std::u16string text;
    TextLayout layout;
    bool found;
    // Line numbers count from 1, ascending, and a line with two U+0000 is named once. In the row
    // expecting 2 and 5 the blank line and the {2} line are 3 and 4. The list stays empty while
    // found is true when no text is lost, as with padding at the end.
    std::vector<std::size_t> lines;
  };
  const std::vector<Case> cases = {
      {"none", u"{1}\r\nab\r\n\r\n", TextLayout::kPlain, false, {}},
      {"plain, in a text line", u"{1}\r\nab" + nul + u"cd\r\n\r\n", TextLayout::kPlain, true, {2}},
      {"plain, two on one line and one on another",
       u"{1}\r\na" + nul + u"b" + nul + u"c\r\n\r\n{2}\r\nx" + nul + u"y\r\n", TextLayout::kPlain, true, {2, 5}},
      {"plain, at a line end", u"{1}\r\nab" + nul + u"\r\n\r\n", TextLayout::kPlain, true, {}},
      {"plain, padding at the end", u"{1}\r\nab\r\n\r\n" + nul + nul, TextLayout::kPlain, true, {}},
      {"plain, beyond a long block", std::u16string(100, u'a') + u"\n" + std::u16string(70, u'b') + nul + u"c",
       TextLayout::kPlain, true, {2}},
      {"XML, inside the list", u"<tlkList>\r\n<tlkString>a" + nul + u"b</tlkString>\r\n</tlkList>\r\n",
       TextLayout::kXml, true, {2}},
      {"XML, only the first counts", u"a\n" + nul + u"b\n" + nul + u"c", TextLayout::kXml, true, {2}},
      {"XML, padding at the end", u"</tlkList>\r\n" + nul + u"\r\n" + nul, TextLayout::kXml, true, {}},
      {"nesting: the entries tell", u"{1}\r\n{a" + nul + u"b}\r\n", TextLayout::kNesting, true, {}},
  };
  for (const Case& c : cases) {
    // The layout is handed over and not guessed, which lets a row without any markup be scanned as
    // XML.
    const NulScan scan = ScanForNul(c.text.data(), c.text.size(), c.layout);
    EXPECT_EQ(scan.found, c.found) << c.name;
    EXPECT_EQ(scan.lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace strandel::test

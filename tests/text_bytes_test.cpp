// The bytes of text files and their code units: UTF-16LE both ways, UTF-8
// both ways (unpaired surrogates in three bytes), and what XML can carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

// AppendUtf8 adds to the end of its buffer, so the helper starts from an empty one and the result
// holds the bytes of these units alone.
Bytes Utf8(std::u16string_view units) {
  Bytes out;
  AppendUtf8(out, units);
  return out;
}

// ---- UTF-16LE ---------------------------------------------------------------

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
    // Each row is checked in both directions. The mark FF FE maps to the unit U+FEFF and back, so
    // neither function adds or strips one.
    EXPECT_EQ(DecodeUtf16Le(c.bytes.data(), c.bytes.size()), c.text);
  }
}

// Units are built from whole byte pairs: FF FE 00 D8 7A gives U+FEFF and U+D800, the fifth byte is
// dropped, and a single byte gives an empty text.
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
  // The counter is wider than a code unit: a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) all.push_back(static_cast<char16_t>(u));
  const Bytes bytes = EncodeUtf16Le(all);
  ASSERT_EQ(bytes.size(), 2u * 0x10000);
  // Each unit's value equals its index, so unit 0x1234 sits at bytes 0x2468 and 0x2469, low byte
  // 0x34 first.
  EXPECT_EQ(bytes[2 * 0x1234], 0x34);
  EXPECT_EQ(bytes[2 * 0x1234 + 1], 0x12);
  EXPECT_EQ(DecodeUtf16Le(bytes.data(), bytes.size()), all);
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
  // The reader takes its bytes a few kilobytes at a time: sequences of every
  // length, a pair and a lone surrogate come back whole wherever such a
  // boundary falls in them.
  const std::u16string tail = std::u16string(u"\u00E9\u20AC\U0001F600") + u'\xDBFF' + u"z";
  // If a block ends after 4096 bytes, a lead of 4085 cuts U+DBFF before its last byte, 4095 cuts
  // U+00E9 in the middle, and from 4096 on the tail lies wholly in the next block.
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
  const Bytes bytes = {0xEF, 0xBB, 0xBF, 'a', 0xEF, 0xBB, 0xBF};
  std::u16string units;
  Utf8Failure failure;
  ASSERT_TRUE(DecodeUtf8(bytes.data(), bytes.size(), units, failure));
  EXPECT_EQ(units, u"a\uFEFF");
  // The last argument, false, keeps a leading mark as U+FEFF. The same string is reused, so this
  // also shows that decoding replaces the old content instead of appending to it.
  ASSERT_TRUE(DecodeUtf8(bytes.data(), bytes.size(), units, failure, false));
  EXPECT_EQ(units, u"\uFEFFa\uFEFF");
}

TEST(Utf8, RefusesMalformedInputWithOffsetAndLine) {
  // Offsets count from 0 and lines from 1. A sequence cut short is reported at its first byte: E2
  // 82 z gives 0, not 2. A split surrogate pair is reported at its second half, since a lone first
  // half is accepted: after 4094 letters and ED A0 80 that is byte 4097.
  struct Case {
    Bytes bytes;
    std::size_t offset, line;
    std::string reason;
  } cases[] = {
      {AsciiBytes("ab\n\x80"), 3, 2, "a continuation byte where a character should start"},
      {AsciiBytes("a\n\nb\xC3"), 4, 3, "a character cut short"},
      {AsciiBytes("\xE2\x82z"), 0, 1, "a character cut short"},
      {AsciiBytes("x\xC0\x80"), 1, 1, "a byte that starts no UTF-8 character"},
      {AsciiBytes("\xE0\x80\x80"), 0, 1, "an overlong form"},
      {AsciiBytes("\xF0\x80\x80\x80"), 0, 1, "an overlong form"},
      {AsciiBytes("\xF4\x90\x80\x80"), 0, 1, "a value past U+10FFFF"},
      {AsciiBytes("\xFF"), 0, 1, "a byte that starts no UTF-8 character"},
      {AsciiBytes("\n\xED\xA0\x80\xED\xB0\x80"), 4, 2,
       "a surrogate pair written as two three-byte forms instead of one four-byte form"},
      // Across the boundary of the blocks the reader takes its bytes in.
      {AsciiBytes(std::string(4094, 'a') + "\xED\xA0\x80\xED\xB0\x80"), 4097, 1,
       "a surrogate pair written as two three-byte forms instead of one four-byte form"},
      {AsciiBytes(std::string(4095, 'a') + "\xF0\x9F\x98"), 4095, 1, "a character cut short"},
  };
  for (const Case& c : cases) {
    // The output starts non-empty so that the last check proves a refusal clears it, even where
    // valid characters came before the bad byte.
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
  // A high surrogate followed by another high one is unpaired, so index 1 is reported although the
  // second one pairs with U+DC00.
  EXPECT_EQ(FindUnpairedSurrogate(std::u16string{u'a', u'\xD800', u'\xD800', u'\xDC00'}), 1u);
  EXPECT_EQ(FindUnpairedSurrogate(std::u16string{u'\xD800', u'\xDC00', u'\xDC00'}), 2u);
  // The answer depends on the neighbours: U+DC00 at index 3 completes a pair and passes, while the
  // same unit at index 4 has no partner left and fails. The markup character < passes because XML
  // can escape it.
  const std::u16string units{u'\t', u'\x1B', u'\xD800', u'\xDC00', u'\xDC00', u'\xFFFE', u'\0', u'\r', u'<'};
  const bool expected[] = {true, false, true, true, false, false, false, true, true};
  for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(XmlCanCarry(units, i), expected[i]) << i;
}

}  // namespace
}  // namespace strandel::test

// The checks both XML readers make before their parser: references, the
// characters XML allows, and the line and column a refusal names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/base.h"

namespace strandel {
namespace {

// Each row is one reference and the verdict expected for it. A stray has no closing ';', no
// digits, a digit wrong for its base, a capital X or an unknown name. A well-formed number that
// names a forbidden character is kNotAChar instead.
TEST(XmlText, ReadsReferencesAsXmlDefinesThem) {
  struct Case {
    std::string_view text;  // the '&' at 0
    XmlReferenceKind kind;
    // The five named references expect 0 here, so a kFine result with value 0 means a name, not a
    // number. Numbers too large to hold expect 0x110000, one past the last code point, so a long
    // run of digits can't wrap round to a permitted character.
    char32_t value;
    // The offset just past the ';', so 5 for "&amp;x". It is compared for kFine rows only; the 0
    // in other rows is filler.
    std::size_t next;
  } cases[] = {
      {"&amp;x", XmlReferenceKind::kFine, 0, 5},
      {"&lt;", XmlReferenceKind::kFine, 0, 4},
      {"&gt;", XmlReferenceKind::kFine, 0, 4},
      {"&quot;", XmlReferenceKind::kFine, 0, 6},
      {"&apos;", XmlReferenceKind::kFine, 0, 6},
      {"&#65;b", XmlReferenceKind::kFine, 65, 5},
      {"&#x1F5E1;", XmlReferenceKind::kFine, 0x1F5E1, 9},
      {"&#xabCD;", XmlReferenceKind::kFine, 0xABCD, 8},
      {"&#9;", XmlReferenceKind::kFine, 9, 4},
      {"&#0;", XmlReferenceKind::kNotAChar, 0, 0},
      {"&#x1B;", XmlReferenceKind::kNotAChar, 0x1B, 0},
      {"&#xD800;", XmlReferenceKind::kNotAChar, 0xD800, 0},
      {"&#xFFFE;", XmlReferenceKind::kNotAChar, 0xFFFE, 0},
      {"&#x110000;", XmlReferenceKind::kNotAChar, 0x110000, 0},
      {"&#99999999999999999999;", XmlReferenceKind::kNotAChar, 0x110000, 0},
      {"&", XmlReferenceKind::kStray, 0, 0},
      {"&amp", XmlReferenceKind::kStray, 0, 0},
      {"&nbsp;", XmlReferenceKind::kStray, 0, 0},
      {"&#;", XmlReferenceKind::kStray, 0, 0},
      {"&#x;", XmlReferenceKind::kStray, 0, 0},
      {"&#X41;", XmlReferenceKind::kStray, 0, 0},
      {"&#65", XmlReferenceKind::kStray, 0, 0},
      {"&#6a;", XmlReferenceKind::kStray, 0, 0},
      {"&#xG;", XmlReferenceKind::kStray, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const XmlReference read = ReadXmlReference(c.text, 0);
    EXPECT_EQ(read.kind, c.kind);
    // A stray's value is left unchecked, so no caller should rely on it.
    if (c.kind != XmlReferenceKind::kStray) {
      EXPECT_EQ(static_cast<std::uint32_t>(read.value), static_cast<std::uint32_t>(c.value));
    }
    if (c.kind == XmlReferenceKind::kFine) {
      EXPECT_EQ(read.next, c.next);
    }
  }
  // Read where it stands, not from the text's start.
  const XmlReference inside = ReadXmlReference("a &lt; b", 2);
  EXPECT_EQ(inside.kind, XmlReferenceKind::kFine);
  // The '&' is at 2 and the ';' at 5, so next is 6: an offset into the whole text, not a length
  // from the '&', which would be 4.
  EXPECT_EQ(inside.next, 6u);
}

TEST(XmlText, AllowsTheCharactersOfXml10) {
  // These are the three lone control characters and both ends of each permitted range, where an
  // off-by-one would show.
  for (const char32_t fine : {0x09u, 0x0Au, 0x0Du, 0x20u, 0xD7FFu, 0xE000u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
    EXPECT_TRUE(IsXmlChar(fine)) << std::hex << static_cast<std::uint32_t>(fine);
  }
  // Most of these sit just outside a permitted range: 0x1F before the space, 0xD800 and 0xDFFF at
  // the ends of the surrogates, 0x110000 past the last code point.
  for (const char32_t refused : {0x00u, 0x08u, 0x0Bu, 0x1Fu, 0xD800u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x110000u}) {
    EXPECT_FALSE(IsXmlChar(refused)) << std::hex << static_cast<std::uint32_t>(refused);
  }
}

TEST(XmlText, PlacesCountLinesAndCharacters) {
  // "é" is two bytes and one column; the offset of 'x' on line 2.
  const std::string_view text = "ab\n\xC3\xA9x\nz";
  struct Case {
    std::size_t offset, line, column;
  } cases[] = {{0, 1, 1}, {2, 1, 3}, {3, 2, 1}, {5, 2, 2}, {7, 3, 1}, {8, 3, 2}, {100, 3, 2}};
  for (const Case& c : cases) {
    const TextPlace place = PlaceInUtf8(text, c.offset);
    EXPECT_EQ(place.line, c.line) << c.offset;
    EXPECT_EQ(place.column, c.column) << c.offset;
  }
}

}  // namespace
}  // namespace strandel

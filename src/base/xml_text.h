// What the XML readers check in the text before their parser sees it, with
// no element, layout or file in it: the characters XML 1.0 allows, the
// references it defines, and the line and column of a byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace strandel {

// Whether XML 1.0 allows the character `value` in a document (its Char
// production): TAB, LF, CR, U+0020 to U+D7FF, U+E000 to U+FFFD and
// U+10000 to U+10FFFF.
bool IsXmlChar(char32_t value);

// Line and column, both from 1, of byte `offset` in UTF-8 text (columns
// count characters); an offset past the end is taken as the end.
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPlace PlaceInUtf8(std::string_view text, std::size_t offset);

// The '&' at `at` read as XML reads it: one of the five predefined entities
// ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;"), a character reference ("&#"
// decimal digits ";" or "&#x" hexadecimal digits ";"), or neither (kStray).
// A character reference to a character XML does not allow is kNotAChar, with
// its value (past U+10FFFF the value is 0x110000).  `next` is the place
// after a well-formed reference.
enum class XmlReferenceKind { kFine, kStray, kNotAChar };
struct XmlReference {
  XmlReferenceKind kind = XmlReferenceKind::kStray;
  char32_t value = 0;
  std::size_t next = 0;
};
XmlReference ReadXmlReference(std::string_view text, std::size_t at);

}  // namespace strandel

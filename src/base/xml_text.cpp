/*
 * Scans raw text with no state kept between calls, so each answer depends on its arguments alone.
 * The reference reader puts the number it decodes through the same character test that callers can
 * use directly.
 */
#include "base/xml_text.h"

#include <algorithm>

namespace strandel {

bool IsXmlChar(char32_t value) {
  if (value < 0x20) return value == 0x09 || value == 0x0A || value == 0x0D;
  if (value >= 0xD800 && value <= 0xDFFF) return false;
  if (value == 0xFFFE || value == 0xFFFF) return false;
  return value <= 0x10FFFF;
}

TextPlace PlaceInUtf8(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  TextPlace place;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++place.line;
      // Continuation bytes add nothing: in "é<" the '<' at offset 2 is column 2.
      place.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++place.column;
    }
  }
  return place;
}

// `at` must lie inside `text`: past the end, compare would throw std::out_of_range.
XmlReference ReadXmlReference(std::string_view text, std::size_t at) {
  XmlReference read;
  const std::size_t size = text.size();
  std::size_t i = at + 1;
  if (i < size && text[i] == '#') {
    ++i;
    // Only a small 'x' counts; "&#X41;" ends with no digits and is stray.
    const bool hex = i < size && text[i] == 'x';
    if (hex) ++i;
    char32_t value = 0;
    std::size_t digits = 0;
    // Without the cap, "&#x100000041;" would wrap in 32 bits to 0x41 and pass as 'A'.
    for (; i < size; ++i, ++digits) {
      const char c = text[i];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        break;
      }
      // Past U+10FFFF the value only needs to stay past it.
      value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
    }
    if (digits == 0 || i == size || text[i] != ';') return read;
    read.value = value;
    if (!IsXmlChar(value)) {
      read.kind = XmlReferenceKind::kNotAChar;
      return read;
    }
    read.kind = XmlReferenceKind::kFine;
    read.next = i + 1;
    return read;
  }
  // The semicolon is part of each name, so "&lt" alone is stray; `value` stays 0 for a match.
  for (const std::string_view name : {"amp;", "lt;", "gt;", "quot;", "apos;"}) {
    if (text.compare(i, name.size(), name) == 0) {
      read.kind = XmlReferenceKind::kFine;
      read.next = i + name.size();
      return read;
    }
  }
  return read;
}

}  // namespace strandel

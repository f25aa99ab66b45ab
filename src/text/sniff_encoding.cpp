// Telling the encoding of a text file from its bytes.
//
// The reader takes UTF-16LE; a file saved in another encoding parses into
// nonsense with no hint why.  A byte-order mark settles it: EF BB BF is
// UTF-8, FE FF big-endian UTF-16, FF FE little-endian.  Without one, the
// zero bytes tell: text in UTF-16 is mostly Latin letters, digits, braces and
// tags, whose high byte is zero, so zeros gather at odd offsets in
// UTF-16LE and at even ones in UTF-16BE; 8-bit text has no zero byte at all,
// and it is UTF-8 when its bytes above 0x7F form valid UTF-8 sequences.
#include "text/text.h"

namespace strandel {

namespace {

// Whether `bytes` is valid UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF).
bool IsUtf8(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b = bytes[i];
    std::size_t more = 0;
    std::uint32_t low = 0x80, high = 0xBF;  // range of the second byte
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (size - i - 1 < more) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k <= more; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

TextEncoding SniffEncoding(const std::uint8_t* bytes, std::size_t size) {
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return TextEncoding::kUtf8;
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return TextEncoding::kUtf16Le;
  if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return TextEncoding::kUtf16Be;
  std::size_t evenZeros = 0, oddZeros = 0;
  bool high = false;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == 0) {
      ++((i % 2 == 0) ? evenZeros : oddZeros);
    } else if (bytes[i] >= 0x80) {
      high = true;
    }
  }
  if (evenZeros == 0 && oddZeros == 0) {
    if (size < 2) return TextEncoding::kUnknown;
    if (!high) return TextEncoding::kAscii;
    return IsUtf8(bytes, size) ? TextEncoding::kUtf8 : TextEncoding::kEightBit;
  }
  if (evenZeros > 2 * oddZeros) return TextEncoding::kUtf16Be;
  return TextEncoding::kUtf16Le;
}

std::string_view EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf16Le:
      return "UTF-16LE";
    case TextEncoding::kUtf16Be:
      return "UTF-16BE";
    case TextEncoding::kUtf8:
      return "UTF-8";
    case TextEncoding::kAscii:
      return "ASCII or UTF-8";
    case TextEncoding::kEightBit:
      return "8-bit text that is not UTF-8";
    case TextEncoding::kUnknown:
      break;
  }
  return "nothing";
}

}  // namespace strandel

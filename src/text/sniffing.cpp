// What a text for -c looks like: the encoding of its bytes, the layout of its
// first lines, and where U+0000 in it makes its reader lose code units.
//
// ---------------------------------------------------------------------------
// Telling the encoding of a text file from its bytes.
//
// The readers take UTF-16LE (or UTF-8 under -u) and read a file saved in
// another encoding as nonsense, with no hint why.  A byte-order mark settles
// it: EF BB BF is UTF-8, FE FF big-endian UTF-16, FF FE little-endian, and
// FF FE 00 00 and 00 00 FE FF UTF-32 (which no reader takes at all).
// Without one, the zero bytes tell: a text of this program is mostly Latin
// letters, digits, braces, tags and line breaks, whose high byte is zero, so
// in UTF-16LE zeros gather at odd offsets and in UTF-16BE at even ones;
// 8-bit text has next to no zero bytes (only a stray U+0000), and it is
// UTF-8 when its bytes above 0x7F form valid UTF-8 sequences.
//
// The start of the file is enough to tell, so only its first kSample bytes
// are looked at: a large text costs no more than a small one.
#include <algorithm>

#include "text/text.h"
#include "text/unit_scan.h"

namespace strandel {

namespace {

constexpr std::size_t kSample = std::size_t{64} << 10;

// Whether `bytes` is valid UTF-8 (shortest forms, at most U+10FFFF).  A
// sequence that the end cuts short counts as valid: the sample may end
// inside one.  The three-byte form of a surrogate (ED A0..BF xx) counts too:
// it is how -d -u writes a surrogate that is not half of a pair, so the
// program's own text must not look like an 8-bit code page; the UTF-8 reader
// then judges each such form exactly.
bool IsUtf8(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t more = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) low = 0xA0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= more; ++k) {
      if (i + k == size) return true;  // cut by the end of the sample
      const std::uint8_t next = bytes[i + k];
      if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

// Whether the bytes are UTF-32 behind the byte-order mark FF FE 00 00
// (little-endian) or 00 00 FE FF (big-endian): whole four-byte units, and
// in the sample each one a character (at most U+10FFFF, no surrogate).  The
// little-endian mark is also U+FEFF U+0000 in UTF-16LE, but a UTF-16 text
// whose every second code unit is U+0000 to U+0010 is no text.
bool IsUtf32(const std::uint8_t* bytes, std::size_t size, bool little) {
  if (size < 4 || size % 4 != 0) return false;
  const std::uint8_t mark[4] = {0xFF, 0xFE, 0x00, 0x00};
  for (std::size_t i = 0; i < 4; ++i) {
    if (bytes[i] != mark[little ? i : 3 - i]) return false;
  }
  const std::size_t sample = std::min(size, kSample) / 4 * 4;
  for (std::size_t i = 4; i < sample; i += 4) {
    const std::uint8_t* unit = bytes + i;
    const std::uint32_t value =
        little ? static_cast<std::uint32_t>(unit[0] | unit[1] << 8 | unit[2] << 16 | unit[3] << 24)
               : static_cast<std::uint32_t>(unit[3] | unit[2] << 8 | unit[1] << 16 | unit[0] << 24);
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  }
  return true;
}

EncodingGuess GuessEncoding(const std::uint8_t* bytes, std::size_t size) {
  if (IsUtf32(bytes, size, true)) return EncodingGuess::kUtf32Le;
  if (IsUtf32(bytes, size, false)) return EncodingGuess::kUtf32Be;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return EncodingGuess::kUtf8;
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return EncodingGuess::kUtf16Le;
  if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return EncodingGuess::kUtf16Be;
  if (size < 2) return EncodingGuess::kUnknown;
  const std::size_t sample = std::min(size, kSample);
  std::size_t evenZeros = 0, oddZeros = 0;
  bool high = false;
  for (std::size_t i = 0; i < sample; ++i) {
    if (bytes[i] == 0) {
      ++((i % 2 == 0) ? evenZeros : oddZeros);
    } else if (bytes[i] >= 0x80) {
      high = true;
    }
  }
  // UTF-16 has a zero byte in every frame character, well over one byte in
  // 64 even in a text of CJK strings, nearly all on one side; a few zeros
  // are a stray U+0000 in 8-bit text.  Many zeros on both sides are
  // neither (UTF-32, a binary file): no guess.
  const std::size_t zeros = evenZeros + oddZeros;
  if (zeros >= 4 && 64 * zeros >= sample) {
    if (oddZeros >= 3 * evenZeros) return EncodingGuess::kUtf16Le;
    if (evenZeros >= 3 * oddZeros) return EncodingGuess::kUtf16Be;
    return EncodingGuess::kUnknown;
  }
  if (!high) return EncodingGuess::kAscii;
  return IsUtf8(bytes, sample) ? EncodingGuess::kUtf8 : EncodingGuess::kEightBit;
}

std::string_view EncodingName(EncodingGuess encoding) {
  switch (encoding) {
    case EncodingGuess::kUtf16Le:
      return "UTF-16LE";
    case EncodingGuess::kUtf16Be:
      return "UTF-16BE";
    case EncodingGuess::kUtf8:
      return "UTF-8";
    case EncodingGuess::kAscii:
      return "ASCII or UTF-8";
    case EncodingGuess::kEightBit:
      return "text in an 8-bit code page";
    case EncodingGuess::kUtf32Le:
      return "UTF-32LE";
    case EncodingGuess::kUtf32Be:
      return "UTF-32BE";
    case EncodingGuess::kUnknown:
      break;
  }
  return "nothing";
}

// ---------------------------------------------------------------------------
// Telling which layout a text was written in.
//
// Each reader takes any text without complaint, so a text compiled with the
// wrong layout option gives a table of wrong entries and no hint why.  The
// layouts differ from their first lines on: XML starts with its declaration
// (or at least a tag); the nesting and plain layouts both start with an
// "{ID}" line, and the line after it starts with "{" only in the nesting
// layout (a plain text line cannot start with a brace: it would read back as
// a new ID).  Blanks and line breaks before a line are skipped, as an editor
// may add them.  Only the first kLook code units are looked at.

namespace {

constexpr std::size_t kLook = 4096;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\xFEFF'; }
bool IsLineBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

}  // namespace

LayoutGuess GuessLayout(const char16_t* text, std::size_t count) {
  const std::u16string_view all(text, std::min(count, kLook));
  const std::size_t n = all.size();
  std::size_t i = 0;
  while (i < n && IsBlank(all[i])) ++i;
  if (i < n && all[i] == u'<') return LayoutGuess::kXml;
  if (i == n || all[i] != u'{') return LayoutGuess::kUnknown;
  // The first "{ID}" and the end of its line.
  const std::size_t close = all.find(u'}', i);
  if (close == std::u16string_view::npos) return LayoutGuess::kUnknown;
  std::size_t j = close + 1;
  while (j < n && IsLineBlank(all[j])) ++j;
  if (j == n || all[j] != u'\n') return LayoutGuess::kUnknown;
  ++j;
  while (j < n && (all[j] == u' ' || all[j] == u'\t')) ++j;
  if (j == n) return LayoutGuess::kUnknown;
  return all[j] == u'{' ? LayoutGuess::kNesting : LayoutGuess::kPlain;
}

// ---------------------------------------------------------------------------
// Where U+0000 in a text makes its reader lose code units.
//
// A talk table's string ends at U+0000, so no string can hold it, and each
// reader meets it in its own way: the plain reader takes it as a line end
// (the rest of its line does not go into the string it stood in), the XML
// reader stops reading at the first one (everything after it is ignored),
// and the nesting reader keeps it in the string, which the table then ends
// there.  A file that ends in U+0000 padding loses nothing, so only a U+0000
// followed by more text counts.  The whole text is looked at once, for
// U+0000 only; lines are counted only where one stands.

namespace {

bool IsPadding(char16_t c) { return c == u'\0' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }


}  // namespace

NulScan ScanForNul(const char16_t* text, std::size_t count, TextLayout layout) {
  NulScan scan;
  std::size_t at = detail::FindAnyOf<u'\0'>(text, count);
  if (at == count) return scan;
  scan.found = true;
  LineCounter lines(text);
  switch (layout) {
    case TextLayout::kNesting:
      break;
    case TextLayout::kXml:
      for (std::size_t k = at + 1; k < count; ++k) {
        if (!IsPadding(text[k])) {
          scan.lines.push_back(lines.LineOf(at));
          break;
        }
      }
      break;
    case TextLayout::kPlain:
      while (at < count) {
        // The rest of the line after this U+0000 (and any that follow it).
        std::size_t k = at + 1;
        bool lost = false;
        for (; k < count && text[k] != u'\n'; ++k) lost = lost || (text[k] != u'\0' && text[k] != u'\r');
        if (lost) scan.lines.push_back(lines.LineOf(at));
        if (k == count) break;
        at = k + 1 + detail::FindAnyOf<u'\0'>(text + k + 1, count - k - 1);
      }
      break;
  }
  return scan;
}

}  // namespace strandel

// Telling the encoding of a text file from its bytes.
//
// The readers take UTF-16LE (or UTF-8 under -u) and read a file saved in
// another encoding as nonsense, with no hint why.  A byte-order mark settles
// it: EF BB BF is UTF-8, FE FF big-endian UTF-16, FF FE little-endian.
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

EncodingGuess GuessEncoding(const std::uint8_t* bytes, std::size_t size) {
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
    case EncodingGuess::kUnknown:
      break;
  }
  return "nothing";
}

}  // namespace strandel

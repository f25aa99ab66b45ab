// Unicode helpers every library writes text with: the bytes of a UTF-16LE
// code unit and of a UTF-8 code point, spelled out byte by byte so the files
// are the same on every host, whatever its byte order, and the one reading
// of a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace strandel {

inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// The code point of a high and a low surrogate.
inline char32_t CombineSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}

// UTF-16LE: the low byte of the unit first.  Returns the place after the two bytes.
inline std::uint8_t* PutUtf16Le(std::uint8_t* at, char16_t unit) {
  at[0] = static_cast<std::uint8_t>(unit & 0xFF);
  at[1] = static_cast<std::uint8_t>(unit >> 8);
  return at + 2;
}
inline void AppendUtf16Le(std::vector<std::uint8_t>& out, char16_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// The longest UTF-8 sequence of one code point.
inline constexpr std::size_t kMaxUtf8Bytes = 4;

// UTF-8: the one to four bytes of `point` (at most U+10FFFF) written at `at`;
// returns how many.  A surrogate code point gets the three bytes its value
// would have (the generalised UTF-8 that carries unpaired surrogates), so
// the callers decide whether to write one.
template <class Byte>
std::size_t PutUtf8(Byte* at, char32_t point) {
  if (point < 0x80) {
    at[0] = static_cast<Byte>(point);
    return 1;
  }
  if (point < 0x800) {
    at[0] = static_cast<Byte>(0xC0 | point >> 6);
    at[1] = static_cast<Byte>(0x80 | (point & 0x3F));
    return 2;
  }
  if (point < 0x10000) {
    at[0] = static_cast<Byte>(0xE0 | point >> 12);
    at[1] = static_cast<Byte>(0x80 | (point >> 6 & 0x3F));
    at[2] = static_cast<Byte>(0x80 | (point & 0x3F));
    return 3;
  }
  at[0] = static_cast<Byte>(0xF0 | point >> 18);
  at[1] = static_cast<Byte>(0x80 | (point >> 12 & 0x3F));
  at[2] = static_cast<Byte>(0x80 | (point >> 6 & 0x3F));
  at[3] = static_cast<Byte>(0x80 | (point & 0x3F));
  return 4;
}

// What is wrong with a UTF-8 sequence; kNone when nothing is.
enum class Utf8Fault : std::uint8_t {
  kNone,
  kContinuation,  // a continuation byte where a character should start
  kNoStart,       // a byte that starts no sequence (C0, C1, F5..FF)
  kCutShort,      // fewer continuation bytes than the lead byte promises
  kOverlong,      // a longer form than the code point needs
  kPastMax,       // a value past U+10FFFF
};
// One UTF-8 sequence: its code point and how many bytes it takes (0 on a
// fault).  Eight bytes, so that it is returned in a register.
struct Utf8Sequence {
  char32_t point = 0;
  std::uint8_t length = 0;
  Utf8Fault fault = Utf8Fault::kNone;
};
// Reads the sequence at the start of the `size` bytes at `bytes` (size > 0),
// the one reading of UTF-8 in the program: the -u reader refuses a fault,
// the Windows paths put U+FFFD for its first byte.  A surrogate code point in
// three bytes (the generalised UTF-8 that PutUtf8 writes for an unpaired
// surrogate) is read as it stands: the callers decide whether to take it.
// Always inlined: the -u reader calls it for every character past ASCII.
template <class Byte>
[[gnu::always_inline]] inline Utf8Sequence ReadUtf8(const Byte* bytes, std::size_t size) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, Utf8Fault::kNone};
  std::uint8_t length = 0;
  char32_t point = 0;
  char32_t least = 0;  // below this the sequence is overlong
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
    least = 0x10000;
  } else {
    return {0, 0, lead <= 0xBF ? Utf8Fault::kContinuation : Utf8Fault::kNoStart};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= size) return {0, 0, Utf8Fault::kCutShort};
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80) return {0, 0, Utf8Fault::kCutShort};
    point = point << 6 | (next & 0x3Fu);
  }
  if (point < least) return {0, 0, Utf8Fault::kOverlong};
  if (point > 0x10FFFF) return {0, 0, Utf8Fault::kPastMax};
  return {point, length, Utf8Fault::kNone};
}

// Writes `point` at `at` as UTF-16 code units: a pair past U+FFFF, else the
// one unit (a surrogate code point included); returns the place after them.
template <class Unit>
Unit* PutUtf16(Unit* at, char32_t point) {
  if (point >= 0x10000) {
    point -= 0x10000;
    *at++ = static_cast<Unit>(0xD800 + (point >> 10));
    *at++ = static_cast<Unit>(0xDC00 + (point & 0x3FF));
  } else {
    *at++ = static_cast<Unit>(point);
  }
  return at;
}

// The line (from 1) of positions in a text of `Unit`s: one more than the
// line feeds before the position.  Counted on from the position asked for
// before, so positions asked for in increasing order cost one pass over the
// text; a position before the last starts again from the beginning.
// lineStart() is where the line of the last position asked for starts.
template <class Unit>
class LineCounter {
 public:
  explicit LineCounter(const Unit* text) : text_(text) {}
  std::size_t LineOf(std::size_t at) {
    if (at < pos_) {
      pos_ = 0;
      line_ = 1;
      lineStart_ = 0;
    }
    for (; pos_ < at; ++pos_) {
      if (text_[pos_] == static_cast<Unit>('\n')) {
        ++line_;
        lineStart_ = pos_ + 1;
      }
    }
    return line_;
  }
  std::size_t lineStart() const { return lineStart_; }

 private:
  const Unit* text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
};

// The four upper-case hex digits of the low 16 bits of `value` ("00E9"), as
// messages and warnings name a code unit.
inline std::string Hex4(char32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex(4, '0');
  for (std::size_t i = 4; i-- > 0; value >>= 4) hex[i] = kDigits[value & 0xF];
  return hex;
}

}  // namespace strandel

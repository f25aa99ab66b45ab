// The bytes of text files and their code units: UTF-8 (-u) both ways, with
// what XML 1.0 can carry, and UTF-16LE both ways.
//
// ---------------------------------------------------------------------------
// UTF-8 text: writing code units as UTF-8 and reading them back.
//
// A talk table's strings are UTF-16 code units, and nothing guarantees that
// they are well-formed UTF-16: a surrogate may stand alone.  Such a unit is
// written as the three bytes its value would take in UTF-8 (ED A0..BF xx),
// the way WTF-8 does, and read back as the same unit; a real pair is always
// written as one four-byte sequence, so reading accepts a three-byte
// surrogate only when it cannot be half of a pair.  Everything else that is
// not UTF-8 is refused with the offset and line of the faulty byte: a text
// that was not written in UTF-8 would otherwise come back silently altered.
#include <bit>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "text/text.h"

namespace strandel {

namespace {

bool IsHigh(char16_t unit) { return IsHighSurrogate(unit); }
bool IsLow(char16_t unit) { return IsLowSurrogate(unit); }

// The words for each Utf8Fault, in its order.
constexpr const char* kFaultReasons[] = {
    "",
    "a continuation byte where a character should start",
    "a byte that starts no UTF-8 character",
    "a character cut short",
    "an overlong form",
    "a value past U+10FFFF",
};
static_assert(std::size(kFaultReasons) == static_cast<std::size_t>(Utf8Fault::kPastMax) + 1, "one reason per fault");

}  // namespace

void AppendUtf8(std::vector<std::uint8_t>& out, std::u16string_view units) {
  // A unit takes at most three bytes (a pair of them four), so the vector
  // grows once and the bytes are written in place, not inserted one
  // character at a time; it is then cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + 3 * units.size());
  std::uint8_t* const first = out.data();
  std::uint8_t* at = first + start;
  const char16_t* const unitAt = units.data();
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = unitAt[i];
    char32_t value = unit;
    if (IsHigh(unit) && i + 1 < units.size() && IsLow(unitAt[i + 1])) {
      value = CombineSurrogates(unit, unitAt[i + 1]);
      ++i;
    }
    at += PutUtf8(at, value);
  }
  out.resize(static_cast<std::size_t>(at - first));
}

bool DecodeUtf8(const std::uint8_t* bytes, std::size_t size, std::u16string& units, Utf8Failure& failure,
                bool skipMark) {
  units.clear();
  units.reserve(size + kMaxUtf8Bytes);  // at most one code unit per byte, and room to spare (below)
  std::size_t i = 0;
  if (skipMark && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  const auto fail = [&](std::size_t at, const char* reason) {
    failure.offset = at;
    failure.line = LineCounter<std::uint8_t>(bytes).LineOf(at);
    failure.reason = reason;
    units.clear();
    return false;
  };
  // The units are written in place, a block of bytes at a time: the string
  // is first given room for the units of the block (one per byte, and the
  // sequence that runs past its end), then cut to the units written.  Only
  // the memory of the units themselves is touched, and no push_back checks
  // the room of each.
  constexpr std::size_t kBlock = 4096;
  std::size_t written = 0;
  while (i < size) {
    const std::size_t end = size - i < kBlock ? size : i + kBlock;
    units.resize(written + (end - i) + kMaxUtf8Bytes);
    char16_t* const first = units.data();
    char16_t* out = first + written;
    while (i < end) {
      const std::uint8_t lead = bytes[i];
      if (lead < 0x80) {
        *out++ = lead;
        ++i;
        continue;
      }
      const Utf8Sequence sequence = ReadUtf8(bytes + i, size - i);
      if (sequence.fault != Utf8Fault::kNone) return fail(i, kFaultReasons[static_cast<std::size_t>(sequence.fault)]);
      // A high surrogate just before came from a three-byte form too: a
      // four-byte sequence leaves its low half last.
      if (IsLowSurrogate(sequence.point) && out != first && IsHigh(out[-1])) {
        return fail(i, "a surrogate pair written as two three-byte forms instead of one four-byte form");
      }
      out = PutUtf16(out, sequence.point);
      i += sequence.length;
    }
    written = static_cast<std::size_t>(out - first);
  }
  units.resize(written);
  return true;
}

std::size_t FindUnpairedSurrogate(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (IsHigh(units[i])) {
      if (i + 1 < units.size() && IsLow(units[i + 1])) {
        ++i;
        continue;
      }
      return i;
    }
    if (IsLow(units[i])) return i;
  }
  return std::u16string_view::npos;
}

bool XmlCanCarry(std::u16string_view units, std::size_t index) {
  const char16_t unit = units[index];
  if (unit < 0x20) return unit == u'\t' || unit == u'\n' || unit == u'\r';
  if (unit == 0xFFFE || unit == 0xFFFF) return false;
  if (IsHigh(unit)) return index + 1 < units.size() && IsLow(units[index + 1]);
  if (IsLow(unit)) return index > 0 && IsHigh(units[index - 1]);
  return true;
}

// ---------------------------------------------------------------------------
// UTF-16LE bytes and code units.
//
// Text files are UTF-16 with the low byte of each code unit first.  The
// conversion is spelled out byte by byte so the files are the same on every
// host, whatever its byte order or the width of its wide characters.  No code
// unit is checked or altered: unpaired surrogates pass through both ways.

std::vector<std::uint8_t> EncodeUtf16Le(std::u16string_view text) {
  std::vector<std::uint8_t> bytes(2 * text.size());
  std::uint8_t* out = bytes.data();
  for (const char16_t unit : text) out = PutUtf16Le(out, unit);
  return bytes;
}

std::u16string DecodeUtf16Le(const std::uint8_t* bytes, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return text;
}

char16_t* Utf16LeInPlace(std::uint8_t* bytes, std::size_t size) {
  const std::size_t count = size / 2;
  if (count == 0) return nullptr;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < count; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
  }
  // Copying the bytes onto themselves creates code-unit objects holding the
  // same bits in their place (memmove creates objects implicitly), so the
  // storage can then be read and written as char16_t.
  return std::launder(static_cast<char16_t*>(std::memmove(bytes, bytes, 2 * count)));
}

}  // namespace strandel

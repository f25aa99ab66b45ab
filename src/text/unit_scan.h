// Inside strandel_text: finding a few code unit values in a long run of
// text.  Nothing here is offered outside the library.
//
// The checks of the converters look at every code unit of a text for a
// handful of values (U+0000, braces, a backslash, line breaks, "<") that
// ordinary text rarely holds.  On x86 (SSE2, part of every x86-64) sixteen
// units are looked at in a few instructions: when every value sought is
// below U+007F, the units are packed into bytes with signed saturation (a
// unit from U+0080 to U+7FFF becomes 0x7F, one from U+8000 on a byte from
// 0x80 up, none of which is sought) and compared a byte at a time; other
// values are compared a unit at a time.  Either way a
// mask says which of the sixteen matched, and only a run that holds a match
// is looked at any further.  A run that does not fill the last sixteen is
// finished by the sixteen (or eight) that end with it, which may look at
// units again but never past the end.  Elsewhere the same functions look at
// one unit at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strandel::detail {

// A set of code unit values.
template <char16_t... Values>
struct UnitSet {
  static constexpr bool Holds(char16_t unit) { return ((unit == Values) | ...); }
  // Whether every value keeps its own byte through signed saturated packing.
  static constexpr bool kPackable = ((Values < 0x7F) && ...);
};

// Units as they stand in memory: native char16_t, or UTF-16LE bytes (the
// text in an output buffer).
enum class Units { kNative, kLittleEndian };

template <Units kUnits>
inline char16_t UnitAt(const std::uint8_t* at) {
  if constexpr (kUnits == Units::kLittleEndian) return static_cast<char16_t>(at[0] | at[1] << 8);
  char16_t unit;
  std::memcpy(&unit, at, sizeof unit);
  return unit;
}

// The same, one unit at a time: the index of the first of the `count` units
// at `at` that is in Set, or `count`.
template <Units kUnits, typename Set>
std::size_t ScalarFindUnits(const std::uint8_t* at, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (Set::Holds(UnitAt<kUnits>(at + 2 * i))) return i;
  }
  return count;
}

#if defined(__SSE2__)
static_assert(std::endian::native == std::endian::little, "x86 keeps its units low byte first");

// Bit k of the result: unit k of the eight at `low` (k < 8), or unit k - 8
// of the eight at `high`, is in Set.
template <typename Set>
unsigned Matches16(const std::uint8_t* low, const std::uint8_t* high) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
  return [&]<char16_t... Values>(UnitSet<Values...>) {
    __m128i found = _mm_setzero_si128();
    if constexpr (Set::kPackable) {
      const __m128i bytes = _mm_packs_epi16(a, b);
      ((found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(Values))))), ...);
      return static_cast<unsigned>(_mm_movemask_epi8(found));
    } else {
      __m128i other = _mm_setzero_si128();
      ((found = _mm_or_si128(found, _mm_cmpeq_epi16(a, _mm_set1_epi16(static_cast<short>(Values))))), ...);
      ((other = _mm_or_si128(other, _mm_cmpeq_epi16(b, _mm_set1_epi16(static_cast<short>(Values))))), ...);
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(found, other)));
    }
  }(Set{});
}

// Sixteen units of a run, as two eights: the next sixteen, or for the end of
// the run the last sixteen (or, in a run of eight to fifteen, the first
// eight and the last eight).  Index(k) is the index in the run of bit k of
// Matches16.
struct Window {
  const std::uint8_t* low;
  const std::uint8_t* high;
  std::size_t lowStart, highStart;
  std::size_t Index(unsigned k) const { return k < 8 ? lowStart + k : highStart + (k - 8); }
};

// Calls `visit(window)` for the windows that cover the `count` units at
// `at` (at least eight) from unit `from` on, in order, until it returns
// true.  The last window may take in units before `from`.
template <typename Visit>
bool VisitWindows(const std::uint8_t* at, std::size_t count, std::size_t from, Visit visit) {
  std::size_t i = from;
  for (; i + 16 <= count; i += 16) {
    if (visit(Window{at + 2 * i, at + 2 * i + 16, i, i + 8})) return true;
  }
  if (i == count) return false;
  const std::size_t last = count - 8;  // the last eight, and the eight before them or the first eight
  const std::size_t before = count >= 16 ? count - 16 : 0;
  return visit(Window{at + 2 * before, at + 2 * last, before, last});
}

// How many of the `count` units at `at` can be passed over 32 at a time
// because none of them is in Set (a multiple of 32).
template <typename Set>
std::size_t SkipClear(const std::uint8_t* at, std::size_t count) {
  std::size_t i = 0;
  while (i + 32 <= count &&
         (Matches16<Set>(at + 2 * i, at + 2 * i + 16) | Matches16<Set>(at + 2 * i + 32, at + 2 * i + 48)) == 0) {
    i += 32;
  }
  return i;
}
#endif

// The index of the first of the `count` units at `at` that is in `set`, or
// `count` when there is none.
template <Units kUnits, typename Set>
std::size_t FindUnits(const std::uint8_t* at, std::size_t count, Set) {
#if defined(__SSE2__)
  if (count >= 8) {
    std::size_t found = count;
    VisitWindows(at, count, SkipClear<Set>(at, count), [&](const Window& w) {
      const unsigned mask = Matches16<Set>(w.low, w.high);
      if (mask == 0) return false;
      found = w.Index(static_cast<unsigned>(std::countr_zero(mask)));
      return true;
    });
    return found;
  }
#endif
  return ScalarFindUnits<kUnits, Set>(at, count);
}

// Whether one of the `count` units at `at` is in `set`.
template <Units kUnits, typename Set>
bool HoldsUnits(const std::uint8_t* at, std::size_t count, Set set) {
  return FindUnits<kUnits>(at, count, set) != count;
}

// Whether one of the `count` bytes at `at` is in `set`, whose values are all
// below 0x7F: the same search over UTF-8 text, where such a value stands
// only for itself (every byte of a longer sequence is 0x80 or above).
template <char16_t... Values>
bool HoldsBytes(const std::uint8_t* at, std::size_t count, UnitSet<Values...>) {
  static_assert(UnitSet<Values...>::kPackable, "only values below 0x7F stand alone in UTF-8");
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    __m128i found = _mm_setzero_si128();
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(Values))))), ...);
    if (_mm_movemask_epi8(found) != 0) return true;
  }
#endif
  for (; i < count; ++i) {
    if (UnitSet<Values...>::Holds(at[i])) return true;
  }
  return false;
}

// FindUnits over code units in native order.
template <char16_t... Values>
std::size_t FindAnyOf(const char16_t* units, std::size_t count) {
  return FindUnits<Units::kNative>(reinterpret_cast<const std::uint8_t*>(units), count, UnitSet<Values...>{});
}

}  // namespace strandel::detail

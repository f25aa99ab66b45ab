// Inside strandel_text: finding a few code unit values in a long run of
// text.  Nothing here is offered outside the library.
//
// The checks of the converters look at every code unit of a text for a
// handful of values (U+0000, braces, a backslash, line breaks, "<") that
// ordinary text rarely holds.  On x86 (SSE2, part of every x86-64) sixteen
// units are looked at in a few instructions: when every value sought fits a
// byte (1 to 254), the units are packed into bytes with saturation (a unit
// from U+0100 on becomes 0xFF or 0x00, which is never sought) and compared a
// byte at a time; other values are compared a unit at a time.  Either way a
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
  // Whether every value fits a byte that saturated packing never makes.
  static constexpr bool kPackable = ((Values >= 1 && Values <= 0xFE) && ...);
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

template <Units kUnits>
inline void PutUnitAt(std::uint8_t* at, char16_t unit) {
  if constexpr (kUnits == Units::kLittleEndian) {
    at[0] = static_cast<std::uint8_t>(unit & 0xFF);
    at[1] = static_cast<std::uint8_t>(unit >> 8);
  } else {
    std::memcpy(at, &unit, sizeof unit);
  }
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
      const __m128i bytes = _mm_packus_epi16(a, b);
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
// `at` (at least eight), in order, until it returns true.
template <typename Visit>
bool VisitWindows(const std::uint8_t* at, std::size_t count, Visit visit) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    if (visit(Window{at + 2 * i, at + 2 * i + 16, i, i + 8})) return true;
  }
  if (i == count) return false;
  const std::size_t last = count - 8;  // the last eight, and the eight before them or the first eight
  const std::size_t before = count >= 16 ? count - 16 : 0;
  return visit(Window{at + 2 * before, at + 2 * last, before, last});
}
#endif

// The index of the first of the `count` units at `at` that is in `set`, or
// `count` when there is none.
template <Units kUnits, typename Set>
std::size_t FindUnits(const std::uint8_t* at, std::size_t count, Set) {
#if defined(__SSE2__)
  if (count >= 8) {
    std::size_t found = count;
    VisitWindows(at, count, [&](const Window& w) {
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

// Which of two sets the `count` units at `at` hold units of: bit 0 for
// `first`, bit 1 for `second`, in one pass.
template <Units kUnits, typename First, typename Second>
unsigned ClassifyUnits(const std::uint8_t* at, std::size_t count, First, Second) {
#if defined(__SSE2__)
  if (count >= 8) {
    unsigned inFirst = 0, inSecond = 0;
    VisitWindows(at, count, [&](const Window& w) {
      inFirst |= Matches16<First>(w.low, w.high);
      inSecond |= Matches16<Second>(w.low, w.high);
      return false;
    });
    return (inFirst != 0 ? 1u : 0u) | (inSecond != 0 ? 2u : 0u);
  }
#endif
  unsigned found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t unit = UnitAt<kUnits>(at + 2 * i);
    found |= (First::Holds(unit) ? 1u : 0u) | (Second::Holds(unit) ? 2u : 0u);
  }
  return found;
}

// Writes `to` (not in `set`) over each of the `count` units at `at` that is
// in `set`.
template <Units kUnits, typename Set>
void ReplaceUnits(std::uint8_t* at, std::size_t count, Set, char16_t to) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (count >= 8) {
    const auto replace = [&](std::uint8_t* group) {
      __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
      const __m128i mask = [&]<char16_t... Values>(UnitSet<Values...>) {
        __m128i found = _mm_setzero_si128();
        ((found = _mm_or_si128(found, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(Values))))), ...);
        return found;
      }(Set{});
      units = _mm_or_si128(_mm_andnot_si128(mask, units), _mm_and_si128(mask, _mm_set1_epi16(static_cast<short>(to))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(group), units);
    };
    for (; i + 8 <= count; i += 8) replace(at + 2 * i);
    // The last eight: the units already replaced are no longer in the set.
    if (i < count) replace(at + 2 * (count - 8));
    return;
  }
#endif
  for (; i < count; ++i) {
    if (Set::Holds(UnitAt<kUnits>(at + 2 * i))) PutUnitAt<kUnits>(at + 2 * i, to);
  }
}

// FindUnits over code units in native order.
template <char16_t... Values>
std::size_t FindAnyOf(const char16_t* units, std::size_t count) {
  return FindUnits<Units::kNative>(reinterpret_cast<const std::uint8_t*>(units), count, UnitSet<Values...>{});
}

}  // namespace strandel::detail

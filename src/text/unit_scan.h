// Inside strandel_text: finding the first of a few code unit values in a
// long run of text.  Nothing here is offered outside the library.
//
// The checks of the converters look at every code unit of a text for a
// handful of values (U+0000, braces, a backslash, "<") that ordinary text
// rarely holds.  The units are looked at in blocks of a fixed size: the loop
// over one block has a known trip count and no early exit, so the compiler
// turns it into a few vector compares per block; only the block that holds
// a value is looked at again unit by unit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace strandel::detail {

inline constexpr std::size_t kScanBlock = 32;

template <char16_t... Values>
constexpr bool IsAnyOf(char16_t unit) {
  return ((unit == Values) | ...);
}

// Whether one of the kScanBlock units at `units` is one of Values.
// (The matches are gathered as 16-bit masks, the width of a unit: a bool
// gathered the same way is left as a loop of single compares.)
template <char16_t... Values>
bool BlockHoldsAnyOf(const char16_t* units) {
  std::uint16_t any = 0;
  for (std::size_t k = 0; k < kScanBlock; ++k) {
    any |= static_cast<std::uint16_t>(-static_cast<int>(IsAnyOf<Values...>(units[k])));
  }
  return any != 0;
}

// The index of the first of units[0, count) that is one of Values, or
// `count` when there is none.
template <char16_t... Values>
std::size_t FindAnyOf(const char16_t* units, std::size_t count) {
  std::size_t i = 0;
  while (i + kScanBlock <= count && !BlockHoldsAnyOf<Values...>(units + i)) i += kScanBlock;
  for (; i < count; ++i) {
    if (IsAnyOf<Values...>(units[i])) return i;
  }
  return count;
}

// The same over `count` code units given as UTF-16LE bytes (a text in an
// output buffer); true when one of them is one of Values.
template <char16_t... Values>
bool Utf16LeHoldsAnyOf(const std::uint8_t* bytes, std::size_t count) {
  char16_t block[kScanBlock];
  std::size_t i = 0;
  for (; i + kScanBlock <= count; i += kScanBlock) {
    std::memcpy(block, bytes + 2 * i, sizeof block);
    if constexpr (std::endian::native == std::endian::big) {
      for (char16_t& unit : block) unit = static_cast<char16_t>(unit << 8 | unit >> 8);
    }
    if (BlockHoldsAnyOf<Values...>(block)) return true;
  }
  for (; i < count; ++i) {
    if (IsAnyOf<Values...>(static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8))) return true;
  }
  return false;
}

}  // namespace strandel::detail

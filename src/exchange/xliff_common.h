// What the XLIFF writer and reader share: the namespaces, the names this
// program gives what XLIFF has no word for, and the lenient UTF-8 decoding
// of the texts that come as UTF-8 (notes, language tags).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"

namespace strandel {

// The XLIFF reader reads the units of a large document in slices of about
// this many bytes (xliff_read.cpp), so that the parser's tree never holds
// more than a slice.  ReadXliffInSlices reads with slices of `sliceBytes`
// (0: the whole document at once); the fuzz target checks that every size
// reads the same.
inline constexpr std::size_t kXliffSliceBytes = std::size_t{256} << 10;
ExchangeReadStatus ReadXliffInSlices(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file,
                                     Warnings& warnings, std::size_t sliceBytes);

// A long document (from a megabyte of text) is read in ranges side by side,
// on up to four threads, each range starting at a start tag of the units;
// where the ranges cannot be shown to read as one pass does, or anything is
// refused, the document is read again in one pass (ReadXliffInSlices), so
// the entries, the warnings and the refusal are those of one pass either
// way.  XliffRangeCuts gives the cuts that split `text` (the document as the
// reader reads it: UTF-8, after its byte-order mark) into about `parts`
// ranges; ReadXliffInRanges reads with the cuts given (rising offsets into
// that text; none: one pass), in slices of `sliceBytes`, its entries handed to
// `taker` in pieces when given, else kept in `file`; `inRanges`, when
// given, tells whether it read in ranges.
std::vector<std::size_t> XliffRangeCuts(std::string_view text, std::size_t parts);
ExchangeReadStatus ReadXliffInRanges(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts,
                                     std::size_t sliceBytes, ExchangeFile& file, EntryTaker* taker,
                                     Warnings& warnings, bool* inRanges);

inline constexpr std::string_view kXliff12Namespace = "urn:oasis:names:tc:xliff:document:1.2";
inline constexpr std::string_view kXliff20Namespace = "urn:oasis:names:tc:xliff:document:2.0";
// XLIFF 1.2 requires <file original> and source-language; the model has no
// file name, and an unknown source language is BCP 47's "und"
// (undetermined).
inline constexpr std::string_view kXliffOriginal = "talk-table";
inline constexpr std::string_view kXliffUnknownLanguage = "und";
// The note that holds the source text a translation was made from: 1.2
// <note from="...">, 2.0 <note category="...">.
inline constexpr std::string_view kPreviousSourceNote = "previous-source";
// 2.0 has no state for a translation that needs review: it is a segment in
// state "initial" that has a <target>, with this subState.
inline constexpr std::string_view kFuzzySubState = "strandel:fuzzy";
// How an obsolete entry is marked: 1.2 <trans-unit restype>, 2.0 <unit type>.
inline constexpr std::string_view kObsoleteRestype = "x-obsolete";
inline constexpr std::string_view kObsoleteType = "strandel:obsolete";

// Whether XML 1.0 can hold the code unit `unit` standing alone (not as half
// of a surrogate pair): TAB, LF, CR, U+0020 to U+D7FF and U+E000 to U+FFFD.
inline bool XmlCanHoldUnit(char16_t unit) {
  if (unit < 0x20) return unit == 0x09 || unit == 0x0A || unit == 0x0D;
  return !(unit >= 0xD800 && unit <= 0xDFFF) && unit != 0xFFFE && unit != 0xFFFF;
}

// Appends the code units of UTF-8 `text` to `units`; each byte that does
// not belong to a well-formed character (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, a value past U+10FFFF)
// becomes U+FFFD and is counted in `invalid`.
inline void DecodeUtf8Leniently(std::string_view text, std::u16string& units, std::size_t& invalid) {
  // At most a unit for each byte: room for that, filled through a pointer
  // and cut to what was written.
  const std::size_t size = text.size();
  const std::size_t start = units.size();
  units.resize(start + size);
  char16_t* to = units.data() + start;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < size) {
    // Eight bytes at a time while they are ASCII, as most text is.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if ((word & 0x8080808080808080u) != 0) break;
      for (std::size_t k = 0; k < 8; ++k) to[k] = bytes[i + k];
      to += 8;
      i += 8;
    }
    if (i == size) break;
    if (bytes[i] < 0x80) {
      *to++ = bytes[i++];
      continue;
    }
    const Utf8Sequence read = ReadUtf8(bytes + i, size - i);
    if (read.fault != Utf8Fault::kNone || (read.point >= 0xD800 && read.point <= 0xDFFF)) {
      *to++ = u'\xFFFD';
      ++invalid;
      ++i;
      continue;
    }
    to = PutUtf16(to, read.point);
    i += read.length;
  }
  units.resize(static_cast<std::size_t>(to - units.data()));
  // A string read in one piece is kept as long as the file: the room that
  // sequences of several bytes left unused is given back when it is more
  // than an eighth (a piece of a longer string keeps it to grow into).
  if (start == 0 && units.capacity() - units.size() > units.size() / 8 + 8) units.shrink_to_fit();
}

}  // namespace strandel

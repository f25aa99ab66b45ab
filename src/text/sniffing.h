// What a text for -c looks like: its encoding, its layout, and where U+0000
// in it makes a reader lose code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/layouts.h"

namespace strandel {

// ---- What a text for -c looks like -------------------------------------------

// The encoding a text file's bytes look like.
enum class EncodingGuess { kUtf16Le, kUtf16Be, kUtf8, kAscii, kEightBit, kUtf32Le, kUtf32Be, kUnknown };
// A byte-order mark decides, else where the zero bytes stand in the first
// 64 KiB, else whether those bytes are valid UTF-8.  kUnknown for fewer than
// two bytes.  UTF-32 only from its mark (and whole four-byte characters in
// the first 64 KiB): without one it is kUnknown.
EncodingGuess GuessEncoding(const std::uint8_t* bytes, std::size_t size);
// What the bytes look like: "UTF-8", "UTF-16BE", "text in an 8-bit code page", ...
std::string_view EncodingName(EncodingGuess encoding);

// The layout a text looks like, from its first lines (blanks, a byte-order
// mark and empty lines before them skipped): a tag first is XML; an "{ID}"
// line followed by a line starting with "{" is the nesting layout, by any
// other line the plain layout; anything else is kUnknown.
enum class LayoutGuess { kPlain, kNesting, kXml, kUnknown };
LayoutGuess GuessLayout(const char16_t* text, std::size_t count);

// Where U+0000 stands in a text read in `layout`.  `found`: anywhere at all.
// `lines` (from 1): where it makes the reader lose the code units after it,
// that is, where more than padding follows it: in the plain layout each line
// with a U+0000 followed on that line by other units (the reader takes it as
// a line end), in the XML layout the line of the first U+0000 (the reader
// stops there).  The nesting reader keeps U+0000 in its strings, so there
// the entries themselves tell (no lines).  One pass over the text.
struct NulScan {
  bool found = false;
  std::vector<std::size_t> lines;
};
NulScan ScanForNul(const char16_t* text, std::size_t count, TextLayout layout);

}  // namespace strandel

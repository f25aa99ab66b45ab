// The bytes of text files and their code units: UTF-16LE, UTF-8 (-u), and
// what XML 1.0 can carry (-e).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace strandel {

// UTF-16 code units to bytes, low byte first, whatever the host's byte order.
std::vector<std::uint8_t> EncodeUtf16Le(std::u16string_view text);
// Bytes to UTF-16 code units, two bytes each, low byte first; an odd last
// byte is ignored.
std::u16string DecodeUtf16Le(const std::uint8_t* bytes, std::size_t size);
// The same without a copy: the bytes become the size / 2 code units in the
// storage that held them, which must come from operator new (a vector's
// buffer does, FileBytes included).  Null when there is no whole code unit.
char16_t* Utf16LeInPlace(std::uint8_t* bytes, std::size_t size);

// ---- UTF-8 text (-u) and standard XML (-e) ----------------------------------
//
// With -u the text files are UTF-8 without a byte-order mark, lines broken by
// LF.  A surrogate code unit that is not half of a pair has no UTF-8 form; it
// is written as the three bytes its value would take (ED A0..BF xx, as WTF-8
// does) and read back as the same code unit, so no string is lost.
//
// With -e (and -x) the XML layout is a document any XML 1.0 parser reads:
// '&', '<' and '>' are written as entities and CR as "&#13;" (a parser turns
// a raw CR into LF).  A code unit XML 1.0 cannot hold at all (U+0000, the
// other C0 controls but TAB, LF and CR, U+FFFE, U+FFFF and unpaired
// surrogates) is written as the empty element <tlkUnit hex="001B"/> inside
// the string, four upper-case hexadecimal digits, which the -e reader turns
// back into that code unit.

// Appends the UTF-8 bytes of `units`, unpaired surrogates as three bytes each.
void AppendUtf8(std::vector<std::uint8_t>& out, std::u16string_view units);

// Where and why a UTF-8 text is malformed: the byte offset (from 0) and the
// line (from 1) of the first faulty byte.
struct Utf8Failure {
  std::size_t offset = 0;
  std::size_t line = 0;
  std::string reason;
};
// The code units of a UTF-8 text; a leading byte-order mark is skipped
// unless `skipMark` is false.
// Strict: a stray continuation byte, a sequence cut short, an overlong form,
// a value past U+10FFFF, a byte that never starts a sequence, or a surrogate
// pair written as two three-byte forms is a failure (nothing is replaced).
bool DecodeUtf8(const std::uint8_t* bytes, std::size_t size, std::u16string& units, Utf8Failure& failure,
                bool skipMark = true);

// The position of the first surrogate in `units` that is not half of a pair,
// or npos.
std::size_t FindUnpairedSurrogate(std::u16string_view units);
// Whether XML 1.0 can carry `unit` where it stands in `units` (at `index`).
bool XmlCanCarry(std::u16string_view units, std::size_t index);

}  // namespace strandel

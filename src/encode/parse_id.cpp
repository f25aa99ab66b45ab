// Turning an ID text into the file's 32-bit ID.
//
// The reading is that of the C library's decimal conversion: white space is
// skipped, a sign is taken, then digits as far as they go ("12abc" is 12,
// "abc" is 0).  Only ASCII white space counts, so the result does not depend
// on the user's locale.
//
// The file's ID field is unsigned but the decoder prints it signed, so both
// -2147483648..-1 and 2147483648..4294967295 have a meaning: they keep their
// 32-bit pattern.  A magnitude beyond that range is held at the nearest end:
// 4294967295 for positive numbers (which, like -1, the reader treats as a
// null record) and -2147483648 for negative ones.  The digits are never
// accumulated past that point, so no input can overflow.
#include "encode/encode.h"

namespace strandel {

namespace {
constexpr std::uint64_t kMaxPositive = 0xFFFFFFFFull;  // largest pattern of the field
constexpr std::uint64_t kMaxNegative = 0x80000000ull;  // magnitude of INT32_MIN

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
}  // namespace

std::uint32_t ParseId(std::u16string_view id) {
  std::size_t i = 0;
  while (i < id.size() && IsSpace(id[i])) ++i;
  bool negative = false;
  if (i < id.size() && (id[i] == u'+' || id[i] == u'-')) negative = id[i++] == u'-';
  std::uint64_t magnitude = 0;
  for (; i < id.size() && id[i] >= u'0' && id[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(id[i] - u'0');
    if (magnitude > kMaxPositive) magnitude = kMaxPositive + 1;  // saturated; stays small enough to multiply
  }
  if (negative) {
    if (magnitude > kMaxNegative) magnitude = kMaxNegative;
    return static_cast<std::uint32_t>(0 - magnitude);
  }
  return magnitude > kMaxPositive ? 0xFFFFFFFFu : static_cast<std::uint32_t>(magnitude);
}

}  // namespace strandel

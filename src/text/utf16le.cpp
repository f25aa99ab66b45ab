// UTF-16LE bytes and code units.
//
// Text files are UTF-16 with the low byte of each code unit first.  The
// conversion is spelled out byte by byte so the files are the same on every
// host, whatever its byte order or the width of its wide characters.  No code
// unit is checked or altered: unpaired surrogates pass through both ways.
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "text/text.h"

namespace strandel {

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

// Streamed rendering: the decoder's records straight into the bytes of a
// layout.
//
// The decoder asks once per code unit of the tree what the unit becomes, and
// copies those bytes from then on; the frames around each record are written
// here, between the records.  Output is UTF-16LE: each code unit as two bytes,
// low byte first, whatever the host; the plain layout's escapes \n and \r are
// made on the way, so a text never breaks its line.  Each string's bytes are
// then shown to the check of the layout (LayoutLossCheck).
#include <charconv>

#include "text/text.h"

namespace strandel {

namespace {

// UTF-16LE, one code unit.
std::uint8_t* PutUnit(std::uint8_t* at, char16_t unit) {
  at[0] = static_cast<std::uint8_t>(unit & 0xFF);
  at[1] = static_cast<std::uint8_t>(unit >> 8);
  return at + 2;
}

std::uint8_t* PutUnits(std::uint8_t* at, std::u16string_view units) {
  for (const char16_t unit : units) at = PutUnit(at, unit);
  return at;
}

// The longest frame: the XML layout's text before a text, around an ID of 11
// characters (-2147483648), two bytes per unit.
constexpr std::size_t kIdDigits = 11;
constexpr std::size_t kLongestBefore = 33 + kIdDigits + 29;

}  // namespace

static_assert(2 * kLongestBefore <= DecodeSink::kMaxFrameBytes, "a record's frame fits in the room made for it");

TextRenderer::TextRenderer(TextLayout layout, bool ignoreEmpty, BufferedSink& out, Warnings* warnings)
    : frame_(FrameOf(layout)),
      escapeLineBreaks_(layout == TextLayout::kPlain),
      ignoreEmpty_(ignoreEmpty),
      out_(out),
      check_(layout, warnings),
      placeholder_(check_.placeholder()) {}

bool TextRenderer::WriteHead() {
  const std::vector<std::uint8_t> bytes = EncodeUtf16Le(frame_.head);
  return out_.Write(bytes.data(), bytes.size());
}

bool TextRenderer::WriteTail() {
  const std::vector<std::uint8_t> bytes = EncodeUtf16Le(frame_.tail);
  return out_.Write(bytes.data(), bytes.size());
}

std::size_t TextRenderer::UnitBytes(char16_t unit, std::uint8_t* bytes) const {
  if (escapeLineBreaks_ && (unit == u'\n' || unit == u'\r')) {
    PutUnits(bytes, unit == u'\n' ? u"\\n" : u"\\r");
    return 4;
  }
  // Where a string may hold a real backslash, it is written as U+0000 and
  // the check writes it back (see LayoutLossCheck).
  if (placeholder_ && unit == u'\\') {
    PutUnit(bytes, u'\0');
    return 2;
  }
  PutUnit(bytes, unit);
  return 2;
}

std::uint8_t* TextRenderer::WriteBefore(std::uint32_t id, std::uint8_t* at) const {
  char digits[kIdDigits + 1];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(id));
  (void)error;  // a signed 32-bit number always fits in 12 characters
  at = PutUnits(at, frame_.beforeId);
  for (const char* d = digits; d != end; ++d) at = PutUnit(at, static_cast<char16_t>(*d));
  return PutUnits(at, frame_.afterId);
}

std::uint8_t* TextRenderer::WriteAfter(std::uint8_t* at) const { return PutUnits(at, frame_.afterText); }

}  // namespace strandel

// Streamed rendering: the decoder's records straight into the bytes of a
// layout.
//
// The decoder asks once per code unit of the tree what the unit becomes, and
// copies those bytes from then on; the frames around each record are written
// here, between the records.  Output is UTF-16LE: each code unit as two bytes,
// low byte first, whatever the host; the plain layout's escapes \n and \r are
// made on the way, so a text never breaks its line.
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

// A mark for CheckedTextSink: the marker unit and what it marks.
std::uint8_t* PutMark(std::uint8_t* at, char16_t what) { return PutUnit(PutUnit(at, CheckedTextSink::kMarker), what); }

// The longest frame: the XML layout's text before a text, around an ID of 11
// characters (-2147483648), with its three marks, two bytes per unit.
constexpr std::size_t kIdDigits = 11;
constexpr std::size_t kLongestBefore = 33 + kIdDigits + 29 + 3 * 2;

}  // namespace

static_assert(2 * kLongestBefore <= DecodeSink::kMaxFrameBytes, "a record's frame fits in the room made for it");

TextRenderer::TextRenderer(TextLayout layout, bool ignoreEmpty, BufferedSink& out, bool marked)
    : frame_(FrameOf(layout)),
      escapeLineBreaks_(layout == TextLayout::kPlain && !marked),
      ignoreEmpty_(ignoreEmpty),
      marked_(marked),
      out_(out) {}

bool TextRenderer::WriteHead() {
  const std::vector<std::uint8_t> bytes = EncodeUtf16Le(frame_.head);
  return out_.Write(bytes.data(), bytes.size());
}

bool TextRenderer::WriteTail() {
  const std::vector<std::uint8_t> bytes = EncodeUtf16Le(frame_.tail);
  return out_.Write(bytes.data(), bytes.size());
}

std::size_t TextRenderer::UnitBytes(char16_t unit, std::uint8_t* bytes) const {
  if (marked_ && unit == CheckedTextSink::kMarker) {
    PutUnit(PutUnit(bytes, unit), unit);
    return 4;
  }
  if (escapeLineBreaks_ && (unit == u'\n' || unit == u'\r')) {
    PutUnits(bytes, unit == u'\n' ? u"\\n" : u"\\r");
    return 4;
  }
  PutUnit(bytes, unit);
  return 2;
}

std::uint8_t* TextRenderer::WriteBefore(std::uint32_t id, std::uint8_t* at) const {
  char digits[kIdDigits + 1];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(id));
  (void)error;  // a signed 32-bit number always fits in 12 characters
  at = PutUnits(at, frame_.beforeId);
  if (marked_) at = PutMark(at, CheckedTextSink::kIdStart);
  for (const char* d = digits; d != end; ++d) at = PutUnit(at, static_cast<char16_t>(*d));
  if (marked_) at = PutMark(at, CheckedTextSink::kEnd);
  at = PutUnits(at, frame_.afterId);
  return marked_ ? PutMark(at, CheckedTextSink::kTextStart) : at;
}

std::uint8_t* TextRenderer::WriteAfter(std::uint8_t* at) const {
  if (marked_) at = PutMark(at, CheckedTextSink::kEnd);
  return PutUnits(at, frame_.afterText);
}

}  // namespace strandel

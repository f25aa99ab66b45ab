// Streamed rendering under -u and -e: the decoder's records as marked UTF-16LE
// code units, for EncodingSink to turn into the final bytes.
//
// The frame around each record is the encoded layout's (no byte-order mark
// and LF under -u, the declaration naming the real encoding), still as code
// units; EncodingSink writes it as it stands and escapes only what lies
// between a string's marks.  A string never holds U+0000, so the mark cannot
// be mistaken for a text's own unit.
#include <charconv>

#include "text/text.h"

namespace strandel {

namespace {

std::uint8_t* PutUnit(std::uint8_t* at, char16_t unit) {
  at[0] = static_cast<std::uint8_t>(unit & 0xFF);
  at[1] = static_cast<std::uint8_t>(unit >> 8);
  return at + 2;
}

std::uint8_t* PutUnits(std::uint8_t* at, std::u16string_view units) {
  for (const char16_t unit : units) at = PutUnit(at, unit);
  return at;
}

bool WriteUnits(BufferedSink& out, std::u16string_view units) {
  const std::vector<std::uint8_t> bytes = EncodeUtf16Le(units);
  return out.Write(bytes.data(), bytes.size());
}

// The longest frame before a text: the XML layout's, with CR LF, around an
// ID of 11 characters (-2147483648), two bytes per unit, then the 6 bytes of
// the start mark.  After a text: the 2 bytes of the end mark and the XML
// layout's 33 units.
constexpr std::size_t kIdDigits = 11;
constexpr std::size_t kLongestBefore = 2 * (33 + kIdDigits + 29) + 6;
constexpr std::size_t kLongestAfter = 2 + 2 * 33;
static_assert(kLongestBefore <= DecodeSink::kMaxFrameBytes && kLongestAfter <= DecodeSink::kMaxFrameBytes,
              "a record's frame fits in the room made for it");

}  // namespace

EncodedRenderer::EncodedRenderer(TextLayout layout, TextEncoding encoding, bool ignoreEmpty, BufferedSink& out,
                                 Warnings* warnings)
    : frame_(EncodedFrameOf(layout, encoding)),
      escapeLineBreaks_(layout == TextLayout::kPlain),
      ignoreEmpty_(ignoreEmpty),
      out_(out),
      check_(layout, encoding.standardXml ? nullptr : warnings),
      placeholder_(check_.placeholder()) {}

bool EncodedRenderer::WriteHead() { return WriteUnits(out_, frame_.head); }

bool EncodedRenderer::WriteTail() { return WriteUnits(out_, frame_.tail); }

std::size_t EncodedRenderer::UnitBytes(char16_t unit, std::uint8_t* bytes) const {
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

std::uint8_t* EncodedRenderer::WriteBefore(std::uint32_t id, std::uint8_t* at) const {
  char digits[kIdDigits + 1];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(id));
  (void)error;  // a signed 32-bit number always fits in 12 characters
  at = PutUnits(at, frame_.beforeId);
  for (const char* d = digits; d != end; ++d) at = PutUnit(at, static_cast<char16_t>(*d));
  at = PutUnits(at, frame_.afterId);
  return EncodingSink::MarkStart(at, id);
}

std::uint8_t* EncodedRenderer::WriteAfter(std::uint8_t* at) const {
  return PutUnits(EncodingSink::MarkEnd(at), frame_.afterText);
}

}  // namespace strandel

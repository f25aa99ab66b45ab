// Streamed rendering: the decoder's records straight into the final bytes of
// a layout, in UTF-16LE, UTF-8 (-u) or standard XML (-e).
//
// The decoder asks once per code unit of the tree what the unit becomes, and
// copies those bytes from then on; the frames around each record are written
// here, between the records.  UTF-16LE is each code unit as two bytes, low
// byte first, whatever the host; UTF-8 is one to three bytes per unit and
// four for a surrogate pair.  The plain layout's escapes \n and \r are made
// on the way, so a text never breaks its line.  Each string's bytes are
// then shown to the check of the layout (RoundTripCheck).
//
// A unit whose bytes depend on more than the unit itself is written by the
// renderer as it comes (DecodeSink::WriteUnit and WritePair): a surrogate
// under -u and -e, which is half of a pair (one four-byte UTF-8 sequence, or
// under -e a character XML holds) or stands alone (its three-byte value under
// -u, <tlkUnit hex="D800"/> under -e); under -e also a unit XML 1.0 cannot
// hold at all and an entity longer than the decoder copies.  Those are
// counted per string for the warnings about special forms.
//
// The frames are the layout's one table (FrameOf), in UTF-16; UTF-8 text
// leaves out the byte-order mark, breaks its lines with LF alone and names
// UTF-8 in the XML declaration.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "text/text.h"

namespace strandel {

namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// One code unit, in UTF-16LE or in UTF-8 (a surrogate as the three bytes of
// its value, as WTF-8 writes it).
std::uint8_t* PutUnit(std::uint8_t* at, char16_t unit, bool utf8) {
  if (!utf8) {
    at[0] = static_cast<std::uint8_t>(unit & 0xFF);
    at[1] = static_cast<std::uint8_t>(unit >> 8);
    return at + 2;
  }
  if (unit < 0x80) {
    *at++ = static_cast<std::uint8_t>(unit);
  } else if (unit < 0x800) {
    *at++ = static_cast<std::uint8_t>(0xC0 | unit >> 6);
    *at++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
  } else {
    *at++ = static_cast<std::uint8_t>(0xE0 | unit >> 12);
    *at++ = static_cast<std::uint8_t>(0x80 | (unit >> 6 & 0x3F));
    *at++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
  }
  return at;
}

std::uint8_t* PutAscii(std::uint8_t* at, std::string_view text, bool utf8) {
  for (const char c : text) at = PutUnit(at, static_cast<char16_t>(c), utf8);
  return at;
}

// Whether XML 1.0 has no character for `unit` (surrogates aside): the C0
// controls but TAB, LF and CR, and U+FFFE and U+FFFF.
bool NotXml(char16_t unit) {
  return (unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') || unit == 0xFFFE || unit == 0xFFFF;
}

// The entity standard XML writes for `unit`, or empty.  CR as a reference,
// because a parser reads a raw CR as LF.
std::string_view EntityOf(char16_t unit) {
  switch (unit) {
    case u'&':
      return "&amp;";
    case u'<':
      return "&lt;";
    case u'>':
      return "&gt;";
    case u'\r':
      return "&#13;";
    default:
      return {};
  }
}

// A frame piece in the bytes of the encoding.
std::vector<std::uint8_t> FrameBytes(std::u16string_view units, bool utf8) {
  std::vector<std::uint8_t> bytes(3 * units.size());
  std::uint8_t* at = bytes.data();
  for (const char16_t unit : units) {
    if (utf8 && (unit == 0xFEFF || unit == u'\r')) continue;  // no byte-order mark, LF alone
    at = PutUnit(at, unit, utf8);
  }
  bytes.resize(static_cast<std::size_t>(at - bytes.data()));
  if (utf8) {
    // The XML declaration names the encoding.
    constexpr std::string_view kUtf16 = "encoding=\"UTF-16\"", kUtf8 = "encoding=\"UTF-8\"";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t found = text.find(kUtf16);
    if (found != std::string_view::npos) {
      std::string named(text);
      named.replace(found, kUtf16.size(), kUtf8);
      bytes.assign(named.begin(), named.end());
    }
  }
  return bytes;
}

// The longest frame: the XML layout's text before a text, around an ID of 11
// characters (-2147483648), two bytes per unit; the longest special form:
// <tlkUnit hex="FFFF"/> in UTF-16.
constexpr std::size_t kIdDigits = 11;
constexpr std::size_t kLongestPiece = 33;  // units of the longest piece of a frame
constexpr std::size_t kLongestBefore = 33 + kIdDigits + 29;
constexpr std::size_t kLongestSpecial = 21;

}  // namespace

static_assert(2 * kLongestBefore <= DecodeSink::kMaxFrameBytes, "a record's frame fits in the room made for it");
static_assert(2 * kLongestSpecial <= DecodeSink::kMaxSpecialBytes, "a special form fits in the room made for it");

TextRenderer::TextRenderer(TextLayout layout, bool ignoreEmpty, BufferedSink& out, Warnings* warnings,
                           TextForm form)
    : utf8_(form.utf8),
      standardXml_(form.standardXml && layout == TextLayout::kXml),
      escapeLineBreaks_(layout == TextLayout::kPlain),
      ignoreEmpty_(ignoreEmpty),
      out_(out),
      warnings_(warnings),
      check_(layout, standardXml_ ? nullptr : warnings, utf8_),
      backslashAsNul_(check_.backslashAsNul()) {
  const LayoutFrame& frame = FrameOf(layout);
  head_ = FrameBytes(frame.head, utf8_);
  beforeId_ = PieceOf(FrameBytes(frame.beforeId, utf8_));
  afterId_ = PieceOf(FrameBytes(frame.afterId, utf8_));
  afterText_ = PieceOf(FrameBytes(frame.afterText, utf8_));
  tail_ = FrameBytes(frame.tail, utf8_);
}

TextRenderer::FramePiece TextRenderer::PieceOf(const std::vector<std::uint8_t>& bytes) {
  FramePiece piece;
  piece.size = std::min(bytes.size(), FramePiece::kRoom);  // all of it (see the assertions above)
  std::copy_n(bytes.begin(), piece.size, piece.bytes);
  return piece;
}

namespace {

// Each piece is copied whole, room and all, and only its own bytes counted:
// the rest is written over by what follows, or lies past the end of what
// the decoder keeps.  The pieces before a text (the last starting after the
// first and the ID) and the one after it stay within the room the decoder
// makes for a frame.
static_assert(2 * kLongestPiece <= TextRenderer::FramePiece::kRoom, "a piece of the frame fits in its room");
static_assert(2 * (kLongestPiece + kIdDigits) + TextRenderer::FramePiece::kRoom <= DecodeSink::kMaxFrameBytes,
              "the frame before a text, copied whole, fits in the room made for it");

std::uint8_t* PutPiece(std::uint8_t* at, const TextRenderer::FramePiece& piece) {
  std::memcpy(at, piece.bytes, TextRenderer::FramePiece::kRoom);
  return at + piece.size;
}

}  // namespace

bool TextRenderer::WriteHead() { return out_.Write(head_.data(), head_.size()); }

bool TextRenderer::WriteTail() {
  if (warnings_ != nullptr && !specialShown_.empty()) {
    for (std::string& line : specialShown_) warnings_->Add(specialKind_, std::move(line));
    for (; specialMore_ != 0; --specialMore_) warnings_->Add(specialKind_, std::string());
    specialShown_.clear();
  }
  return out_.Write(tail_.data(), tail_.size());
}

std::size_t TextRenderer::UnitBytes(char16_t unit, std::uint8_t* bytes) const {
  if (escapeLineBreaks_ && (unit == u'\n' || unit == u'\r')) {
    return static_cast<std::size_t>(PutAscii(bytes, unit == u'\n' ? "\\n" : "\\r", utf8_) - bytes);
  }
  // Where a string may hold a real backslash, it is written as U+0000 and
  // the check writes it back (see RoundTripCheck).
  if (backslashAsNul_ && unit == u'\\') return static_cast<std::size_t>(PutUnit(bytes, u'\0', utf8_) - bytes);
  if (IsSurrogate(unit)) {
    if (utf8_ || standardXml_) return 0;  // a pair or a lone half: told by the next unit
  } else if (standardXml_) {
    if (NotXml(unit)) return 0;
    const std::string_view entity = EntityOf(unit);
    if (!entity.empty()) {
      if (entity.size() * (utf8_ ? 1 : 2) > kMaxUnitBytes) return 0;
      return static_cast<std::size_t>(PutAscii(bytes, entity, utf8_) - bytes);
    }
  }
  return static_cast<std::size_t>(PutUnit(bytes, unit, utf8_) - bytes);
}

void TextRenderer::CountSpecial(char16_t unit) {
  if (special_.unpaired + special_.notXml == 0) special_.first = unit;
  if (IsSurrogate(unit)) ++special_.unpaired;
  if (standardXml_) ++special_.notXml;
}

std::uint8_t* TextRenderer::WriteUnit(char16_t unit, std::uint8_t* at) {
  if (IsSurrogate(unit) || (standardXml_ && NotXml(unit))) {
    CountSpecial(unit);
    if (!standardXml_) return PutUnit(at, unit, utf8_);
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char digits[4] = {kHex[unit >> 12], kHex[unit >> 8 & 0xF], kHex[unit >> 4 & 0xF], kHex[unit & 0xF]};
    at = PutAscii(at, "<tlkUnit hex=\"", utf8_);
    at = PutAscii(at, std::string_view(digits, 4), utf8_);
    return PutAscii(at, "\"/>", utf8_);
  }
  return PutAscii(at, EntityOf(unit), utf8_);
}

std::uint8_t* TextRenderer::WritePair(char16_t high, char16_t low, std::uint8_t* at) {
  if (!utf8_) return PutUnit(PutUnit(at, high, false), low, false);
  const char32_t value = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (low - 0xDC00u);
  *at++ = static_cast<std::uint8_t>(0xF0 | value >> 18);
  *at++ = static_cast<std::uint8_t>(0x80 | (value >> 12 & 0x3F));
  *at++ = static_cast<std::uint8_t>(0x80 | (value >> 6 & 0x3F));
  *at++ = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
  return at;
}

std::uint8_t* TextRenderer::WriteBefore(std::uint32_t id, std::uint8_t* at) const {
  char digits[kIdDigits + 1];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(id));
  (void)error;  // a signed 32-bit number always fits in 12 characters
  at = PutPiece(at, beforeId_);
  at = PutAscii(at, std::string_view(digits, static_cast<std::size_t>(end - digits)), utf8_);
  return PutPiece(at, afterId_);
}

std::uint8_t* TextRenderer::WriteAfter(std::uint8_t* at) const { return PutPiece(at, afterText_); }

void TextRenderer::WarnSpecial(std::uint32_t id, const SpecialUnits& special) {
  if (warnings_ == nullptr || special.unpaired + special.notXml == 0) return;
  const std::string digits = std::to_string(static_cast<std::int32_t>(id));
  std::string_view kind;
  std::string line = SpecialUnitsWarning(std::u16string(digits.begin(), digits.end()), special,
                                         {utf8_, standardXml_}, kind);
  if (line.empty()) return;
  specialKind_ = kind;
  if (specialShown_.size() < Warnings::kKeptPerKind) {
    specialShown_.push_back(std::move(line));
  } else {
    ++specialMore_;
  }
}

void TextRenderer::TextEnd(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
                           std::uint8_t* end) {
  check_.End(record, id, shared, begin, end);
  if (special_.unpaired + special_.notXml == 0) return;
  WarnSpecial(id, special_);
  if (shared != kUnshared) specialOf_.insert_or_assign(shared, special_);
  special_ = SpecialUnits();
}

void TextRenderer::TextRepeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared) {
  check_.Repeated(record, id, shared);
  const auto found = specialOf_.find(shared);
  if (found != specialOf_.end()) WarnSpecial(id, found->second);
}

// ---- The warning about special forms ------------------------------------------

namespace {

std::string UnitName(char16_t unit) {
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
  return name;
}

std::string Narrow(std::u16string_view id) {
  std::vector<std::uint8_t> bytes;
  AppendUtf8(bytes, id);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string SpecialUnitsWarning(std::u16string_view id, const SpecialUnits& special, TextForm form,
                                std::string_view& kind) {
  if (form.standardXml && special.notXml != 0) {
    kind = "strings XML 1.0 cannot carry";
    std::string line = "ID " + Narrow(id) + ": " + UnitName(special.first);
    if (special.notXml > 1) line += " and " + std::to_string(special.notXml - 1) + " more code units";
    line += special.notXml > 1 ? " XML 1.0 cannot carry, written as <tlkUnit hex=\"...\"/>"
                               : " cannot stand in XML 1.0, written as <tlkUnit hex=\"" +
                                     UnitName(special.first).substr(2) + "\"/>";
    return line;
  }
  if (!form.standardXml && form.utf8 && special.unpaired != 0) {
    kind = "strings with unpaired surrogates";
    std::string line = "ID " + Narrow(id) + ": unpaired surrogate " + UnitName(special.first);
    if (special.unpaired > 1) line += " and " + std::to_string(special.unpaired - 1) + " more";
    line += " written in the three-byte form of its value, which only this program reads back";
    return line;
  }
  kind = {};
  return {};
}

void WarnSpecialUnits(Warnings& warnings, std::u16string_view id, const SpecialUnits& special,
                      TextForm form) {
  std::string_view kind;
  std::string line = SpecialUnitsWarning(id, special, form, kind);
  if (!line.empty()) warnings.Add(kind, std::move(line));
}

// ---------------------------------------------------------------------------
// What each text layout writes around its entries.
//
// Every layout starts with the byte-order mark and ends each line with CR LF.
//   plain     {ID}            nesting   {ID}          XML   <tlkElement> lines
//             text                      {text}              with <tlkID> and
//             (empty line)              (empty line)        <tlkString>
// The XML layout puts a declaration and <tlkList> before the entries and
// </tlkList> after them.  Its texts are inserted without entities: its parser
// searches for the exact tags and takes everything between them.

namespace {

constexpr LayoutFrame kPlain{u"\xFEFF", u"{", u"}\r\n", u"\r\n\r\n", u""};
constexpr LayoutFrame kNesting{u"\xFEFF", u"{", u"}\r\n{", u"}\r\n\r\n", u""};
constexpr LayoutFrame kXml{u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n",
                           u"    <tlkElement>\r\n        <tlkID>", u"</tlkID>\r\n        <tlkString>",
                           u"</tlkString>\r\n    </tlkElement>\r\n", u"</tlkList>\r\n"};

}  // namespace

const LayoutFrame& FrameOf(TextLayout layout) {
  switch (layout) {
    case TextLayout::kXml:
      return kXml;
    case TextLayout::kNesting:
      return kNesting;
    case TextLayout::kPlain:
      break;
  }
  return kPlain;
}

}  // namespace strandel

// Writing code units in the output encoding of -u and -e.
//
// The writer fills the buffer of a BufferedSink directly, a chunk at a time,
// so a long text costs no call per code unit and memory stays the same
// however long the output grows.  A string's units may arrive in pieces (the
// streamed renderer hands them over as its buffer fills), so a high
// surrogate at the end of a piece waits for the next one before the writer
// knows whether it is half of a pair.
#include <vector>

#include "text/text.h"

namespace strandel {

namespace {

// Room asked of the sink at a time; every unit needs far less (the longest
// form, <tlkUnit hex="FFFF"/> in UTF-16, takes 42 bytes).
constexpr std::size_t kChunk = std::size_t{64} << 10;
constexpr std::size_t kMostPerUnit = 64;
static_assert(kChunk <= BufferedSink::kBlockSize, "a chunk fits in one block of the sink");

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Once the sink has failed, the bytes go to a scratch chunk that is written
// over and over, so the caller can finish its pass and learn of the failure
// from the sink.
std::vector<std::uint8_t>& Scratch() {
  static std::vector<std::uint8_t> scratch(kChunk);
  return scratch;
}

}  // namespace

EncodedWriter::EncodedWriter(BufferedSink& out, TextEncoding encoding) : out_(out), encoding_(encoding) {}

void EncodedWriter::Finish() {
  if (base_ != nullptr && base_ != Scratch().data()) out_.Commit(static_cast<std::size_t>(at_ - base_));
  base_ = at_ = limit_ = nullptr;
}

void EncodedWriter::Ensure(std::size_t size) {
  if (static_cast<std::size_t>(limit_ - at_) >= size) return;
  Finish();
  base_ = out_.Reserve(kChunk);
  if (base_ == nullptr) base_ = Scratch().data();
  at_ = base_;
  limit_ = base_ + kChunk;
}

void EncodedWriter::Put(char16_t unit) {
  if (!encoding_.utf8) {
    at_[0] = static_cast<std::uint8_t>(unit & 0xFF);
    at_[1] = static_cast<std::uint8_t>(unit >> 8);
    at_ += 2;
  } else if (unit < 0x80) {
    *at_++ = static_cast<std::uint8_t>(unit);
  } else if (unit < 0x800) {
    *at_++ = static_cast<std::uint8_t>(0xC0 | unit >> 6);
    *at_++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
  } else {
    *at_++ = static_cast<std::uint8_t>(0xE0 | unit >> 12);
    *at_++ = static_cast<std::uint8_t>(0x80 | (unit >> 6 & 0x3F));
    *at_++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
  }
}

void EncodedWriter::PutScalar(char32_t value) {
  if (!encoding_.utf8) {
    Put(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
    Put(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    return;
  }
  *at_++ = static_cast<std::uint8_t>(0xF0 | value >> 18);
  *at_++ = static_cast<std::uint8_t>(0x80 | (value >> 12 & 0x3F));
  *at_++ = static_cast<std::uint8_t>(0x80 | (value >> 6 & 0x3F));
  *at_++ = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
}

void EncodedWriter::PutAscii(std::string_view text) {
  for (const char c : text) Put(static_cast<char16_t>(c));
}

// A unit with no ordinary form here: in XML the <tlkUnit/> element, in plain
// UTF-8 or UTF-16 an unpaired surrogate as it stands (three bytes in UTF-8).
void EncodedWriter::PutSpecial(char16_t unit) {
  if (special_.unpaired + special_.notXml == 0) special_.first = unit;
  const bool surrogate = IsHigh(unit) || IsLow(unit);
  if (surrogate) ++special_.unpaired;
  if (encoding_.standardXml) {
    ++special_.notXml;
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char digits[4] = {kHex[unit >> 12], kHex[unit >> 8 & 0xF], kHex[unit >> 4 & 0xF], kHex[unit & 0xF]};
    PutAscii("<tlkUnit hex=\"");
    PutAscii(std::string_view(digits, 4));
    PutAscii("\"/>");
  } else {
    Put(unit);
  }
}

void EncodedWriter::TextUnit(char16_t unit) {
  if (high_ != 0) {
    const char16_t high = high_;
    high_ = 0;
    if (IsLow(unit)) {
      PutScalar(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00u));
      return;
    }
    PutSpecial(high);
  }
  if (IsHigh(unit)) {
    high_ = unit;
    return;
  }
  if (IsLow(unit)) {
    PutSpecial(unit);
    return;
  }
  if (encoding_.standardXml) {
    switch (unit) {
      case u'&':
        PutAscii("&amp;");
        return;
      case u'<':
        PutAscii("&lt;");
        return;
      case u'>':
        PutAscii("&gt;");
        return;
      case u'\r':
        PutAscii("&#13;");
        return;
      case u'\t':
      case u'\n':
        break;
      default:
        if (unit < 0x20 || unit == 0xFFFE || unit == 0xFFFF) {
          PutSpecial(unit);
          return;
        }
    }
  }
  Put(unit);
}

void EncodedWriter::Frame(std::u16string_view units) {
  for (const char16_t unit : units) {
    Ensure(kMostPerUnit);
    Put(unit);
  }
}

void EncodedWriter::Text(std::u16string_view units) {
  for (const char16_t unit : units) {
    Ensure(2 * kMostPerUnit);  // a waiting high surrogate may be written too
    TextUnit(unit);
  }
}

SpecialUnits EncodedWriter::EndText() {
  if (high_ != 0) {
    Ensure(kMostPerUnit);
    PutSpecial(high_);
    high_ = 0;
  }
  const SpecialUnits special = special_;
  special_ = SpecialUnits();
  return special;
}

}  // namespace strandel

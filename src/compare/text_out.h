// The output helpers of compare's renderings: text gathered in a string and
// handed to the sink a block at a time, and the escapes of JSON strings and
// CSV cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/base.h"

namespace strandel {

// Lines gathered in memory and written to the sink in blocks of about
// kBlock bytes, so a long rendering makes few writes and holds little.
class TextOut {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  explicit TextOut(ByteSink& out) : out_(out) {}
  std::string& text() { return text_; }
  // Writes the block once it is full; false once the sink failed.
  bool Spill() { return text_.size() < kBlock ? ok_ : Flush(); }
  bool Flush() {
    if (ok_ && !text_.empty()) {
      ok_ = out_.Write(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size());
    }
    text_.clear();
    return ok_;
  }

 private:
  ByteSink& out_;
  std::string text_;
  bool ok_ = true;
};

// The parts one after the other.  (GCC 12 warns of overlapping copies,
// where there are none, in a literal + a temporary std::string.)
inline std::string Concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view part : parts) out += part;
  return out;
}

// ShowText(text) appended to `out`.
void AppendShownText(std::string& out, std::u16string_view text);

// A JSON string of `text`, quotes included: '"' and '\' escaped, the C0
// controls as \b \f \n \r \t or \u00XX, an unpaired surrogate as \uXXXX
// (so that every code unit comes back exactly), everything else as UTF-8.
void AppendJsonString(std::string& out, std::u16string_view text);
void AppendJsonString(std::string& out, std::string_view utf8);

// An RFC 4180 cell: as it is, or in double quotes (a quote doubled) when it
// holds a comma, a quote, a line feed or a carriage return.
void AppendCsvCell(std::string& out, std::string_view utf8);

// The UTF-8 of `text` appended (unpaired surrogates as their three bytes).
void AppendUtf8(std::string& out, std::u16string_view text);

}  // namespace strandel

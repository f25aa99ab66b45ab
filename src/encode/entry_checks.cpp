// Warnings about entries that would not come back from the table as they were
// written in the text.
//
// The parsers keep every entry as it stands, and the table's ID field is a
// 32-bit number: an ID text is read as far as it is a decimal number and held
// at the ends of the range, so "1O" becomes 1, "abc" 0, "007" 7 and
// "5000000000" 4294967295, the null ID (as is -1), whose record the decoder
// skips.  Numbers from 2147483648 on keep their bit pattern and decode as
// negative IDs.  Only an ID text that the decoder writes back the same way
// (the signed decimal form of its value, not the null ID) passes.  A string
// holding U+0000 ends there when decoded, and two entries with the same ID
// both go into the table, where a game finds only one of them.

#include "encode/encode.h"

namespace strandel {

namespace {

// The text for a warning line: printable ASCII as it is, anything else as
// \uXXXX, so a line never carries control characters to the terminal.
std::string Printable(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    }
  }
  return out;
}

std::string Signed(std::uint32_t id) { return std::to_string(static_cast<std::int32_t>(id)); }

// Whether `text` is exactly Signed(id).
bool IsWrittenForm(std::u16string_view text, std::uint32_t id) {
  const std::string form = Signed(id);
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (text[i] != static_cast<char16_t>(form[i])) return false;
  }
  return true;
}

}  // namespace

void EntryChecks::Check(std::u16string_view id, std::u16string_view text) {
  ++number_;
  const std::string where = "ID " + Printable(id) + " (entry " + std::to_string(number_) + ")";
  const std::uint32_t value = ParseId(id);
  if (value == kNullId) {
    warnings_.Add("IDs that are not plain numbers",
                  where + ": becomes the null ID -1, a record that decoding skips");
  } else if (!IsWrittenForm(id, value)) {
    warnings_.Add("IDs that are not plain numbers",
                  where + ": not a plain decimal number from -2147483648 to 2147483647; it becomes " + Signed(value));
  }
  if (text.find(u'\0') != std::u16string_view::npos) {
    warnings_.Add("strings holding U+0000",
                  where + ": the string holds U+0000 and comes back cut there");
  }
  const auto [first, added] = seen_.emplace(value, number_);
  if (!added && value != kNullId) {
    warnings_.Add("IDs given more than once",
                  where + ": ID " + Signed(value) + " was given before, at entry " + std::to_string(first->second));
  }
}

}  // namespace strandel

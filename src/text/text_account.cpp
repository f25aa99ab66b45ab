// The slips a reader reports, and code units shown in messages.
//
// A reader calls Report only where the text is not what its layout writes,
// so nothing here is on the path of a clean text; the excerpt is copied at
// once, because the plain and nesting readers rewrite the code units behind
// the one they read (the units from `at` on are still as they were).
#include "text/text.h"

namespace strandel {

void TextAccount::Report(Slip kind, const char16_t* text, std::size_t count, std::size_t at, std::size_t line,
                         std::size_t column, std::size_t entry, bool inside, std::u16string_view id,
                         std::size_t begun) {
  // One slip per line: what follows on that line usually comes from the
  // first one (a brace that started a new ID makes the rest of the line
  // the new entry's text, and so on).
  // What the end of the text leaves open is always told: it says where
  // reading gave up.
  if (line == lastLine_ && kind != Slip::kUnclosed && kind != Slip::kNoString) return;
  lastLine_ = line;
  ++total_;
  const auto k = static_cast<std::size_t>(kind);
  if (kept_[k] == kKeptPerKind) {
    ++more_[k];
    return;
  }
  ++kept_[k];
  TextSlip slip;
  slip.kind = kind;
  slip.at = at;
  slip.line = line;
  slip.column = column;
  slip.entry = entry;
  slip.inside = inside;
  slip.begun = begun;
  slip.id.assign(id.substr(0, kExcerpt));
  std::size_t end = at;
  while (end < count && end - at < kExcerpt && text[end] != u'\n' && text[end] != u'\0') ++end;
  // A CR that ends the line is the line break's, not the text's.
  std::size_t shown = end;
  if (shown > at && text[shown - 1] == u'\r' && (shown == count || text[shown] == u'\n')) --shown;
  slip.excerpt.assign(text + at, shown - at);
  slip.cut = end - at == kExcerpt && end < count && text[end] != u'\n' && text[end] != u'\0';
  slips_.push_back(std::move(slip));
}

std::string PrintableText(std::u16string_view units) {
  std::string out;
  auto escape = [&](char16_t c) { out += "\\u" + Hex4(c); };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) {
      escape(c);
      continue;
    }
    char32_t value = c;
    if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      value = CombineSurrogates(c, units[i + 1]);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      escape(c);  // half of a pair without the other half: no UTF-8 form
      continue;
    }
    char bytes[kMaxUtf8Bytes];
    out.append(bytes, PutUtf8(bytes, value));
  }
  return out;
}

}  // namespace strandel

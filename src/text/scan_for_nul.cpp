// Where U+0000 in a text makes its reader lose code units.
//
// A talk table's string ends at U+0000, so no string can hold it, and each
// reader meets it in its own way: the plain reader takes it as a line end
// (the rest of its line does not go into the string it stood in), the XML
// reader stops reading at the first one (everything after it is ignored),
// and the nesting reader keeps it in the string, which the table then ends
// there.  A file that ends in U+0000 padding loses nothing, so only a U+0000
// followed by more text counts.  The whole text is looked at once, for
// U+0000 only; lines are counted only where one stands.
#include "text/text.h"
#include "text/unit_scan.h"

namespace strandel {

namespace {

bool IsPadding(char16_t c) { return c == u'\0' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }


}  // namespace

NulScan ScanForNul(const char16_t* text, std::size_t count, TextLayout layout) {
  NulScan scan;
  std::size_t at = detail::FindAnyOf<u'\0'>(text, count);
  if (at == count) return scan;
  scan.found = true;
  LineCounter lines(text);
  switch (layout) {
    case TextLayout::kNesting:
      break;
    case TextLayout::kXml:
      for (std::size_t k = at + 1; k < count; ++k) {
        if (!IsPadding(text[k])) {
          scan.lines.push_back(lines.LineOf(at));
          break;
        }
      }
      break;
    case TextLayout::kPlain:
      while (at < count) {
        // The rest of the line after this U+0000 (and any that follow it).
        std::size_t k = at + 1;
        bool lost = false;
        for (; k < count && text[k] != u'\n'; ++k) lost = lost || (text[k] != u'\0' && text[k] != u'\r');
        if (lost) scan.lines.push_back(lines.LineOf(at));
        if (k == count) break;
        at = k + 1 + detail::FindAnyOf<u'\0'>(text + k + 1, count - k - 1);
      }
      break;
  }
  return scan;
}

}  // namespace strandel

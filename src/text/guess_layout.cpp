// Telling which layout a text was written in.
//
// Each reader takes any text without complaint, so a text compiled with the
// wrong layout option gives a table of wrong entries and no hint why.  The
// layouts differ from their first lines on: XML starts with its declaration
// (or at least a tag); the nesting and plain layouts both start with an
// "{ID}" line, and the line after it starts with "{" only in the nesting
// layout (a plain text line cannot start with a brace: it would read back as
// a new ID).  Blanks and line breaks before a line are skipped, as an editor
// may add them.  Only the first kLook code units are looked at.
#include <algorithm>

#include "text/text.h"

namespace strandel {

namespace {

constexpr std::size_t kLook = 4096;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\xFEFF'; }
bool IsLineBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

}  // namespace

LayoutGuess GuessLayout(const char16_t* text, std::size_t count) {
  const std::u16string_view all(text, std::min(count, kLook));
  const std::size_t n = all.size();
  std::size_t i = 0;
  while (i < n && IsBlank(all[i])) ++i;
  if (i < n && all[i] == u'<') return LayoutGuess::kXml;
  if (i == n || all[i] != u'{') return LayoutGuess::kUnknown;
  // The first "{ID}" and the end of its line.
  const std::size_t close = all.find(u'}', i);
  if (close == std::u16string_view::npos) return LayoutGuess::kUnknown;
  std::size_t j = close + 1;
  while (j < n && IsLineBlank(all[j])) ++j;
  if (j == n || all[j] != u'\n') return LayoutGuess::kUnknown;
  ++j;
  while (j < n && (all[j] == u' ' || all[j] == u'\t')) ++j;
  if (j == n) return LayoutGuess::kUnknown;
  return all[j] == u'{' ? LayoutGuess::kNesting : LayoutGuess::kPlain;
}

}  // namespace strandel

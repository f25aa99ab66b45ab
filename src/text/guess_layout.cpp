// Telling which layout a text was written in.
//
// Each parser reads any text without complaint, so a text compiled with the
// wrong layout option gives a table of wrong entries and no hint why.  The
// layouts differ from their first lines on: XML starts with its declaration
// (or at least holds "<tlkList>"); the nesting and plain layouts both start
// with an "{ID}" line, and the line after it starts with "{" only in the
// nesting layout (a plain text line cannot start with a brace: it would read
// back as a new ID).  Blanks and line breaks before a line are skipped, as
// an editor may add them.
#include "text/text.h"

namespace strandel {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\xFEFF'; }

}  // namespace

LayoutGuess GuessLayout(const char16_t* text, std::size_t count) {
  const std::u16string_view all(text, count);
  std::size_t i = 0;
  while (i < count && IsBlank(text[i])) ++i;
  if (i < count && text[i] == u'<') return LayoutGuess::kXml;
  if (i == count || text[i] != u'{') return LayoutGuess::kUnknown;
  // The first "{ID}" and the end of its line.
  const std::size_t close = all.find(u'}', i);
  if (close == std::u16string_view::npos) return LayoutGuess::kUnknown;
  std::size_t j = close + 1;
  while (j < count && (text[j] == u' ' || text[j] == u'\t' || text[j] == u'\r')) ++j;
  if (j == count || text[j] != u'\n') return LayoutGuess::kUnknown;
  ++j;
  while (j < count && (text[j] == u' ' || text[j] == u'\t')) ++j;
  if (j == count) return LayoutGuess::kUnknown;
  return text[j] == u'{' ? LayoutGuess::kNesting : LayoutGuess::kPlain;
}

}  // namespace strandel

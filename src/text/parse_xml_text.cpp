// Reading the XML layout.
//
// This is not an XML parser: it searches for the exact tags the writer puts
// out and takes every code unit between a start tag and its end tag verbatim
// (no entities, no trimming).  Indentation, line breaks and anything else
// outside the tags are ignored; a tag spelt any other way is not recognised.
// The text examined ends at the first U+0000, or at the end of the input.
//
// Walk: find the declaration, then "<tlkList>", then the first "</tlkList>"
// after it (the list end).  From the list start, repeatedly find the next
// "<tlkElement>" (searching past the list end as well) and its
// "</tlkElement>"; inside it take the first "<tlkID>" and "<tlkString>",
// each running to its own end tag, which must stand inside the element too.
// An element without an ID is dropped.  Reading stops once an element ends
// at or past the list end.
//
// Every search after the list end runs inside one element, or between the
// end of one element and the start of the next, so each code unit is looked
// at a bounded number of times: the reader is linear in its input.  An end
// tag outside its element would have to be searched for past the element,
// possibly to the end of the file for every element, and would take text
// from the elements after it; such a text is refused instead, with the line
// of the element.
#include <utility>

#include "text/text.h"

namespace strandel {

namespace {

constexpr std::u16string_view kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
constexpr std::u16string_view kListStart = u"<tlkList>";
constexpr std::u16string_view kListEnd = u"</tlkList>";
constexpr std::u16string_view kElementStart = u"<tlkElement>";
constexpr std::u16string_view kElementEnd = u"</tlkElement>";
constexpr std::u16string_view kIdStart = u"<tlkID>";
constexpr std::u16string_view kIdEnd = u"</tlkID>";
constexpr std::u16string_view kStringStart = u"<tlkString>";
constexpr std::u16string_view kStringEnd = u"</tlkString>";
constexpr std::size_t kNotFound = std::u16string_view::npos;

// The line (from 1) of position `at`: one more than the line feeds before it.
std::size_t LineOf(std::u16string_view text, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == u'\n' ? 1 : 0;
  return line;
}

bool Fail(ParseFailure* failure, std::size_t line, std::string reason) {
  if (failure != nullptr) {
    failure->line = line;
    failure->reason = std::move(reason);
  }
  return false;
}

// The code units between `start` and its end tag, both inside `element`.
// Absent start tag: an empty view and true.  Start tag without its end tag
// inside the element: false.
bool FindField(std::u16string_view element, std::u16string_view start, std::u16string_view end, bool& present,
               std::u16string_view& field) {
  present = false;
  field = {};
  const std::size_t at = element.find(start);
  if (at == kNotFound) return true;
  const std::size_t from = at + start.size();
  const std::size_t to = element.find(end, from);
  if (to == kNotFound) return false;
  present = true;
  field = element.substr(from, to - from);
  return true;
}

std::string Narrow(std::u16string_view tag) { return std::string(tag.begin(), tag.end()); }

}  // namespace

bool ParseXmlText(EntryList& entries, const char16_t* text, std::size_t count, ParseFailure* failure) {
  std::u16string_view all(text, count);
  const std::size_t nul = all.find(u'\0');
  if (nul != kNotFound) all = all.substr(0, nul);

  const std::size_t declaration = all.find(kDeclaration);
  if (declaration == kNotFound) return Fail(failure, 0, "no XML declaration " + Narrow(kDeclaration));
  const std::size_t listStart = all.find(kListStart, declaration + kDeclaration.size());
  if (listStart == kNotFound) return Fail(failure, 0, "no <tlkList> after the XML declaration");
  const std::size_t content = listStart + kListStart.size();
  const std::size_t listEnd = all.find(kListEnd, content);
  if (listEnd == kNotFound) return Fail(failure, LineOf(all, listStart), "<tlkList> has no </tlkList> after it");
  if (listEnd == content) return true;

  std::size_t p = content;
  do {
    const std::size_t element = all.find(kElementStart, p);
    if (element == kNotFound) return true;
    const std::size_t inner = element + kElementStart.size();
    const std::size_t end = all.find(kElementEnd, inner);
    if (end == kNotFound) return Fail(failure, LineOf(all, element), "<tlkElement> has no </tlkElement> after it");
    const std::u16string_view body = all.substr(inner, end - inner);

    bool hasId = false, hasString = false;
    std::u16string_view id, string;
    if (!FindField(body, kIdStart, kIdEnd, hasId, id)) {
      return Fail(failure, LineOf(all, element), "the <tlkID> of this <tlkElement> has no </tlkID> before </tlkElement>");
    }
    if (!FindField(body, kStringStart, kStringEnd, hasString, string)) {
      return Fail(failure, LineOf(all, element),
                  "the <tlkString> of this <tlkElement> has no </tlkString> before </tlkElement>");
    }
    if (hasId) entries.AddBorrowed(id, string);
    p = end + kElementEnd.size();
  } while (p < listEnd);
  return true;
}

}  // namespace strandel

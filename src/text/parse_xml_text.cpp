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
// "</tlkElement>"; inside it take the first "<tlkID>" and "<tlkString>" that
// start before the element end, each running to its own end tag.  An element
// without an ID is dropped.  Reading stops once an element ends at or past
// the list end.
//
// Every search for one tag starts at or after where the previous search for
// the same tag started, so each tag remembers its last answer: a later start
// that does not pass that answer gets the same answer without scanning again.
// This keeps a file of many elements linear even when a tag is far away.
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

// Forward search for one tag, remembering the last answer.
class TagFinder {
 public:
  TagFinder(std::u16string_view text, std::u16string_view tag) : text_(text), tag_(tag) {}

  std::size_t Find(std::size_t from) {
    if (searched_ && from >= lastFrom_ && from <= lastFound_) return lastFound_;
    lastFrom_ = from;
    lastFound_ = text_.find(tag_, from);
    searched_ = true;
    return lastFound_;
  }

 private:
  std::u16string_view text_;
  std::u16string_view tag_;
  bool searched_ = false;
  std::size_t lastFrom_ = 0;
  std::size_t lastFound_ = 0;  // kNotFound is the largest size_t, so it covers every later start
};

}  // namespace

bool ParseXmlText(EntryList& entries, const char16_t* text, std::size_t count) {
  std::u16string_view all(text, count);
  const std::size_t nul = all.find(u'\0');
  if (nul != kNotFound) all = all.substr(0, nul);

  const std::size_t declaration = all.find(kDeclaration);
  if (declaration == kNotFound) return false;
  const std::size_t listStart = all.find(kListStart, declaration + kDeclaration.size());
  if (listStart == kNotFound) return false;
  const std::size_t content = listStart + kListStart.size();
  const std::size_t listEnd = all.find(kListEnd, content);
  if (listEnd == kNotFound) return false;
  if (listEnd == content) return true;

  TagFinder elementStart(all, kElementStart), elementEnd(all, kElementEnd);
  TagFinder idStart(all, kIdStart), idEnd(all, kIdEnd);
  TagFinder stringStart(all, kStringStart), stringEnd(all, kStringEnd);
  TalkEntry entry;
  std::size_t p = content;
  do {
    const std::size_t element = elementStart.Find(p);
    if (element == kNotFound) return true;
    const std::size_t inner = element + kElementStart.size();
    const std::size_t end = elementEnd.Find(inner);
    if (end == kNotFound) return false;

    entry.id.clear();
    entry.text.clear();
    bool hasId = false;
    const std::size_t id = idStart.Find(inner);
    if (id != kNotFound && id < end) {
      const std::size_t from = id + kIdStart.size();
      const std::size_t to = idEnd.Find(from);
      if (to == kNotFound) return false;
      entry.id.assign(all.substr(from, to - from));
      hasId = true;
    }
    const std::size_t str = stringStart.Find(inner);
    if (str != kNotFound && str < end) {
      const std::size_t from = str + kStringStart.size();
      const std::size_t to = stringEnd.Find(from);
      if (to == kNotFound) return false;
      entry.text.assign(all.substr(from, to - from));
    }
    if (hasId) entries.push_back(entry);
    p = end + kElementEnd.size();
  } while (p < listEnd);
  return true;
}

}  // namespace strandel

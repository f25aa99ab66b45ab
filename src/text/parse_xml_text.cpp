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
#include <algorithm>
#include <optional>
#include <utility>

#include "text/text.h"

namespace strandel {

namespace {

constexpr std::u16string_view kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
// The declaration the layout writes under -u, which reads it back from UTF-8.
constexpr std::u16string_view kUtf8Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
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
  return LineCounter<char16_t>(text.data()).LineOf(std::min(at, text.size()));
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

bool IsXmlBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The slips of the XML layout, found from the positions the reader took its
// tags and fields from: whatever else stands outside the fields and is not
// a blank or line break (the layout's indentation) was not read.  Lines are
// counted on from the last place asked for, so the whole text is counted
// once.
class XmlSlips {
 public:
  XmlSlips(std::u16string_view all, TextAccount& account, std::size_t first, const EntryList& entries)
      : all_(all), account_(account), first_(first), entries_(entries) {}

  // The line of `at`, and where that line starts.
  std::size_t LineOf(std::size_t at) { return lines_.LineOf(at); }
  void Report(Slip kind, std::size_t at, bool inside, std::u16string_view id) {
    // Past the slips kept whole, the line is not looked for: so the lines
    // are counted over again (for fields out of order) only a few times.
    if (account_.Full(kind)) {
      account_.Count(kind);
      return;
    }
    const std::size_t line = LineOf(at);
    const std::size_t done = entries_.size() - first_;
    if (!inside && done != 0) id = entries_.back().id;
    account_.Report(kind, all_.data(), all_.size(), at, line, at - lines_.lineStart() + 1, inside ? done + 1 : done, inside,
                    id, inside ? elementLine : 0);
  }
  // The line of the element being read.
  std::size_t elementLine = 0;

  // Text other than blanks in [from, to): the first such unit is reported.
  // With `listEnd`, one "</tlkList>" among the blanks is the layout's own.
  // False when `listEnd` allowed a "</tlkList>" and there was none.
  bool Gap(std::size_t from, std::size_t to, Slip kind, bool inside = false, std::u16string_view id = {},
           bool listEnd = false) {
    if (from == 0 && from < to && all_[0] == u'\xFEFF') ++from;
    while (from < to) {
      while (from < to && IsXmlBlank(all_[from])) ++from;
      if (from == to) break;
      if (listEnd && all_.substr(from, std::min(to - from, kListEnd.size())) == kListEnd) {
        from += kListEnd.size();
        listEnd = false;
        continue;
      }
      Report(kind, from, inside, id);
      return true;
    }
    return !listEnd;
  }
  // One of XML's five predefined entities or a character reference in a
  // string, which this layout keeps as written.  Such a string is what a
  // standard XML text holds, but also what this layout writes for a string
  // that holds "&amp;" itself; only a text none of whose strings holds a
  // raw "<" or a raw "&" (which standard XML cannot) is taken for standard
  // XML, and its first entity is reported once the whole text was read
  // (Finish).  (Other "&name;" text is not standard XML.)
  void Entities(std::size_t from, std::size_t to, std::u16string_view id) {
    static constexpr std::u16string_view kNames[] = {u"amp;", u"lt;", u"gt;", u"quot;", u"apos;"};
    if (rawMarkup_) return;
    // Searched within the string only: a search to the end of the text for
    // every string would make the reader quadratic.
    const std::u16string_view field = all_.substr(from, to - from);
    if (field.find(u'<') != std::u16string_view::npos) {
      rawMarkup_ = true;
      return;
    }
    for (std::size_t i = field.find(u'&'); i != std::u16string_view::npos; i = field.find(u'&', i + 1)) {
      const std::size_t at = from + i;
      const std::u16string_view rest = all_.substr(at + 1, std::min<std::size_t>(to - at - 1, 12));
      bool entity = false;
      for (const std::u16string_view name : kNames) entity = entity || rest.substr(0, name.size()) == name;
      if (!entity && !rest.empty() && rest[0] == u'#') {
        const bool hex = rest.size() > 1 && rest[1] == u'x';
        const std::size_t digits = hex ? 2 : 1;
        std::size_t k = digits;
        while (k < rest.size() && ((rest[k] >= u'0' && rest[k] <= u'9') ||
                                   (hex && ((rest[k] >= u'a' && rest[k] <= u'f') || (rest[k] >= u'A' && rest[k] <= u'F'))))) {
          ++k;
        }
        entity = k > digits && k < rest.size() && rest[k] == u';';
      }
      if (!entity) {
        rawMarkup_ = true;
        return;
      }
      if (!entityFound_) {
        entityFound_ = true;
        entityAt_ = at;
        entityId_.assign(id);
        entityEntry_ = entries_.size() - first_ + 1;
        entityLine_ = elementLine;
      }
    }
  }
  // The entity found, if the text looked like standard XML to the end.
  void Finish() {
    if (!entityFound_ || rawMarkup_ || account_.Full(Slip::kEntity)) return;
    const std::size_t line = LineOf(entityAt_);
    account_.Report(Slip::kEntity, all_.data(), all_.size(), entityAt_, line, entityAt_ - lines_.lineStart() + 1,
                    entityEntry_, true, entityId_, entityLine_);
  }

 private:
  std::u16string_view all_;
  TextAccount& account_;
  std::size_t first_;
  const EntryList& entries_;
  LineCounter<char16_t> lines_{all_.data()};
  bool rawMarkup_ = false;    // a string holds a raw "<" or "&": not standard XML
  bool entityFound_ = false;  // and the first entity, while none does
  std::size_t entityAt_ = 0, entityEntry_ = 0, entityLine_ = 0;
  std::u16string entityId_;
};

}  // namespace

bool ParseXmlText(EntryList& entries, const char16_t* text, std::size_t count, ParseFailure* failure,
                  TextAccount* account, bool fromUtf8) {
  std::u16string_view all(text, count);
  const std::size_t nul = all.find(u'\0');
  if (nul != kNotFound) all = all.substr(0, nul);

  // Read from UTF-8, the first declaration naming either encoding counts.
  std::size_t declaration = all.find(kDeclaration);
  std::size_t declared = kDeclaration.size();
  if (fromUtf8) {
    const std::size_t named = all.find(kUtf8Declaration);
    if (named < declaration) {
      declaration = named;
      declared = kUtf8Declaration.size();
    }
  }
  if (declaration == kNotFound) {
    if (failure != nullptr) failure->noDeclaration = true;
    return Fail(failure, 0, "no XML declaration " + Narrow(fromUtf8 ? kUtf8Declaration : kDeclaration));
  }
  const std::size_t listStart = all.find(kListStart, declaration + declared);
  if (listStart == kNotFound) return Fail(failure, 0, "no <tlkList> after the XML declaration");
  const std::size_t content = listStart + kListStart.size();
  const std::size_t listEnd = all.find(kListEnd, content);
  if (listEnd == kNotFound) return Fail(failure, LineOf(all, listStart), "<tlkList> has no </tlkList> after it");
  std::optional<XmlSlips> slips;
  if (account != nullptr) {
    slips.emplace(all, *account, entries.size(), entries);
    slips->Gap(0, declaration, Slip::kIgnored);
    slips->Gap(declaration + declared, listStart, Slip::kIgnored);
  }
  // Past the list: only blanks (and, when reading went past it, the list's
  // own end tag).
  auto afterList = [&](std::size_t from) {
    if (!slips) return;
    if (from <= listEnd) {
      slips->Gap(from, listEnd, Slip::kIgnored);
      slips->Gap(listEnd + kListEnd.size(), all.size(), Slip::kAfterList);
    } else if (!slips->Gap(from, all.size(), Slip::kAfterList, false, {}, true)) {
      // The only "</tlkList>" stands inside the last string read: the
      // list's own end tag is missing.
      slips->Report(Slip::kAfterList, listEnd, false, {});
    }
    slips->Finish();
  };
  if (listEnd == content) {
    afterList(content);
    return true;
  }

  std::size_t p = content;
  do {
    const std::size_t element = all.find(kElementStart, p);
    if (element == kNotFound) {
      afterList(p);
      return true;
    }
    const std::size_t inner = element + kElementStart.size();
    const std::size_t end = all.find(kElementEnd, inner);
    if (end == kNotFound) return Fail(failure, LineOf(all, element), "<tlkElement> has no </tlkElement> after it");
    const std::u16string_view body = all.substr(inner, end - inner);

    bool hasId = false, hasString = false;
    std::u16string_view id, string;
    std::size_t entryLine = 0;
    if (!FindField(body, kIdStart, kIdEnd, hasId, id)) {
      return Fail(failure, LineOf(all, element), "the <tlkID> of this <tlkElement> has no </tlkID> before </tlkElement>");
    }
    if (!FindField(body, kStringStart, kStringEnd, hasString, string)) {
      return Fail(failure, LineOf(all, element),
                  "the <tlkString> of this <tlkElement> has no </tlkString> before </tlkElement>");
    }
    if (slips) {
      if (element > listEnd) {
        // The list ended before this element, which is read all the same.
        slips->Gap(p, listEnd, Slip::kIgnored);
        slips->Report(Slip::kAfterList, listEnd, false, {});
      } else {
        slips->Gap(p, element, Slip::kIgnored);
      }
      if (!hasId) {
        slips->Report(Slip::kElementNoId, element, false, {});
      } else {
        // The line of the entry first, then the fields in the order they
        // stand, with the blanks around them: places are looked at in order.
        entryLine = slips->LineOf(element);
        slips->elementLine = entryLine;
        if (!hasString) slips->Report(Slip::kNoString, element, true, id);
        struct Field {
          std::size_t from, to;  // the field's own units
          std::size_t start, end;  // with its tags
        };
        const auto at = [&](std::u16string_view field) { return static_cast<std::size_t>(field.data() - all.data()); };
        Field fields[2] = {{at(id), at(id) + id.size(), at(id) - kIdStart.size(), at(id) + id.size() + kIdEnd.size()},
                           {0, 0, 0, 0}};
        bool stringFirst = false;
        if (hasString) {
          const std::size_t from = at(string);
          fields[1] = {from, from + string.size(), from - kStringStart.size(), from + string.size() + kStringEnd.size()};
          if (fields[1].start < fields[0].start) {
            std::swap(fields[0], fields[1]);
            stringFirst = true;
          }
        }
        // One field inside the other: its units are read twice.
        if (hasString && fields[1].start < fields[0].end) {
          slips->Report(Slip::kNestedField, fields[1].start, true, id);
        }
        std::size_t q = inner;
        for (std::size_t k = 0; k < (hasString ? 2u : 1u); ++k) {
          slips->Gap(q, fields[k].start, Slip::kIgnored, true, id);
          if (hasString && (k == 0) == stringFirst) slips->Entities(fields[k].from, fields[k].to, id);
          q = std::max(q, fields[k].end);
        }
        slips->Gap(q, end, Slip::kIgnored, true, id);
      }
    }
    if (hasId) {
      entries.AddBorrowed(id, string);
      if (slips) account->entryLines.push_back(entryLine);
    }
    p = end + kElementEnd.size();
  } while (p < listEnd);
  afterList(p);
  return true;
}

}  // namespace strandel

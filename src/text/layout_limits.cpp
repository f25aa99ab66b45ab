// Which texts a layout gives back unchanged.
//
// -d writes every string as it stands, and each layout has texts it cannot
// carry; the parser of that layout then reads back something else.  These
// checks answer, for one string (LF and CR raw, as decoded), whether reading
// back the written layout gives exactly that string, so the converter can
// warn about each one and name a layout that keeps it.
//
// Plain: the text sits on one line after "{ID}".  A "{" starts a new ID and
// a "}" restarts the text, U+0000 ends the line like LF, and a backslash
// before the letter n or r reads back as a line break (the writer's own
// escapes of LF and CR are \n and \r, so a real backslash before such a
// letter cannot be told from them).  Nothing else matters: a backslash
// before anything else, or before an escaped LF or CR, stays a backslash.
//
// Nesting text: the text stands between braces with no escape, so any brace
// in it is lost or ends it early.  Every other code unit is kept.
//
// XML: the reader searches for its exact tags, all of which start with
// "<tlk" or "</tlk", and stops looking at U+0000.  A text holding neither of
// those two (and no U+0000) is invisible to every search and always comes
// back.  A text that does hold one is judged by writing it as the only entry
// and reading it back with the reader itself, so the answer follows the
// reader exactly.  What a tag inside a text does to its own element does not
// depend on the entries around it; the one exception is "</tlkList>", which
// the reader takes as the end of the list, so a text holding it cuts off the
// entries written after it, while as the last entry it does no harm.  The
// property test of these checks writes random texts of several entries in
// each layout and reads them back, both ways.
#include <algorithm>

#include "text/text.h"

namespace strandel {

namespace {

constexpr std::u16string_view kListEnd = u"</tlkList>";

// Whether any unit of `text` is one of `a`..`d`: one pass without an early
// exit, which the compiler turns into vector compares, so that the ordinary
// text (nearly all of it) costs little.
bool HoldsAny(std::u16string_view text, char16_t a, char16_t b, char16_t c, char16_t d) {
  bool any = false;
  for (const char16_t unit : text) any |= (unit == a) | (unit == b) | (unit == c) | (unit == d);
  return any;
}

TextLoss CheckPlain(std::u16string_view text) {
  if (!HoldsAny(text, u'{', u'}', u'\0', u'\\')) return {};
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case u'{':
      case u'}':
        return {TextFate::kChanged, "a brace"};
      case u'\0':
        return {TextFate::kChanged, "U+0000"};
      case u'\\':
        if (i + 1 < text.size() && (text[i + 1] == u'n' || text[i + 1] == u'r')) {
          return {TextFate::kChanged, "a backslash before n or r"};
        }
        break;
      default:
        break;
    }
  }
  return {};
}

TextLoss CheckNesting(std::u16string_view text) {
  if (HoldsAny(text, u'{', u'}', u'{', u'}')) return {TextFate::kChanged, "a brace"};
  return {};
}

// Whether the text holds "<tlk" or "</tlk" anywhere.
bool HoldsTagStart(std::u16string_view text) {
  for (std::size_t at = text.find(u'<'); at != std::u16string_view::npos; at = text.find(u'<', at + 1)) {
    const std::u16string_view rest = text.substr(at + 1);
    if (rest.starts_with(u"tlk") || rest.starts_with(u"/tlk")) return true;
  }
  return false;
}

TextLoss CheckXml(std::u16string_view text) {
  if (!HoldsAny(text, u'<', u'\0', u'<', u'\0')) return {};
  if (text.find(u'\0') != std::u16string_view::npos) return {TextFate::kChanged, "U+0000"};
  if (!HoldsTagStart(text)) return {};
  EntryList alone{TalkEntry(u"0", std::u16string(text))};
  std::uint32_t ignored = 0;
  const std::u16string written = FormatText(alone, TextLayout::kXml, false, ignored);
  EntryList back;
  const bool parsed = ParseXmlText(back, written.data(), written.size());
  if (!parsed || back.size() != 1 || back[0].id != u"0" || back[0].text != text) {
    return {TextFate::kChanged, "a tag of the XML layout"};
  }
  if (text.find(kListEnd) != std::u16string_view::npos) return {TextFate::kEndsList, "</tlkList>"};
  return {};
}

}  // namespace

TextLoss CheckTextInLayout(TextLayout layout, std::u16string_view text) {
  switch (layout) {
    case TextLayout::kPlain:
      return CheckPlain(text);
    case TextLayout::kNesting:
      return CheckNesting(text);
    case TextLayout::kXml:
      break;
  }
  return CheckXml(text);
}

std::string_view LayoutOption(TextLayout layout) {
  switch (layout) {
    case TextLayout::kPlain:
      return "the plain layout";
    case TextLayout::kNesting:
      return "-t";
    case TextLayout::kXml:
      break;
  }
  return "-x";
}

std::string LayoutsThatKeep(std::u16string_view text) {
  std::string out;
  for (const TextLayout layout : {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml}) {
    if (CheckTextInLayout(layout, text).fate != TextFate::kKept) continue;
    if (!out.empty()) out += " or ";
    out += LayoutOption(layout);
  }
  return out.empty() ? std::string("only -x -e") : out;
}

}  // namespace strandel

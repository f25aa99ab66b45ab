// Which strings a layout gives back unchanged.
//
// -d writes every string as it stands, and each layout has strings it
// cannot carry: its reader then reads back something else.  These checks
// answer, for one string (LF and CR raw, as decoded), whether reading back
// the written layout gives exactly that string, so that the converter can
// warn about each one and name a layout that keeps it.
//
// Plain: the string sits on one line after "{ID}".  A "{" starts a new ID
// and a "}" restarts the string, U+0000 ends the line like LF, and a
// backslash before the letter n or r reads back as a line break (the
// writer's own escapes of LF and CR are \n and \r, so a real backslash
// before such a letter cannot be told from them).  Nothing else matters: a
// backslash before anything else, or before an escaped LF or CR, stays a
// backslash.
//
// Nesting text: the string stands between braces with no escape, so any
// brace in it is lost or ends it early.  Every other code unit is kept.
//
// XML: the reader stops at U+0000 and otherwise searches for the first of
// its exact tags from where it stands.  A tag cannot begin in the frame and
// end in the string, or the other way round (the frame's text around a
// string begins and ends with a tag of its own, and a tag holds no "<" but
// its first), so only tags inside the string count, and of those only the
// end tags that the reader looks for after the string has begun:
// "</tlkString>" ends the string there, "</tlkElement>" ends its element
// (and the string with it), and "</tlkList>" ends the list, which cuts off
// the entries written after the string but does no harm to the last one.
// Start tags and "</tlkID>" in a string are never reached: the reader
// finds the frame's own first.
//
// The property tests of these checks write random strings of several
// entries in each layout and read them back with the real readers, both
// ways: no warning means the whole text comes back, and each string warned
// about does not come back even alone (or, for "</tlkList>", with an entry
// after it).
#include <utility>

#include "text/text.h"
#include "text/unit_scan.h"

namespace strandel {

namespace {

constexpr std::u16string_view kListEnd = u"</tlkList>";
constexpr std::u16string_view kElementEnd = u"</tlkElement>";
constexpr std::u16string_view kStringEnd = u"</tlkString>";

TextLoss CheckPlain(std::u16string_view text) {
  const std::size_t first = detail::FindAnyOf<u'{', u'}', u'\0', u'\\'>(text.data(), text.size());
  for (std::size_t i = first; i < text.size(); ++i) {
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
  if (detail::FindAnyOf<u'{', u'}'>(text.data(), text.size()) != text.size()) return {TextFate::kChanged, "a brace"};
  return {};
}

TextLoss CheckXml(std::u16string_view text) {
  const std::size_t first = detail::FindAnyOf<u'<', u'\0'>(text.data(), text.size());
  if (first == text.size()) return {};
  if (text.find(u'\0', first) != std::u16string_view::npos) return {TextFate::kChanged, "U+0000"};
  if (text.find(kStringEnd, first) != std::u16string_view::npos) return {TextFate::kChanged, "</tlkString>"};
  if (text.find(kElementEnd, first) != std::u16string_view::npos) return {TextFate::kChanged, "</tlkElement>"};
  if (text.find(kListEnd, first) != std::u16string_view::npos) return {TextFate::kEndsList, "</tlkList>"};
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

std::string LayoutsKeeping(TextFate plain, TextFate nesting, TextFate xml) {
  std::string out;
  const std::pair<TextLayout, TextFate> fates[] = {
      {TextLayout::kPlain, plain}, {TextLayout::kNesting, nesting}, {TextLayout::kXml, xml}};
  for (const auto& [layout, fate] : fates) {
    if (fate != TextFate::kKept) continue;
    if (!out.empty()) out += " or ";
    out += LayoutOption(layout);
  }
  return out.empty() ? std::string("only -x -e") : out;
}

std::string LayoutsThatKeep(std::u16string_view text) {
  return LayoutsKeeping(CheckTextInLayout(TextLayout::kPlain, text).fate,
                        CheckTextInLayout(TextLayout::kNesting, text).fate,
                        CheckTextInLayout(TextLayout::kXml, text).fate);
}

}  // namespace strandel

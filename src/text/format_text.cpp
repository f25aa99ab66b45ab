// Rendering entries as text.
//
// The whole output is built in memory as one text and written in one piece.
// Every layout starts with the byte-order mark and ends each line with CR LF.
// ID texts and texts are inserted as they stand: the plain layout's escapes
// were made while decoding, and the XML layout uses no entities at all (its
// parser searches for the exact tags and takes everything between them).
#include "text/text.h"

namespace strandel {

namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";
constexpr std::u16string_view kXmlDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
constexpr std::u16string_view kListEnd = u"</tlkList>";

void AppendLine(std::u16string& out, std::u16string_view a, std::u16string_view b = {}, std::u16string_view c = {}) {
  out += a;
  out += b;
  out += c;
  out += kLineBreak;
}

void AppendEntry(std::u16string& out, const TalkEntry& entry, TextLayout layout) {
  switch (layout) {
    case TextLayout::kPlain:
      AppendLine(out, u"{", entry.id, u"}");
      AppendLine(out, entry.text);
      AppendLine(out, {});
      break;
    case TextLayout::kNesting:
      AppendLine(out, u"{", entry.id, u"}");
      AppendLine(out, u"{", entry.text, u"}");
      AppendLine(out, {});
      break;
    case TextLayout::kXml:
      AppendLine(out, u"    <tlkElement>");
      AppendLine(out, u"        <tlkID>", entry.id, u"</tlkID>");
      AppendLine(out, u"        <tlkString>", entry.text, u"</tlkString>");
      AppendLine(out, u"    </tlkElement>");
      break;
  }
}

}  // namespace

std::u16string FormatText(const EntryList& entries, TextLayout layout, bool ignoreEmpty, std::uint32_t& ignored) {
  ignored = 0;
  std::u16string out(1, u'\xFEFF');
  if (layout == TextLayout::kXml) {
    AppendLine(out, kXmlDeclaration);
    AppendLine(out, u"<tlkList>");
  }
  // The final size is known up front (the frame an entry gets in this layout,
  // measured on an empty entry, plus its ID text and text), so the text of a
  // large table is allocated once instead of copied at every doubling.
  std::u16string frame;
  AppendEntry(frame, TalkEntry(), layout);
  std::size_t size = out.size() + kListEnd.size() + kLineBreak.size();
  for (const TalkEntry& entry : entries) size += frame.size() + entry.id.size() + entry.text.size();
  out.reserve(size);
  for (const TalkEntry& entry : entries) {
    if (ignoreEmpty && entry.text.empty()) {
      ++ignored;
      continue;
    }
    AppendEntry(out, entry, layout);
  }
  if (layout == TextLayout::kXml) AppendLine(out, kListEnd);
  return out;
}

}  // namespace strandel

// The frames of the layouts under -u and -e, and an entry list rendered in
// those encodings.
//
// The layouts are the same as in UTF-16: only the byte-order mark (left out
// in UTF-8), the line break (LF in UTF-8) and the XML declaration (which
// names the real encoding) differ, and under -e the strings are escaped.
#include <cstdio>

#include "text/text.h"

namespace strandel {

// The five strings come back in the order head, before ID, after ID, after text, tail, and callers
// fill the gaps between them.
EncodedFrame EncodedFrameOf(TextLayout layout, TextEncoding encoding) {
  const std::u16string eol = encoding.utf8 ? u"\n" : u"\r\n";
  const std::u16string bom = encoding.utf8 ? u"" : u"\xFEFF";
  switch (layout) {
    case TextLayout::kXml: {
      const std::u16string name = encoding.utf8 ? u"UTF-8" : u"UTF-16";
      return {bom + u"<?xml version=\"1.0\" encoding=\"" + name + u"\"?>" + eol + u"<tlkList>" + eol,
              u"    <tlkElement>" + eol + u"        <tlkID>", u"</tlkID>" + eol + u"        <tlkString>",
              u"</tlkString>" + eol + u"    </tlkElement>" + eol, u"</tlkList>" + eol};
    }
    case TextLayout::kNesting:
      // In UTF-8, ID 5 with text Hi becomes {5}, a line break, {Hi} and two line breaks. The plain
      // layout differs only in leaving the text without braces.
      return {bom, u"{", u"}" + eol + u"{", u"}" + eol + eol, u""};
    case TextLayout::kPlain:
      break;
  }
  return {bom, u"{", u"}" + eol, eol + eol, u""};
}

namespace {

std::string UnitName(char16_t unit) {
  // Four hex digits hold any 16-bit unit, so the longest name is six characters plus the
  // terminator.
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
  return name;
}

std::string Narrow(std::u16string_view id) {
  std::vector<std::uint8_t> bytes;
  AppendUtf8(bytes, id);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void WarnSpecialUnits(Warnings& warnings, std::u16string_view id, const SpecialUnits& special,
                      TextEncoding encoding) {
  // An unpaired surrogate written as an element counts in both notXml and unpaired, so this branch
  // comes first and reports it once. Plain UTF-16 output matches neither branch and gives no
  // warning.
  if (encoding.standardXml && special.notXml != 0) {
    std::string line = "ID " + Narrow(id) + ": " + UnitName(special.first);
    // The first unit is named and the rest counted: notXml of 3 gives "and 2 more".
    if (special.notXml > 1) line += " and " + std::to_string(special.notXml - 1) + " more code units";
    line += special.notXml > 1 ? " XML 1.0 cannot carry, written as <tlkUnit hex=\"...\"/>"
                               : " cannot stand in XML 1.0, written as <tlkUnit hex=\"" +
                                     UnitName(special.first).substr(2) + "\"/>";
    warnings.Add("strings XML 1.0 cannot carry", std::move(line));
  } else if (!encoding.standardXml && encoding.utf8 && special.unpaired != 0) {
    std::string line = "ID " + Narrow(id) + ": unpaired surrogate " + UnitName(special.first);
    if (special.unpaired > 1) line += " and " + std::to_string(special.unpaired - 1) + " more";
    line += " written in the three-byte form of its value, which only this program reads back";
    warnings.Add("strings with unpaired surrogates", std::move(line));
  }
}

std::vector<std::uint8_t> FormatEncodedText(const EntryList& entries, TextLayout layout, TextEncoding encoding,
                                            bool ignoreEmpty, std::uint32_t& ignored, Warnings* warnings) {
  const EncodedFrame frame = EncodedFrameOf(layout, encoding);
  // The writer escapes markup whenever this flag is set, whatever the layout, so braces layouts
  // must clear it. The parameter is a copy, and WarnSpecialUnits below gets the cleared flag too.
  if (layout != TextLayout::kXml) encoding.standardXml = false;
  MemorySink memory;
  ignored = 0;
  {
    BufferedSink buffered(memory);
    EncodedWriter writer(buffered, encoding);
    writer.Frame(frame.head);
    for (const TalkEntry& entry : entries) {
      const std::u16string_view id(entry.id), text(entry.text);
      if (ignoreEmpty && text.empty()) {
        ++ignored;
        continue;
      }
      writer.Frame(frame.beforeId);
      writer.Text(id);  // an ID read from text may hold anything
      // EndText writes out a high surrogate still waiting for its partner, so it must run before
      // the next frame. It also resets the tallies, which keeps ID and text apart.
      const SpecialUnits inId = writer.EndText();
      writer.Frame(frame.afterId);
      writer.Text(text);
      SpecialUnits special = writer.EndText();
      writer.Frame(frame.afterText);
      if (warnings != nullptr) {
        special.unpaired += inId.unpaired;
        special.notXml += inId.notXml;
        // The ID is written before the text, so its first special unit is the record's first.
        if (inId.unpaired + inId.notXml != 0) special.first = inId.first;
        WarnSpecialUnits(*warnings, id, special, encoding);
      }
    }
    writer.Frame(frame.tail);
    // Finish commits the writer's open chunk to the buffer; only then can Flush pass everything on
    // to memory.
    writer.Finish();
    buffered.Flush();
  }
  // A member of a local is not moved implicitly, so without std::move the bytes would be copied.
  return std::move(memory.bytes);
}

}  // namespace strandel

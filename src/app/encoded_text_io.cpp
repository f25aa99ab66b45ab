// The converters' way through UTF-8 text (-u) and standard XML (-e).
//
// Writing: the layouts of the default text, encoded and escaped as the
// options ask.  Reading: a UTF-8 file is checked and turned into code units
// for the layout's own reader; a standard XML file goes to the XML reader,
// in either encoding.  The plain XML reader (-x alone) looks for the exact
// declaration of a UTF-16 file, so in a UTF-8 file the declaration naming
// UTF-8 is read as that one.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

constexpr std::u16string_view kUtf8Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::u16string_view kUtf16Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

class AppendEntries final : public XmlEntrySink {
 public:
  explicit AppendEntries(EntryList& entries) : entries_(entries) {}
  void Add(std::u16string_view id, std::u16string_view text) override {
    entries_.emplace_back(id, text);  // copies: the parsed document goes away
  }

 private:
  EntryList& entries_;
};

std::string Narrow(std::u16string_view units) {
  std::vector<std::uint8_t> bytes;
  AppendUtf8(bytes, units);
  return std::string(bytes.begin(), bytes.end());
}

// The first code units of a text in UTF-16LE, or in UTF-8 with `utf8`
// (there each byte above 0x7F as U+FFFD: only the ASCII shape of the first
// lines is looked at).
std::u16string StartOf(const std::uint8_t* bytes, std::size_t size, bool utf8) {
  constexpr std::size_t kStart = 4096;
  if (!utf8) return DecodeUtf16Le(bytes, std::min(size, 2 * kStart));
  std::u16string units;
  const std::size_t mark = size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  for (std::size_t i = mark; i < size && i < kStart; ++i) {
    units.push_back(bytes[i] < 0x80 ? static_cast<char16_t>(bytes[i]) : u'\xFFFD');
  }
  return units;
}

}  // namespace

TextEncoding EncodingOf(const OptionFlags& flags) { return {flags.utf8, flags.standardXml && flags.xml}; }

int ParseEncodedText(const char* input, FileBytes& file, std::u16string& units, const OptionFlags& flags,
                     EntryList& entries, Warnings& warnings, bool misencoded, LayoutRead& read) {
  const std::string path(input);
  if (flags.standardXml && flags.xml) {
    bool misread = misencoded;
    if (!misread) {
      // The layout from the first lines, as code units; only their ASCII
      // matters for that.
      const std::u16string start = StartOf(file.data(), file.size(), flags.utf8);
      misread = WarnAboutLayout(start.data(), start.size(), flags, warnings);
    }
    AppendEntries add(entries);
    XmlFailure failure;
    // The reader gives the file's bytes back as soon as it can; the entries
    // are copies, so nothing refers to the file afterwards.
    const bool parsed = ParseStandardXml(file, flags.utf8, add, failure);
    FileBytes().swap(file);
    if (!parsed) {
      std::string place;
      if (failure.line != 0) place = "line " + std::to_string(failure.line);
      if (failure.column != 0) place += ", column " + std::to_string(failure.column);
      PrintNote("cannot parse '" + path + "': " + (place.empty() ? "" : place + ": ") + failure.reason);
      return kParseFailed;
    }
    // <tlkUnit hex="0000"/> gives a string U+0000.
    if (!misread) CheckEntries(entries, true, warnings);
    return kSuccess;
  }

  Utf8Failure failure;
  if (!DecodeUtf8(file.data(), file.size(), units, failure)) {
    PrintNote("cannot parse '" + path + "': malformed UTF-8 at byte " + std::to_string(failure.offset) + " (line " +
              std::to_string(failure.line) + "): " + failure.reason);
    return kParseFailed;
  }
  FileBytes().swap(file);
  const TextLayout layout = ChooseLayout(flags.xml, flags.nesting);
  if (layout == TextLayout::kXml) {
    const std::size_t utf8 = units.find(kUtf8Declaration);
    if (utf8 != std::u16string::npos && utf8 < units.find(kUtf16Declaration)) {
      units.replace(utf8, kUtf8Declaration.size(), kUtf16Declaration);
    }
  }
  const int result = ReadLayoutText(input, units.data(), units.size(), flags, misencoded, entries, warnings, read);
  if (result != kSuccess) return result;

  for (const TalkEntry& entry : entries) {
    const std::u16string_view text(entry.text);
    const std::size_t at = FindUnpairedSurrogate(text);
    if (at == std::u16string_view::npos) continue;
    warnings.Add("strings with unpaired surrogates",
                 "ID " + Narrow(entry.id) + ": unpaired surrogate U+" +
                     [&] {
                       char hex[5];
                       std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(text[at]));
                       return std::string(hex);
                     }() +
                     " read from its three-byte form");
  }
  if (!read.misread) CheckEntries(entries, read.nul, warnings, &read.entryLines);
  return kSuccess;
}

}  // namespace strandel

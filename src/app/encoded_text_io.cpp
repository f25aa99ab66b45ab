// The converters' way through UTF-8 text (-u) and standard XML (-e).
//
// Writing: the layouts of the default text, encoded and escaped as the
// options ask.  Reading: a UTF-8 file is checked and turned into code units
// for the layout's own reader; a standard XML file goes to the XML reader,
// in either encoding.  The plain XML reader (-x alone) looks for the exact
// declaration of a UTF-16 file, so in a UTF-8 file the declaration naming
// UTF-8 is read as that one.
#include <cstdio>
#include <string>

#include "app/app.h"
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

}  // namespace

TextEncoding EncodingOf(const OptionFlags& flags) { return {flags.utf8, flags.standardXml && flags.xml}; }

int ParseEncodedText(const char* input, FileBytes& file, std::u16string& units,
                     const OptionFlags& flags, EntryList& entries) {
  const std::string path(input);
  if (flags.standardXml && flags.xml) {
    AppendEntries add(entries);
    XmlFailure failure;
    if (ParseStandardXml(file.data(), file.size(), flags.utf8, add, failure)) return kSuccess;
    std::string place;
    if (failure.line != 0) place = "line " + std::to_string(failure.line);
    if (failure.column != 0) place += ", column " + std::to_string(failure.column);
    PrintNote("cannot parse '" + path + "': " + (place.empty() ? "" : place + ": ") + failure.reason);
    return kParseFailed;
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
  ParseFailure parseFailure;
  if (!ParseText(entries, layout, units.data(), units.size(), &parseFailure)) {
    ReportParseFailure(input, parseFailure.line, parseFailure.reason);
    return kParseFailed;
  }

  Warnings warnings;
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
  return EndWarnings(warnings, flags) ? kParseFailed : kSuccess;
}

bool EndWarnings(Warnings& warnings, const OptionFlags& flags) {
  const bool warned = warnings.size() != 0;
  warnings.Print();
  if (!flags.strict || !warned) return false;
  PrintNote("--strict: the warnings above fail the run; nothing was written");
  return true;
}

}  // namespace strandel

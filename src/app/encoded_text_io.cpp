// The converters' way through UTF-8 text (-u) and standard XML (-e).
//
// Writing: the renderer takes the encoding the options ask for.  Reading: a
// UTF-8 file is checked and turned into code units, which the layout's own
// reader takes as it takes those of a UTF-16 file (the XML layout's reader
// knowing the declaration that names UTF-8); a standard XML file goes to
// the XML reader, in either encoding.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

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

int ParseStandardXmlText(const char* input, FileBytes& file, const OptionFlags& flags, EntryList& entries,
                         Warnings& warnings, bool misencoded) {
  const std::string path(input);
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

bool DecodeUtf8Text(const char* input, FileBytes& file, std::u16string& units) {
  Utf8Failure failure;
  if (!DecodeUtf8(file.data(), file.size(), units, failure)) {
    PrintNote("cannot parse '" + std::string(input) + "': malformed UTF-8 at byte " + std::to_string(failure.offset) +
              " (line " + std::to_string(failure.line) + "): " + failure.reason);
    return false;
  }
  FileBytes().swap(file);
  return true;
}

void WarnAboutUnpairedSurrogates(const EntryList& entries, Warnings& warnings) {
  for (const TalkEntry& entry : entries) {
    const std::u16string_view text(entry.text);
    const std::size_t at = FindUnpairedSurrogate(text);
    if (at == std::u16string_view::npos) continue;
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(text[at]));
    warnings.Add("strings with unpaired surrogates",
                 "ID " + Narrow(entry.id) + ": unpaired surrogate U+" + hex + " read from its three-byte form");
  }
}

}  // namespace strandel

// Reading the text of -c: in its layout, with every slip of the reader told,
// and through UTF-8 (-u) and standard XML (-e).
//
// ---------------------------------------------------------------------------
// Reading a text in its layout for -c, with every slip of the reader told.
//
// The code units (UTF-16LE read in place, or decoded from UTF-8) go to the
// chosen layout's reader together with an account of its slips, which
// become warnings.  Before that the first lines are looked at: a text that
// looks like another layout is read the wrong way, so its slips are not
// told one by one (the hint names the option to use).  Such a text is
// refused outright when the other layout is certain (see ReadLayoutText).
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "encode/encode.h"
#include "text/text.h"
#include "io/io.h"

namespace strandel {

namespace {

constexpr std::u16string_view kUtf8Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::u16string_view kUtf16Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

TextLayout LayoutOf(LayoutGuess guess) {
  switch (guess) {
    case LayoutGuess::kXml:
      return TextLayout::kXml;
    case LayoutGuess::kNesting:
      return TextLayout::kNesting;
    case LayoutGuess::kPlain:
    case LayoutGuess::kUnknown:
      break;
  }
  return TextLayout::kPlain;
}

std::string_view OptionFor(TextLayout layout) {
  switch (layout) {
    case TextLayout::kXml:
      return "the XML layout; use -x";
    case TextLayout::kNesting:
      return "the nesting text layout; use -t";
    case TextLayout::kPlain:
      break;
  }
  return "the plain layout; use neither -t nor -x";
}

std::string Narrow(std::u16string_view units) {
  std::vector<std::uint8_t> bytes;
  AppendUtf8(bytes, units);
  return std::string(bytes.begin(), bytes.end());
}

// Whether `text` reads in `layout` without a word: at least one entry, no
// slip, no U+0000, no ID that does not come back as written.  Rewrites
// `text`.
bool ReadsCleanly(std::u16string& text, TextLayout layout, bool fromUtf8) {
  if (ScanForNul(text.data(), text.size(), layout).found) return false;
  EntryList entries;
  TextAccount account;
  if (!ParseText(entries, layout, text.data(), text.size(), nullptr, &account, fromUtf8)) return false;
  if (entries.empty() || account.total() != 0) return false;
  Warnings ids;
  CheckEntries(entries, false, ids);
  return ids.size() == 0;
}

// The reason for an XML text without the declaration the -x layout writes:
// the declaration asked for names the encoding read, and a declaration of
// another form (as XML libraries write it) is pointed to -x -e.
std::string WhyNoDeclaration(const char16_t* text, std::size_t count, bool utf8) {
  std::string reason = "no XML declaration " + Narrow(utf8 ? kUtf8Declaration : kUtf16Declaration);
  const std::u16string_view all(text, count);
  const std::size_t other = all.find(u"<?xml");
  if (other == std::u16string_view::npos) return reason;
  std::size_t end = all.find(u"?>", other);
  end = end == std::u16string_view::npos || end - other > 80 ? std::min(count, other + 40) : end + 2;
  std::size_t line = 1;
  for (std::size_t i = 0; i < other; ++i) line += text[i] == u'\n' ? 1 : 0;
  return reason + "; line " + std::to_string(line) + " holds " + PrintableText(all.substr(other, end - other)) +
         ", which is not the declaration the -x layout writes: standard XML is read with -x -e";
}

}  // namespace

int ReadLayoutText(const char* input, char16_t* text, std::size_t count, const OptionFlags& flags, bool misencoded,
                   EntryList& entries, Warnings& warnings, LayoutRead& read) {
  const TextLayout layout = ChooseLayout(flags.xml, flags.nesting);
  // The reader rewrites the code units in place: the text is looked at first.
  read.misread = misencoded;
  read.nul = false;
  if (!read.misread) {
    read.misread = WarnAboutLayout(text, count, flags, warnings);
    if (!read.misread) read.nul = WarnAboutNul(text, count, flags, warnings);
  }
  // A text that looks like another layout is kept as it is, to be read in
  // that layout too.
  const bool suspect = read.misread && !misencoded;
  TextLayout other = layout;
  std::u16string copy;
  if (suspect) {
    other = LayoutOf(GuessLayout(text, count));
    copy.assign(text, count);
  }

  ParseFailure failure;
  TextAccount account;
  const bool parsed = ParseText(entries, layout, text, count, &failure, &account, flags.utf8);
  // Certain: the first lines look like another layout, the text reads in
  // that one without a single warning, and in the chosen one it does not
  // (it fails, gives no entry, or gives slips).  No text the program
  // writes in one layout reads cleanly in another, so this refuses only a
  // wrong option.
  const bool certain =
      suspect && (!parsed || entries.empty() || account.total() != 0) && ReadsCleanly(copy, other, flags.utf8);
  if (certain && !flags.force) {
    read.refusal = "ERROR: Input text is in " + std::string(OptionFor(other)) + " (-f compiles it as asked). " +
                   std::string(input);
    return kOptionError;
  }
  if (!parsed) {
    if (failure.noDeclaration) failure.reason = WhyNoDeclaration(text, count, flags.utf8);
    ReportParseFailure(input, failure.line, failure.reason);
    return kParseFailed;
  }
  // The slips of a text read in the wrong layout would each be a mere
  // consequence of the hint; a text that only looked like another layout
  // at its start (a plain string line beginning with a brace, say) is in
  // the chosen one, and its slips are what the user needs to see.
  if (!misencoded && !certain) WarnAboutSlips(account, layout, warnings);
  // Why no entry was found, unless the hint at the encoding or the layout
  // already says it.
  if (entries.empty() && layout != TextLayout::kXml && !misencoded && !certain) {
    read.noEntry = WhyNoEntry(account, layout);
  }
  read.entryLines = std::move(account.entryLines);
  return kSuccess;
}

// ---------------------------------------------------------------------------
// The converters' way through UTF-8 text (-u) and standard XML (-e).
//
// Writing: the renderer takes the encoding the options ask for.  Reading: a
// UTF-8 file is checked and turned into code units, which the layout's own
// reader takes as it takes those of a UTF-16 file (the XML layout's reader
// knowing the declaration that names UTF-8); a standard XML file goes to
// the XML reader, in either encoding.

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

TextForm TextFormOf(const OptionFlags& flags) { return {flags.utf8, flags.standardXml && flags.xml}; }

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

int ReadTextEntries(const char* input, FileBytes& file, std::u16string& units, const OptionFlags& flags,
                    EntryList& entries, Warnings& warnings, LayoutRead& read) {
  const std::string refusal = EncodingRefusal(file.data(), file.size(), flags);
  if (!refusal.empty()) {
    ReportParseFailure(input, 0, refusal);
    return kParseFailed;
  }
  const bool misencoded = WarnAboutEncoding(file.data(), file.size(), flags, warnings);
  // Standard XML goes to the XML parser, which reads the bytes itself.
  if (flags.standardXml && flags.xml) return ParseStandardXmlText(input, file, flags, entries, warnings, misencoded);

  // Bytes to code units: UTF-16LE where they stand, UTF-8 decoded into
  // `units`; then one reading for both.
  char16_t* text = nullptr;
  std::size_t count = 0;
  if (flags.utf8) {
    if (!DecodeUtf8Text(input, file, units)) return kParseFailed;
    text = units.data();
    count = units.size();
  } else {
    text = Utf16LeInPlace(file.data(), file.size());
    count = file.size() / 2;
  }
  const int result = ReadLayoutText(input, text, count, flags, misencoded, entries, warnings, read);
  if (result != kSuccess) return result;
  if (flags.utf8) WarnAboutUnpairedSurrogates(entries, warnings);
  if (!read.misread) CheckEntries(entries, read.nul, warnings, &read.entryLines);
  return kSuccess;
}

}  // namespace strandel

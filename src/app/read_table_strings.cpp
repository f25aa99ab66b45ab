// The strings of a source or a target: a talk table decoded by the table
// decoder, or a text read by the same steps as -c (encoding checks, the
// layout's reader with every slip told, the checks on its entries).
#include <string>
#include <unordered_map>

#include "app/exchange_commands.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

class DiscardSink final : public ByteSink {
 public:
  bool Write(const std::uint8_t*, std::size_t) override { return true; }
};

// The decoder's sink that keeps each record's code units (UTF-16LE in its
// buffer) as a string with its ID, nothing around them.
class StringCollector final : public DecodeSink {
 public:
  explicit StringCollector(std::vector<TableString>& strings) : buffered_(discard_), strings_(strings) {}

  BufferedSink& out() override { return buffered_; }
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override {
    PutUtf16Le(bytes, unit);
    return 2;
  }
  std::uint8_t* WriteBefore(std::uint32_t, std::uint8_t* at) const override { return at; }
  std::uint8_t* WriteAfter(std::uint8_t* at) const override { return at; }
  bool skipsEmpty() const override { return false; }

  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { Append(begin, end); }
  void TextEnd(std::uint32_t, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    Append(begin, end);
    if (shared != kUnshared) sharedAt_.emplace(shared, strings_.size());
    strings_.push_back(TableString{id, std::move(text_)});
    text_.clear();
  }
  void TextRepeated(std::uint32_t, std::uint32_t id, std::uint32_t shared) override {
    const auto first = sharedAt_.find(shared);
    strings_.push_back(TableString{id, first == sharedAt_.end() ? std::u16string() : strings_[first->second].text});
  }

 private:
  // The units of a piece, in one step: a string grown unit by unit would be
  // reallocated a dozen times and keep up to twice its size, which over a
  // million strings was most of the time and memory of reading a table.
  void Append(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::size_t count = static_cast<std::size_t>(end - begin) / 2;
    const std::size_t had = text_.size();
    text_.resize(had + count);
    char16_t* units = text_.data() + had;
    for (std::size_t i = 0; i < count; ++i) {
      units[i] = static_cast<char16_t>(begin[2 * i] | begin[2 * i + 1] << 8);
    }
  }

  DiscardSink discard_;
  BufferedSink buffered_;
  std::vector<TableString>& strings_;
  std::u16string text_;
  std::unordered_map<std::uint32_t, std::size_t> sharedAt_;
};

bool ReadTable(const char* path, const FileBytes& file, const OptionFlags& flags, std::vector<TableString>& strings,
               Warnings& warnings) {
  TalkTableLists lists;
  const TlkResult opened = OpenTalkTable(file.data(), file.size(), lists);
  if (!opened) {
    PrintNote("cannot decode '" + std::string(path) + "': " + opened.description);
    return false;
  }
  WarnAboutTableShape(file.data(), file.size(), lists, warnings);
  strings.reserve(lists.pairCount);
  StringCollector collector(strings);
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  DecodeReport report;
  const TlkResult decoded = DecodeTalkTable(lists, collector, options, report);
  if (!decoded) {
    PrintNote("cannot decode '" + std::string(path) + "': " + decoded.description);
    return false;
  }
  return true;
}

bool ReadText(const char* path, FileBytes& file, const OptionFlags& flags, std::vector<TableString>& strings,
              Warnings& warnings) {
  const std::string refusal = EncodingRefusal(file.data(), file.size(), flags);
  if (!refusal.empty()) {
    ReportParseFailure(path, 0, refusal);
    return false;
  }
  const bool misencoded = WarnAboutEncoding(file.data(), file.size(), flags, warnings);
  EntryList entries;
  std::u16string units;
  if (flags.standardXml && flags.xml) {
    if (ParseStandardXmlText(path, file, flags, entries, warnings, misencoded) != kSuccess) return false;
  } else {
    char16_t* text = nullptr;
    std::size_t count = 0;
    if (flags.utf8) {
      if (!DecodeUtf8Text(path, file, units)) return false;
      text = units.data();
      count = units.size();
    } else {
      text = Utf16LeInPlace(file.data(), file.size());
      count = file.size() / 2;
    }
    LayoutRead read;
    const int result = ReadLayoutText(path, text, count, flags, misencoded, entries, warnings, read);
    if (result == kOptionError) {
      PrintNote(read.refusal);
      return false;
    }
    if (result != kSuccess) return false;
    if (entries.empty()) {
      PrintWarnings(warnings);  // a hint at the encoding or the layout says why
      PrintNote("cannot read '" + std::string(path) + "': no entry" +
                (read.noEntry.empty() ? std::string() : ": " + read.noEntry));
      return false;
    }
    if (flags.utf8) WarnAboutUnpairedSurrogates(entries, warnings);
    if (!read.misread) CheckEntries(entries, read.nul, warnings, &read.entryLines);
  }
  strings.reserve(entries.size());
  for (const TalkEntry& entry : entries) strings.push_back(TableString{ParseId(entry.id), std::u16string(entry.text)});
  return true;
}

}  // namespace

bool ReadTableStrings(const char* path, const OptionFlags& flags, std::vector<TableString>& strings,
                      Warnings& warnings) {
  FileBytes file;
  int error = 0;
  if (!ReadWholeFile(path, file, &error)) {
    ReportReadFailure(path, error);
    return false;
  }
  // A talk table says so in its first four bytes; anything else is a text.
  if (file.size() >= 4 && file.data()[0] == 'G' && file.data()[1] == 'F' && file.data()[2] == 'F' &&
      file.data()[3] == ' ') {
    return ReadTable(path, file, flags, strings, warnings);
  }
  return ReadText(path, file, flags, strings, warnings);
}

}  // namespace strandel

// The strings of a source or a target: a talk table decoded by the table
// decoder, or a text read by the same steps as -c (encoding checks, the
// layout's reader with every slip told, the checks on its entries).
#include <string>
#include <unordered_map>

#include "app/exchange_commands.h"
#include "app/unit_sink.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

// The decoder's sink that keeps each record's code units (UTF-16LE in its
// buffer) as a string with its ID, nothing around them.
class StringCollector final : public UnitSink {
 public:
  explicit StringCollector(std::vector<TableString>& strings) : strings_(strings) {}

  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { Append(begin, end); }
  void TextEnd(std::uint32_t, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    Append(begin, end);
    if (shared != kUnshared) sharedAt_.emplace(shared, strings_.size());
    // A copy of its own size; the buffer stays for the next record.
    strings_.push_back(TableString{id, std::u16string(text_)});
    text_.clear();
  }
  void TextRepeated(std::uint32_t, std::uint32_t id, std::uint32_t shared) override {
    const auto first = sharedAt_.find(shared);
    strings_.push_back(TableString{id, first == sharedAt_.end() ? std::u16string() : strings_[first->second].text});
  }

 private:
  void Append(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::size_t count = static_cast<std::size_t>(end - begin) / 2;
    const std::size_t start = text_.size();
    text_.resize(start + count);
    char16_t* to = text_.data() + start;
    for (std::size_t i = 0; i < count; ++i) to[i] = UnitAt(begin + 2 * i);
  }

  std::vector<TableString>& strings_;
  std::u16string text_;
  std::unordered_map<std::uint32_t, std::size_t> sharedAt_;
};

// The decoding of one table, which prints nothing: its refusal is kept in
// `refusal` (empty when it decoded), so that two tables can be decoded side
// by side and their notes printed in order afterwards.
void DecodeTable(const TalkTableLists& lists, const OptionFlags& flags, std::vector<TableString>& strings,
                 std::string& refusal) {
  strings.reserve(lists.pairCount);
  StringCollector collector(strings);
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  DecodeReport report;
  const TlkResult decoded = DecodeTalkTable(lists, collector, options, report);
  if (!decoded) refusal = decoded.description;
}

bool IsTable(const FileBytes& file) {
  // A talk table says so in its first four bytes; anything else is a text.
  return file.size() >= 4 && file.data()[0] == 'G' && file.data()[1] == 'F' && file.data()[2] == 'F' &&
         file.data()[3] == ' ';
}

// Opens a table, with the warnings about its shape.
bool OpenTable(const char* path, const FileBytes& file, TalkTableLists& lists, Warnings& warnings) {
  const TlkResult opened = OpenTalkTable(file.data(), file.size(), lists);
  if (!opened) {
    PrintNote("cannot decode '" + std::string(path) + "': " + opened.description);
    return false;
  }
  WarnAboutTableShape(file.data(), file.size(), lists, warnings);
  return true;
}

bool ReadTable(const char* path, const FileBytes& file, const OptionFlags& flags, std::vector<TableString>& strings,
               Warnings& warnings) {
  TalkTableLists lists;
  if (!OpenTable(path, file, lists, warnings)) return false;
  std::string refusal;
  DecodeTable(lists, flags, strings, refusal);
  if (!refusal.empty()) {
    PrintNote("cannot decode '" + std::string(path) + "': " + refusal);
    return false;
  }
  return true;
}

// A text, read as -c reads it (ReadTextEntries).
bool ReadText(const char* path, FileBytes& file, const OptionFlags& flags, std::vector<TableString>& strings,
              Warnings& warnings) {
  EntryList entries;
  std::u16string units;
  LayoutRead read;
  const int result = ReadTextEntries(path, file, units, flags, entries, warnings, read);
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
  strings.reserve(entries.size());
  for (const TalkEntry& entry : entries) strings.push_back(TableString{ParseId(entry.id), std::u16string(entry.text)});
  return true;
}

bool ReadFileStrings(const char* path, FileBytes& file, const OptionFlags& flags,
                     std::vector<TableString>& strings, Warnings& warnings) {
  if (IsTable(file)) return ReadTable(path, file, flags, strings, warnings);
  return ReadText(path, file, flags, strings, warnings);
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
  return ReadFileStrings(path, file, flags, strings, warnings);
}

bool ReadTwoTableStrings(const char* first, const char* second, const OptionFlags& flags,
                         std::vector<TableString>& firstStrings, std::vector<TableString>& secondStrings,
                         Warnings& warnings) {
  FileBytes a, b;
  int error = 0;
  if (!ReadWholeFile(first, a, &error)) {
    ReportReadFailure(first, error);
    return false;
  }
  if (!IsTable(a)) {
    if (!ReadFileStrings(first, a, flags, firstStrings, warnings)) return false;
    FileBytes().swap(a);
    return ReadTableStrings(second, flags, secondStrings, warnings);
  }
  if (!ReadWholeFile(second, b, &error)) {
    ReportReadFailure(second, error);
    return false;
  }
  if (!IsTable(b)) {
    if (!ReadTable(first, a, flags, firstStrings, warnings)) return false;
    FileBytes().swap(a);
    return ReadText(second, b, flags, secondStrings, warnings);
  }
  // Two tables: opened one after the other, decoded side by side.
  TalkTableLists listsA, listsB;
  if (!OpenTable(first, a, listsA, warnings) || !OpenTable(second, b, listsB, warnings)) return false;
  std::string refusalA, refusalB;
  RunSideBySide([&] { DecodeTable(listsA, flags, firstStrings, refusalA); },
                [&] { DecodeTable(listsB, flags, secondStrings, refusalB); });
  if (!refusalA.empty()) PrintNote("cannot decode '" + std::string(first) + "': " + refusalA);
  if (!refusalB.empty()) PrintNote("cannot decode '" + std::string(second) + "': " + refusalB);
  return refusalA.empty() && refusalB.empty();
}

}  // namespace strandel

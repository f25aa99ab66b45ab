// The strings of a source or a target: a talk table decoded by the table
// decoder, or a text read by the same steps as -c (encoding checks, the
// layout's reader with every slip told, the checks on its entries).
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/exchange_commands.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

// The decoder's sink of one part of the string list: keeps each record's
// code units (UTF-16LE in its buffer) as a string with its ID, nothing
// around them, one record after the other from `at` on.  A record that
// repeats a shared string this part has already seen copies it at once; one
// whose string was first decoded by an earlier part waits, with its place,
// until every part has ended (ResolveRepeats).
class StringCollector final : public UnitSink {
 public:
  struct Waiting {
    std::size_t place;  // among all the strings
    std::uint32_t id;
    std::uint32_t shared;
  };

  StringCollector(std::vector<TableString>& strings, std::size_t start, const StringFilter* filter)
      : strings_(&strings), start_(start), filter_(filter) {}

  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { AppendUnits(text_, begin, end); }
  void TextEnd(std::uint32_t, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    AppendUnits(text_, begin, end);
    const bool kept = filter_ == nullptr || filter_->Keep(id, text_);
    // A shared string is kept whatever the filter says: the further records
    // that name it copy it.
    if (shared != kUnshared) sharedAt_.emplace(shared, start_ + count_);
    // A copy of its own size; the buffer stays for the next record.
    (*strings_)[start_ + count_++] =
        kept || shared != kUnshared ? TableString{id, std::u16string(text_)} : TableString{id, {}};
    text_.clear();
  }
  void TextRepeated(std::uint32_t, std::uint32_t id, std::uint32_t shared) override {
    const std::size_t place = start_ + count_++;
    const auto first = sharedAt_.find(shared);
    if (first == sharedAt_.end()) {
      (*strings_)[place] = TableString{id, {}};
      waiting_.push_back(Waiting{place, id, shared});
      return;
    }
    Copy(place, id, (*strings_)[first->second].text, filter_, *strings_);
  }

  // The place of the first record of `shared` in this part, if it has one.
  const std::size_t* FirstOf(std::uint32_t shared) const {
    const auto first = sharedAt_.find(shared);
    return first == sharedAt_.end() ? nullptr : &first->second;
  }
  const std::vector<Waiting>& waiting() const { return waiting_; }

  // A repeated string into its place, kept if the filter keeps it.
  static void Copy(std::size_t place, std::uint32_t id, std::u16string_view text, const StringFilter* filter,
                   std::vector<TableString>& strings) {
    const bool kept = filter == nullptr || filter->Keep(id, text);
    strings[place] = TableString{id, kept ? std::u16string(text) : std::u16string()};
  }

 private:
  std::vector<TableString>* strings_;
  std::size_t start_;
  const StringFilter* filter_;
  std::size_t count_ = 0;
  std::u16string text_;
  std::unordered_map<std::uint32_t, std::size_t> sharedAt_;
  std::vector<Waiting> waiting_;
};

// Once every part has ended: each record that repeats a string an earlier
// part decoded first copies it from that part's first record.
void ResolveRepeats(const std::vector<std::unique_ptr<StringCollector>>& collectors, const StringFilter* filter,
                    std::vector<TableString>& strings) {
  for (std::size_t k = 1; k < collectors.size(); ++k) {
    for (const StringCollector::Waiting& waiting : collectors[k]->waiting()) {
      const std::size_t* first = nullptr;
      for (std::size_t j = 0; j < k && first == nullptr; ++j) first = collectors[j]->FirstOf(waiting.shared);
      StringCollector::Copy(waiting.place, waiting.id,
                            first == nullptr ? std::u16string_view() : std::u16string_view(strings[*first].text),
                            filter, strings);
    }
  }
}

// The records that give a string: all but the null ones (ID or offset
// 0xFFFFFFFF), which the decoder leaves out.
std::size_t StringRecords(const TalkTableLists& lists, std::uint32_t begin, std::uint32_t end) {
  std::size_t count = 0;
  for (std::uint32_t i = begin; i < end; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    count += ReadU32(record) != 0xFFFFFFFFu && ReadU32(record + 4) != 0xFFFFFFFFu ? 1 : 0;
  }
  return count;
}

// Whether the IDs of the records that give a string rise from record to
// record: then no ID comes twice, and a filter sees each ID once.
bool IdsRise(const TalkTableLists& lists) {
  bool any = false;
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < lists.pairCount; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    const std::uint32_t id = ReadU32(record);
    if (id == 0xFFFFFFFFu || ReadU32(record + 4) == 0xFFFFFFFFu) continue;
    if (any && id <= last) return false;
    last = id;
    any = true;
  }
  return true;
}

// Below this many records a table is decoded in one pass: a thread costs
// more than the part of such a table it would decode.
constexpr std::size_t kRecordsPerPart = 16384;
// The most threads that decode at once, all tables together.  More gain
// little (the reading of the files and the writing of the output take the
// rest of the time), and on a busy machine each part costs a little more
// than its share of one pass: its sink, its share of the kept strings.
constexpr std::size_t kMostThreads = 4;

// The parts a table of `records` is decoded in when `tables` tables are
// decoded at the same time: the threads the cores allow (kMostThreads at
// most) shared among the tables, fewer where the table is small.
std::size_t PartsFor(std::uint32_t records, std::size_t tables) {
  return ThreadsFor(records, kRecordsPerPart, ThreadsFor(kMostThreads, 1, kMostThreads) / tables);
}

bool IsTable(const std::uint8_t* data, std::size_t size) {
  // A talk table says so in its first four bytes; anything else is a text.
  return size >= 4 && data[0] == 'G' && data[1] == 'F' && data[2] == 'F' && data[3] == ' ';
}
bool IsTable(const FileBytes& file) { return IsTable(file.data(), file.size()); }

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
               Warnings& warnings, const StringFilter* filter = nullptr) {
  TalkTableLists lists;
  if (!OpenTable(path, file, lists, warnings)) return false;
  std::string refusal;
  DecodeTableStrings(lists, flags, PartsFor(lists.pairCount, 1), strings, refusal, filter);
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
                     std::vector<TableString>& strings, Warnings& warnings, const StringFilter* filter = nullptr) {
  if (IsTable(file)) return ReadTable(path, file, flags, strings, warnings, filter);
  return ReadText(path, file, flags, strings, warnings);
}

}  // namespace

// Prints nothing: the refusal is kept, so that two tables can be decoded
// side by side and their notes printed in order afterwards.
bool DecodeTableStrings(const TalkTableLists& lists, const OptionFlags& flags, std::size_t parts,
                        std::vector<TableString>& strings, std::string& refusal, const StringFilter* filter) {
  if (filter != nullptr && !IdsRise(lists)) filter = nullptr;
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  refusal.clear();
  parts = std::max<std::size_t>(1, std::min<std::size_t>(parts, lists.pairCount));
  // The decoder cuts the string list as k * n / parts: each part's strings
  // start where the records of the parts before it that give one end.
  strings.clear();
  std::vector<std::unique_ptr<StringCollector>> collectors;
  std::vector<DecodeSink*> sinks;
  std::size_t start = 0;
  std::uint32_t from = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    const auto to = static_cast<std::uint32_t>(std::uint64_t{lists.pairCount} * (k + 1) / parts);
    collectors.push_back(std::make_unique<StringCollector>(strings, start, filter));
    sinks.push_back(collectors.back().get());
    start += StringRecords(lists, from, to);
    from = to;
  }
  strings.resize(start);
  DecodeReport report;
  const TlkResult decoded = DecodeTalkTableInParts(lists, sinks, options, report);
  if (!decoded) {
    refusal = decoded.description;
    strings.clear();
    return false;
  }
  ResolveRepeats(collectors, filter, strings);
  return true;
}

// A table is mapped (MapWholeFile), not read into fresh memory: the decoder
// only reads it, and filling fresh pages cost more than the read itself.
// Its strings are copies, so the mapping goes as soon as they are decoded.
// A text is read as -c reads it, from bytes of its own (its reader works in
// them): a file that was mapped is read whole once its first bytes are
// seen (a copy of the mapping would hold the file twice while it is made),
// anything else copied from what MapWholeFile read.
bool ReadTableStrings(const char* path, const OptionFlags& flags, std::vector<TableString>& strings,
                      Warnings& warnings, const StringFilter* filter) {
  InputFile input;
  int error = 0;
  if (!MapWholeFile(path, input, &error)) {
    ReportReadFailure(path, error);
    return false;
  }
  // A file cut short while mapped reads as zeros from there on: refused as
  // a file that shrank while it was read, whatever was made of those zeros,
  // and before anything made of them is told.
  if (!IsTable(input.data(), input.size())) {
    FileBytes file;
    if (input.mapped()) {
      input.Release();
      if (!ReadWholeFile(path, file, &error)) {
        ReportReadFailure(path, error);
        return false;
      }
    } else {
      file.assign(input.data(), input.data() + input.size());
      input.Release();
    }
    return ReadText(path, file, flags, strings, warnings);
  }
  TalkTableLists lists;
  std::string refusal;
  Warnings shape;
  const TlkResult opened = OpenTalkTable(input.data(), input.size(), lists);
  if (opened) {
    WarnAboutTableShape(input.data(), input.size(), lists, shape);
    DecodeTableStrings(lists, flags, PartsFor(lists.pairCount, 1), strings, refusal, filter);
  } else {
    refusal = opened.description;
  }
  const bool damaged = input.Damaged();
  input.Release();
  if (damaged) {
    strings.clear();
    ReportReadFailure(path, EIO);
    return false;
  }
  if (!refusal.empty()) {
    // A table that cannot be opened says nothing of its shape.
    if (opened) warnings.Append(std::move(shape));
    PrintNote("cannot decode '" + std::string(path) + "': " + refusal);
    return false;
  }
  warnings.Append(std::move(shape));
  return true;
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
  RunSideBySide([&] { DecodeTableStrings(listsA, flags, PartsFor(listsA.pairCount, 2), firstStrings, refusalA); },
                [&] { DecodeTableStrings(listsB, flags, PartsFor(listsB.pairCount, 2), secondStrings, refusalB); });
  if (!refusalA.empty()) PrintNote("cannot decode '" + std::string(first) + "': " + refusalA);
  if (!refusalB.empty()) PrintNote("cannot decode '" + std::string(second) + "': " + refusalB);
  return refusalA.empty() && refusalB.empty();
}

}  // namespace strandel

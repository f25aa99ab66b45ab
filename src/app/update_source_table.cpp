// update's new source when it is a talk table: decoded in parts on threads
// of their own, each string compared as it comes with the source of the
// old entry of its ID, and kept only where it differs or the ID is new.
//
// A patch changes a few strings in a hundred.  Held whole, the new source's
// strings would double the memory of the old file's sources for nothing:
// the old source already holds every string that stayed.  So the IDs of the
// string list are matched with the old entries before decoding (JoinIds,
// the same match UpdateById makes), and each part's sink compares the
// decoded units with the old source of the record's ID in its own buffer.
// A record that repeats a shared string whose first record lies in another
// part is compared once all parts have ended, against that first record's
// text (the old source it matched, or the text kept).
#include <cerrno>
#include <memory>
#include <utility>

#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

// What is known of each new entry's text.
enum TextState : std::uint8_t { kKept, kSameAsOld, kRepeated };

struct SourceParts {
  const ExchangeFile& old;
  const IdJoin& join;
  const std::vector<std::uint32_t>& entryOf;  // by record: its new entry, kNoEntry for a null record
  std::vector<TableString>& strings;           // by new entry (their IDs set already)
  std::vector<std::uint8_t>& state;            // by new entry
};

// Whether `units` is the source of the old entry that new entry `entry`
// matched.
bool SameAsOld(const SourceParts& parts, std::uint32_t entry, std::u16string_view units) {
  const std::uint32_t place = parts.join.oldPlace[entry];
  return place != IdJoin::kNoPlace && std::u16string_view(parts.old.entries[place].source) == units;
}

class SourceSink final : public UnitSink {
 public:
  explicit SourceSink(const SourceParts& parts) : parts_(parts) {}
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { AppendUnits(text_, begin, end); }
  void TextEnd(std::uint32_t record, std::uint32_t, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    AppendUnits(text_, begin, end);
    const std::uint32_t entry = parts_.entryOf[record];
    if (SameAsOld(parts_, entry, text_)) {
      parts_.state[entry] = kSameAsOld;
    } else {
      parts_.strings[entry].text = text_;
      parts_.state[entry] = kKept;
    }
    if (shared != kUnshared) sharedEntries_.push_back({entry, shared});
    text_.clear();
  }
  void TextRepeated(std::uint32_t record, std::uint32_t, std::uint32_t shared) override {
    const std::uint32_t entry = parts_.entryOf[record];
    parts_.state[entry] = kRepeated;
    sharedEntries_.push_back({entry, shared});
  }

  // The entries of shared strings this part was given, in order.
  struct SharedEntry {
    std::uint32_t entry;
    std::uint32_t shared;
  };
  const std::vector<SharedEntry>& sharedEntries() const { return sharedEntries_; }

 private:
  const SourceParts& parts_;
  std::u16string text_;  // the string being decoded; its memory kept for the next
  std::vector<SharedEntry> sharedEntries_;
};

// The repeats of shared strings, in file order: each one's text is that of
// its string's first entry (the empty string should there be none).
void ResolveRepeats(const SourceParts& parts, const std::vector<std::unique_ptr<SourceSink>>& sinks) {
  std::vector<std::uint32_t> firstOf;  // by shared string: its first entry
  for (const auto& sink : sinks) {
    for (const SourceSink::SharedEntry& shared : sink->sharedEntries()) {
      if (shared.shared >= firstOf.size()) firstOf.resize(std::size_t{shared.shared} + 1, kNoEntry);
      std::uint32_t& first = firstOf[shared.shared];
      if (parts.state[shared.entry] != kRepeated) {
        if (first == kNoEntry) first = shared.entry;
        continue;
      }
      std::u16string_view text;
      if (first != kNoEntry) {
        text = parts.state[first] == kSameAsOld ? std::u16string_view(parts.old.entries[parts.join.oldPlace[first]].source)
                                                : std::u16string_view(parts.strings[first].text);
      }
      if (SameAsOld(parts, shared.entry, text)) {
        parts.state[shared.entry] = kSameAsOld;
      } else {
        parts.strings[shared.entry].text = std::u16string(text);
        parts.state[shared.entry] = kKept;
      }
    }
  }
}

}  // namespace

void OpenSourceTable(const char* path, OpenedSourceTable& table) {
  // Mapped, not read: the decoder reads each byte of the table once or
  // twice, and a copy would cost as much again in fresh memory.
  InputFile& file = table.file;
  if (!MapWholeFile(path, file, &table.readError)) {
    table.state = SourceTableRead::kFailed;
    return;
  }
  if (!IsTalkTable(file.data(), file.size())) {
    table.state = SourceTableRead::kNotATable;
    file.Release();
    return;
  }
  TalkTableLists& lists = table.lists;
  const TlkResult opened = OpenTalkTable(file.data(), file.size(), lists);
  if (!opened) {
    table.state = SourceTableRead::kFailed;
    if (file.Damaged()) {
      table.readError = EIO;
    } else {
      table.decodeFault = opened.description;
    }
    return;
  }
  WarnAboutTableShape(file.data(), file.size(), lists, table.warnings);

  // The new entries are the records that are not null, in order.
  table.entryOf.assign(lists.pairCount, kNoEntry);
  std::vector<std::uint32_t>& ids = table.ids;
  ids.reserve(lists.pairCount);
  for (std::uint32_t i = 0; i < lists.pairCount; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    if (ReadU32(record) == 0xFFFFFFFFu || ReadU32(record + 4) == 0xFFFFFFFFu) continue;
    table.entryOf[i] = static_cast<std::uint32_t>(ids.size());
    ids.push_back(ReadU32(record));
  }
  table.strings.assign(ids.size(), TableString{});
  for (std::size_t i = 0; i < ids.size(); ++i) table.strings[i].id = ids[i];
}

SourceTableRead DecodeSourceTableFor(const char* path, OpenedSourceTable& table, const OptionFlags& flags,
                                     const ExchangeFile& old, std::vector<TableString>& strings,
                                     std::vector<bool>& sameAsOld, Warnings& warnings) {
  if (table.state == SourceTableRead::kFailed) {
    if (table.readError != 0) {
      ReportReadFailure(path, table.readError);
    } else {
      PrintNote("cannot decode '" + std::string(path) + "': " + table.decodeFault);
    }
  }
  if (table.state != SourceTableRead::kRead) return table.state;
  warnings.Append(std::move(table.warnings));
  const InputFile& file = table.file;
  const TalkTableLists& lists = table.lists;
  const std::vector<std::uint32_t>& entryOf = table.entryOf;
  const std::vector<std::uint32_t>& ids = table.ids;
  std::vector<std::uint32_t> oldIds(old.entries.size());
  for (std::size_t i = 0; i < old.entries.size(); ++i) oldIds[i] = old.entries[i].id;
  const IdJoin join = JoinIds(oldIds, ids);
  std::vector<std::uint32_t>().swap(oldIds);

  strings = std::move(table.strings);
  std::vector<std::uint8_t> state(ids.size(), kKept);
  const SourceParts parts{old, join, entryOf, strings, state};
  std::vector<std::unique_ptr<SourceSink>> sinks;
  std::vector<DecodeSink*> pointers;
  for (std::size_t k = ThreadsFor(lists.pairCount, std::size_t{1} << 16, 8); k != 0; --k) {
    sinks.push_back(std::make_unique<SourceSink>(parts));
    pointers.push_back(sinks.back().get());
  }
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  DecodeReport report;
  const TlkResult decoded = DecodeTalkTableInParts(lists, pointers, options, report);
  // A table cut short while it was decoded showed zeros in place of its
  // lost pages: refused as a file that shrank while read is.
  if (file.Damaged()) {
    ReportReadFailure(path, EIO);
    return SourceTableRead::kFailed;
  }
  if (!decoded) {
    PrintNote("cannot decode '" + std::string(path) + "': " + decoded.description);
    return SourceTableRead::kFailed;
  }
  ResolveRepeats(parts, sinks);
  table.file.Release();
  sameAsOld.assign(ids.size(), false);
  for (std::size_t i = 0; i < ids.size(); ++i) sameAsOld[i] = state[i] == kSameAsOld;
  return SourceTableRead::kRead;
}

}  // namespace strandel

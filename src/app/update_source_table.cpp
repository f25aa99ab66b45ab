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
// text (the old source it matched, or the text kept), those comparisons in
// parts side by side too.  The join is handed on to the update, which needs
// the same.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

std::atomic<std::size_t> gRecordsPerPart{0};

// What is known of each new entry's text.
enum TextState : std::uint8_t { kKept, kSameAsOld, kRepeated };

struct SourceParts {
  const ExchangeFile& old;
  const IdJoin& join;
  const std::vector<std::uint32_t>& entryOf;  // by record: its new entry, kNoEntry for a null record
  std::vector<TableString>& strings;           // by new entry (their IDs set already)
  std::vector<std::uint8_t>& state;            // by new entry
};

// Whether two strings of code units are the same, compared as bytes: the
// comparison of char16_t strings goes unit by unit, several times slower.
bool SameUnits(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Whether the code units the decoder wrote as UTF-16LE bytes in [begin,
// end) are `text`: compared in place where the machine's own order is
// little-endian, without making a string of them.
bool SameUnits(std::u16string_view text, const std::uint8_t* begin, const std::uint8_t* end) {
  const auto bytes = static_cast<std::size_t>(end - begin);
  if (text.size() * 2 != bytes) return false;
  if constexpr (std::endian::native == std::endian::little) {
    return bytes == 0 || std::memcmp(text.data(), begin, bytes) == 0;
  }
  for (std::size_t i = 0; i < text.size(); ++i, begin += 2) {
    if (text[i] != static_cast<char16_t>(begin[0] | begin[1] << 8)) return false;
  }
  return true;
}

// The source of the old entry that new entry `entry` matched, or null.
const std::u16string* OldSourceOf(const SourceParts& parts, std::uint32_t entry) {
  const std::uint32_t place = parts.join.oldPlace[entry];
  return place == IdJoin::kNoPlace ? nullptr : &parts.old.entries[place].source;
}

// Whether `units` is the source of the old entry that new entry `entry`
// matched.
bool SameAsOld(const SourceParts& parts, std::uint32_t entry, std::u16string_view units) {
  const std::u16string* old = OldSourceOf(parts, entry);
  return old != nullptr && SameUnits(*old, units);
}

class SourceSink final : public UnitSink {
 public:
  explicit SourceSink(const SourceParts& parts) : parts_(parts) {}
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { AppendUnits(text_, begin, end); }
  void TextEnd(std::uint32_t record, std::uint32_t, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    FetchAhead(record);
    const std::uint32_t entry = parts_.entryOf[record];
    if (text_.empty()) {
      // The whole string in the buffer (as most are): compared where it
      // lies, and copied only when it differs.
      const std::u16string* old = OldSourceOf(parts_, entry);
      if (old != nullptr && SameUnits(*old, begin, end)) {
        parts_.state[entry] = kSameAsOld;
      } else {
        AppendUnits(parts_.strings[entry].text, begin, end);
        parts_.state[entry] = kKept;
      }
    } else {
      AppendUnits(text_, begin, end);
      if (SameAsOld(parts_, entry, text_)) {
        parts_.state[entry] = kSameAsOld;
      } else {
        parts_.strings[entry].text = text_;
        parts_.state[entry] = kKept;
      }
      text_.clear();
    }
    if (shared != kUnshared) sharedEntries_.push_back({entry, shared});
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
  // The old source of the record a few places on, asked of the memory
  // while this one is compared and the next ones decoded: the sources lie
  // wherever the exchange file's reader put them, and the comparisons
  // waited for each in its turn (the decoding in parts took about 8 % less
  // time with it, on a million entries).
  void FetchAhead(std::uint32_t record) const {
#if defined(__GNUC__)
    constexpr std::size_t kAhead = 4;
    const std::size_t ahead = std::size_t{record} + kAhead;
    if (ahead >= parts_.entryOf.size() || parts_.entryOf[ahead] == kNoEntry) return;
    const std::u16string* old = OldSourceOf(parts_, parts_.entryOf[ahead]);
    if (old != nullptr) __builtin_prefetch(old->data());
#else
    (void)record;
#endif
  }

  const SourceParts& parts_;
  std::u16string text_;  // the string being decoded; its memory kept for the next
  std::vector<SharedEntry> sharedEntries_;
};

// The repeats of shared strings: each one's text is that of its string's
// first entry in file order (the empty string should there be none).  The
// first entries are found in one walk over the parts' lists, in order, which
// only looks at numbers; the texts, a few hundred thousand of them in a
// large table, are then compared in parts side by side.  A first entry was
// decoded itself (never a repeat), so its text is final before the
// comparisons start, and each repeat writes only its own entry.
void ResolveRepeats(const SourceParts& parts, const std::vector<std::unique_ptr<SourceSink>>& sinks) {
  struct Repeat {
    std::uint32_t entry;
    std::uint32_t first;  // kNoEntry when its string has none before it
  };
  std::vector<Repeat> repeats;
  std::vector<std::uint32_t> firstOf;  // by shared string: its first entry
  for (const auto& sink : sinks) {
    for (const SourceSink::SharedEntry& shared : sink->sharedEntries()) {
      if (shared.shared >= firstOf.size()) firstOf.resize(std::size_t{shared.shared} + 1, kNoEntry);
      std::uint32_t& first = firstOf[shared.shared];
      if (parts.state[shared.entry] != kRepeated) {
        if (first == kNoEntry) first = shared.entry;
        continue;
      }
      repeats.push_back({shared.entry, first});
    }
  }
  const auto resolve = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Repeat& repeat = repeats[i];
      std::u16string_view text;
      if (repeat.first != kNoEntry) {
        text = parts.state[repeat.first] == kSameAsOld ? std::u16string_view(*OldSourceOf(parts, repeat.first))
                                                       : std::u16string_view(parts.strings[repeat.first].text);
      }
      if (SameAsOld(parts, repeat.entry, text)) {
        parts.state[repeat.entry] = kSameAsOld;
      } else {
        parts.strings[repeat.entry].text = std::u16string(text);
        parts.state[repeat.entry] = kKept;
      }
    }
  };
  const std::size_t count = repeats.size();
  const std::size_t perPart = gRecordsPerPart.load();
  const std::size_t threads = perPart != 0 ? std::max<std::size_t>(1, std::min<std::size_t>(count / perPart, 64))
                                           : ThreadsFor(count, std::size_t{1} << 14, 8);
  if (threads == 1) {
    resolve(0, count);
    return;
  }
  RunInParts(threads, [&](std::size_t k) { resolve(count * k / threads, count * (k + 1) / threads); });
}

}  // namespace

void SetSourceTableParts(std::size_t recordsPerPart) { gRecordsPerPart = recordsPerPart; }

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
                                     std::vector<bool>& sameAsOld, IdJoin& join, Warnings& warnings) {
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
  // The old IDs, one from each entry's quarter kilobyte: side by side.
  std::vector<std::uint32_t> oldIds(old.entries.size());
  RunInHalves(oldIds.size(), std::size_t{1} << 16, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) oldIds[i] = old.entries[i].id;
  });
  join = JoinIds(oldIds, ids);
  std::vector<std::uint32_t>().swap(oldIds);

  strings = std::move(table.strings);
  std::vector<std::uint8_t> state(ids.size(), kKept);
  const SourceParts parts{old, join, entryOf, strings, state};
  std::vector<std::unique_ptr<SourceSink>> sinks;
  std::vector<DecodeSink*> pointers;
  const std::size_t perPart = gRecordsPerPart.load();
  const std::size_t threads = perPart != 0 ? std::max<std::size_t>(1, std::min<std::size_t>(lists.pairCount / perPart, 64))
                                           : ThreadsFor(lists.pairCount, std::size_t{1} << 16, 8);
  for (std::size_t k = threads; k != 0; --k) {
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

// export of talk tables range by range: the source (and its translation)
// decoded a few thousand records at a time on several threads, each range
// joined by ID and formatted as soon as it is decoded, the formatted ranges
// written in order while the next ones decode.
//
// An export of two long tables need not hold either table's strings whole:
// only the file bytes, the ranges in hand and their formatted text.  A
// range of the source is records [k * R, (k + 1) * R); the records of the
// target that can hold its IDs are a range too when both tables list their
// IDs rising (as tables do), found from the IDs alone before any string is
// decoded: from the first target record whose ID is at least the range's
// first ID to the first one at least the next range's first ID.  The
// target's IDs that the source lacks are found the same way, from the IDs,
// and named before anything is formatted, as the join of whole tables
// names them.  Every record of both tables is decoded by some range, so
// the walk limit sees every walk.
//
// Whatever this path does not take (a text as an input, IDs that do not
// rise, --split, a table that does not open or decode) is left to the
// whole-file export, which then gives its own messages: nothing here is
// printed, and a staged output it began is discarded.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

constexpr std::uint32_t kNull = 0xFFFFFFFFu;
// Records of the source per range: a range's strings and its formatted text
// (about a megabyte) stay in the processor's caches' reach, and handing a
// range over costs nothing beside decoding and formatting it.
constexpr std::size_t kRecordsPerRange = 2048;
// The threads that decode and format; the writing thread puts the ranges
// out.  As many as the decoder of whole tables takes.
constexpr std::size_t kMostThreads = 4;

std::atomic<std::size_t> gThreads{0};
std::atomic<std::size_t> gRecordsPerRange{0};

bool IsNull(const std::uint8_t* record) { return ReadU32(record) == kNull || ReadU32(record + 4) == kNull; }

// One talk table, mapped (or read whole where it cannot be) and opened.
// The export only reads a table's bytes, so a mapping spares their copy and
// the first touch of as much fresh memory; the lists, the prepared decoder
// and every range's strings point into them, so the file stays mapped until
// the export is written.
struct Table {
  InputFile bytes;
  TalkTableLists lists;
  TableInRanges ranges;

  std::uint32_t records() const { return lists.pairCount; }
  const std::uint8_t* record(std::uint32_t i) const { return lists.pairs + 8 * std::size_t{i}; }

  // Whether the IDs of the records that give a string rise strictly.
  bool IdsRise() const {
    bool any = false;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < records(); ++i) {
      if (IsNull(record(i))) continue;
      const std::uint32_t id = ReadU32(record(i));
      if (any && id <= last) return false;
      last = id;
      any = true;
    }
    return true;
  }
};

bool LooksLikeTable(const char* path) {
  const PathInfo info = InspectPath(path, 4);
  return info.regular && info.head.size() == 4 && info.head[0] == 'G' && info.head[1] == 'F' &&
         info.head[2] == 'F' && info.head[3] == ' ';
}

// Reads and opens a table, with the warnings about its shape; false
// (nothing printed) when it cannot be read or opened, or its IDs do not rise.
bool LoadTable(const char* path, const OptionFlags& flags, Table& table, Warnings& warnings) {
  int error = 0;
  if (!MapWholeFile(path, table.bytes, &error)) return false;
  if (!OpenTalkTable(table.bytes.data(), table.bytes.size(), table.lists)) return false;
  WarnAboutTableShape(table.bytes.data(), table.bytes.size(), table.lists, warnings);
  if (!table.IdsRise()) return false;
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  return static_cast<bool>(table.ranges.Prepare(table.lists, options));
}

// The decoder's sink of one range: every string's code units one after the
// other in one buffer, kept from range to range (no memory of its own per
// string, and none freshly touched after the first ranges), and each
// string's place in it.  A record that repeats a shared string of the
// range takes the place of its first record.
class RangeStrings final : public UnitSink {
 public:
  struct String {
    std::uint32_t id;
    std::size_t at;
    std::size_t size;
  };

  void Clear() {
    units_.clear();
    strings_.clear();
    for (const std::uint32_t s : touched_) firstOf_[s] = 0;
    touched_.clear();
    start_ = 0;
    lost_ = false;
  }
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { Append(begin, end); }
  void TextEnd(std::uint32_t, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    Append(begin, end);
    if (shared != kUnshared) {
      if (firstOf_.size() <= shared) firstOf_.resize(std::size_t{shared} + 1, 0);
      if (firstOf_[shared] == 0) touched_.push_back(shared);
      firstOf_[shared] = strings_.size() + 1;
    }
    strings_.push_back(String{id, start_, units_.size() - start_});
    start_ = units_.size();
  }
  void TextRepeated(std::uint32_t, std::uint32_t id, std::uint32_t shared) override {
    // The decoder copies a shared string only after its first record in the
    // same range.
    if (shared >= firstOf_.size() || firstOf_[shared] == 0) {
      lost_ = true;
      strings_.push_back(String{id, start_, 0});
      return;
    }
    const String& first = strings_[firstOf_[shared] - 1];
    strings_.push_back(String{id, first.at, first.size});
  }

  const std::vector<String>& strings() const { return strings_; }
  std::u16string_view Text(const String& string) const {
    return std::u16string_view(units_).substr(string.at, string.size);
  }
  // A repeat came without its first record (never, from the range decoder).
  bool lost() const { return lost_; }

 private:
  // The UTF-16LE bytes are the code units as they stand in memory on a
  // little-endian machine.
  void Append(const std::uint8_t* begin, const std::uint8_t* end) {
    if constexpr (std::endian::native == std::endian::little) {
      const std::size_t had = units_.size();
      const auto count = static_cast<std::size_t>(end - begin) / 2;
      units_.resize(had + count);
      std::memcpy(units_.data() + had, begin, 2 * count);
    } else {
      AppendUnits(units_, begin, end);
    }
  }

  std::u16string units_;
  std::vector<String> strings_;
  std::size_t start_ = 0;
  std::vector<std::size_t> firstOf_;  // by shared string: its first string in the range, plus one; 0 none
  std::vector<std::uint32_t> touched_;
  bool lost_ = false;
};

// What one thread holds: a sink and a range decoder for each table.
struct Worker {
  RangeStrings source, target;
  std::unique_ptr<RangeDecoder> sourceDecoder, targetDecoder;
};

class RangeEntries final : public EntryBlocks {
 public:
  RangeEntries(const Table& source, const Table* target, const CommandOptions& options, std::size_t perRange)
      : source_(source), target_(target), options_(options), perRange_(perRange) {
    const std::uint64_t records = source.records();
    blocks_ = static_cast<std::size_t>(std::max<std::uint64_t>(1, (records + perRange - 1) / perRange));
    translated_.assign(blocks_, 0);
    if (target != nullptr) FindTargetRanges();
  }

  std::size_t blocks() const override { return blocks_; }
  void Start(std::size_t workers) override {
    workers_.clear();
    for (std::size_t i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>());
  }

  void Fill(std::size_t block, std::size_t worker, std::vector<EntryView>& views) override {
    if (failed_.load()) return;
    Worker& me = *workers_[worker];
    // Each thread builds its own decoders' tables, at its first range.
    if (me.sourceDecoder == nullptr) {
      me.sourceDecoder = std::make_unique<RangeDecoder>(source_.ranges, me.source);
      if (target_ != nullptr) me.targetDecoder = std::make_unique<RangeDecoder>(target_->ranges, me.target);
    }
    const std::uint64_t from = std::uint64_t{block} * perRange_;
    const std::uint64_t to = std::min<std::uint64_t>(from + perRange_, source_.records());
    me.source.Clear();
    if (from < to && !me.sourceDecoder->Decode(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to))) {
      failed_ = true;
      return;
    }
    if (target_ != nullptr) {
      me.target.Clear();
      if (targetFrom_[block] < targetFrom_[block + 1] &&
          !me.targetDecoder->Decode(targetFrom_[block], targetFrom_[block + 1])) {
        failed_ = true;
        return;
      }
    }
    if (me.source.lost() || me.target.lost()) {
      failed_ = true;
      return;
    }
    // The join: both lists rise, so one walk over the two.
    const std::vector<RangeStrings::String>& targets = me.target.strings();
    std::size_t t = 0, translated = 0;
    for (const RangeStrings::String& string : me.source.strings()) {
      EntryView view;
      view.id = string.id;
      view.source = me.source.Text(string);
      if (target_ != nullptr) {
        while (t < targets.size() && targets[t].id < string.id) ++t;
        if (t < targets.size() && targets[t].id == string.id) {
          view.translated = true;
          view.target = me.target.Text(targets[t]);
        }
      }
      if (options_.skipEmpty && view.source.empty()) continue;
      if (options_.skipTranslated && view.translated) continue;
      if (options_.skipUntranslated && !view.translated) continue;
      translated += view.translated ? 1 : 0;
      views.push_back(view);
    }
    translated_[block] = translated;
  }

  bool failed() const { return failed_.load(); }
  std::size_t translated() const {
    std::size_t sum = 0;
    for (const std::size_t count : translated_) sum += count;
    return sum;
  }

  // The target's IDs the source lacks, in the target's order.
  void WarnTargetOnly(Warnings& warnings) const {
    std::uint32_t s = 0;
    for (std::uint32_t t = 0; t < target_->records(); ++t) {
      if (IsNull(target_->record(t))) continue;
      const std::uint32_t id = ReadU32(target_->record(t));
      while (s < source_.records() && (IsNull(source_.record(s)) || ReadU32(source_.record(s)) < id)) ++s;
      if (s == source_.records() || ReadU32(source_.record(s)) != id) WarnTargetIdNotInSource(id, warnings);
    }
  }

 private:
  // targetFrom_[k]: the first target record whose ID is at least that of
  // the first source record from range k on that gives a string (the end
  // of the target if none); range k decodes [targetFrom_[k],
  // targetFrom_[k + 1]), the first from record 0 and the last to the end.
  void FindTargetRanges() {
    std::vector<std::uint32_t> firstId(blocks_ + 1, kNull);
    std::vector<bool> hasFirst(blocks_ + 1, false);
    bool seen = false;
    std::uint32_t next = 0;
    for (std::uint32_t i = source_.records(); i-- > 0;) {
      if (!IsNull(source_.record(i))) {
        next = ReadU32(source_.record(i));
        seen = true;
      }
      if (i % perRange_ == 0) {
        firstId[i / perRange_] = next;
        hasFirst[i / perRange_] = seen;
      }
    }
    targetFrom_.assign(blocks_ + 1, target_->records());
    targetFrom_[0] = 0;
    std::uint32_t t = 0;
    for (std::size_t k = 1; k < blocks_; ++k) {
      if (!hasFirst[k]) {
        t = target_->records();
      } else {
        while (t < target_->records() && (IsNull(target_->record(t)) || ReadU32(target_->record(t)) < firstId[k])) {
          ++t;
        }
      }
      targetFrom_[k] = t;
    }
  }

  const Table& source_;
  const Table* target_;
  const CommandOptions& options_;
  std::size_t perRange_;
  std::size_t blocks_ = 0;
  std::vector<std::uint32_t> targetFrom_;
  std::vector<std::size_t> translated_;  // by range
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<bool> failed_{false};
};

}  // namespace

void SetRangeExport(std::size_t threads, std::size_t recordsPerRange) {
  gThreads = threads;
  gRecordsPerRange = recordsPerRange;
}

RangeExport ExportInRanges(const char* source, const char* target, ExchangeFormat format,
                           const CommandOptions& options, OutputFile& out, Warnings& warnings,
                           ExportCounts& counts) {
  if (options.splitRows != 0) return RangeExport::kNotTaken;
  if (!LooksLikeTable(source) || (target != nullptr && !LooksLikeTable(target))) return RangeExport::kNotTaken;
  // The two tables read and prepared side by side, their warnings in the
  // order of the inputs.
  Warnings found, foundInTarget;
  Table sourceTable, targetTable;
  bool loaded = true, targetLoaded = true;
  if (target == nullptr) {
    loaded = LoadTable(source, options.flags, sourceTable, found);
  } else {
    RunSideBySide([&] { loaded = LoadTable(source, options.flags, sourceTable, found); },
                  [&] { targetLoaded = LoadTable(target, options.flags, targetTable, foundInTarget); });
  }
  if (!loaded || !targetLoaded) return RangeExport::kNotTaken;
  found.Append(std::move(foundInTarget));

  const std::size_t perRange = gRecordsPerRange.load() != 0 ? gRecordsPerRange.load() : kRecordsPerRange;
  RangeEntries entries(sourceTable, target != nullptr ? &targetTable : nullptr, options, perRange);
  if (target != nullptr) entries.WarnTargetOnly(found);
  ExchangeFile head;
  head.sourceLanguage = options.sourceLanguage;
  head.targetLanguage = options.targetLanguage;
  head.hasTargets = target != nullptr;
  const std::size_t threads =
      gThreads.load() != 0 ? gThreads.load() : ThreadsFor(entries.blocks(), 2, kMostThreads);
  if (!out.Open(options.paths.back())) return RangeExport::kNotTaken;
  counts.writeFailed = !WriteExchangeBlocks(format, head, entries, threads, out, found, counts.entries);
  if (entries.failed()) return RangeExport::kNotTaken;
  // A table cut short while it was mapped read as zeros past its new end:
  // what was formatted from them is dropped, and the whole-file export
  // reads the table again as it now stands.
  if (sourceTable.bytes.Damaged() || targetTable.bytes.Damaged()) return RangeExport::kNotTaken;
  counts.translated = entries.translated();
  warnings.Append(std::move(found));
  return RangeExport::kWritten;
}

}  // namespace strandel

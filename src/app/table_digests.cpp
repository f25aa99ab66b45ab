// Two talk tables compared without holding their texts: each record known
// by a keyed 128-bit digest of its string (SipHash-2-4-128 under a key
// drawn at random for the run, so that no crafted pair of tables can hide
// a change behind a collision), and only the strings of the changes
// decoded again.
//
// Decoded whole, two tables of a million strings take four times their
// files in memory; `diff` needs the texts of the few strings that changed
// only.  So each table is decoded once into (ID, digest, length) per
// record, the two lists are compared by those (DiffByDigest), and each
// table is decoded a second time keeping only the strings a change names.
// The first pass runs for the two tables side by side.  Memory is the two
// files, 32 bytes a record (the ID, length and 128-bit digest in 24 of
// them), and the changed strings.
#include <chrono>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "app/compare_commands.h"
#include "app/unit_sink.h"
#include "io/io.h"

namespace strandel {

namespace {

// Pass one: the digest of every record's string.
class DigestSink final : public UnitSink {
 public:
  DigestSink(DigestedTable& table, const DigestKey& key) : table_(table), digester_(key) {}
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { Add(begin, end); }
  void TextEnd(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    Add(begin, end);
    if (shared != kUnshared) {
      // Shared strings are numbered from 0 as they first come.
      if (shared >= sharedAt_.size()) sharedAt_.resize(std::size_t{shared} + 1, kNoEntry);
      if (sharedAt_[shared] == kNoEntry) sharedAt_[shared] = table_.entries.size();
    }
    Push(record, id, shared, digester_.Finish(), units_);
    digester_.Reset();
    units_ = 0;
  }
  void TextRepeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared) override {
    if (shared >= sharedAt_.size() || sharedAt_[shared] == kNoEntry) {
      Push(record, id, shared, digester_.Finish(), 0);  // nothing added since the last Reset: the empty string
      return;
    }
    const IdDigest& of = table_.entries[sharedAt_[shared]];
    Push(record, id, shared, of.digest, of.units);
  }

 private:
  void Add(const std::uint8_t* begin, const std::uint8_t* end) {
    // The sink wrote each unit as its two UTF-16LE bytes: those bytes are
    // the message digested.
    const std::size_t units = static_cast<std::size_t>(end - begin) / 2;
    digester_.Add(begin, 2 * units);
    units_ += static_cast<std::uint32_t>(units);
  }
  void Push(std::uint32_t record, std::uint32_t id, std::uint32_t shared, const TextDigest& digest,
            std::uint32_t units) {
    table_.entries.push_back({id, units, digest});
    table_.records.push_back(record);
    table_.shared.push_back(shared);
  }

  DigestedTable& table_;
  TextDigester digester_;  // the string being decoded
  std::uint32_t units_ = 0;
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  std::vector<std::size_t> sharedAt_;  // the first entry of each shared string, by its number
};

// Pass two: the strings of the records asked for, by record.
class TextSink final : public UnitSink {
 public:
  TextSink(const std::vector<bool>& records, const std::unordered_set<std::uint32_t>& shared,
           std::unordered_map<std::uint32_t, std::u16string>& texts)
      : records_(records), shared_(shared), texts_(texts) {}
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { Add(begin, end); }
  void TextEnd(std::uint32_t record, std::uint32_t, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    Add(begin, end);
    if (Wanted(record)) texts_[record] = text_;
    if (shared != kUnshared && shared_.count(shared) != 0) sharedText_[shared] = text_;
    text_.clear();
  }
  void TextRepeated(std::uint32_t record, std::uint32_t, std::uint32_t shared) override {
    if (!Wanted(record)) return;
    const auto first = sharedText_.find(shared);
    texts_[record] = first == sharedText_.end() ? std::u16string() : first->second;
  }

 private:
  bool Wanted(std::uint32_t record) const { return record < records_.size() && records_[record]; }
  void Add(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::size_t had = text_.size();
    text_.resize(had + static_cast<std::size_t>(end - begin) / 2);
    for (std::size_t i = had; i < text_.size(); ++i, begin += 2) text_[i] = UnitAt(begin);
  }

  const std::vector<bool>& records_;  // by record
  const std::unordered_set<std::uint32_t>& shared_;
  std::unordered_map<std::uint32_t, std::u16string>& texts_;
  std::unordered_map<std::uint32_t, std::u16string> sharedText_;
  std::u16string text_;  // the string being decoded
};

DecodeOptions OptionsOf(const OptionFlags& flags) {
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  return options;
}

}  // namespace

bool IsTalkTable(const FileBytes& file) {
  return file.size() >= 4 && file[0] == 'G' && file[1] == 'F' && file[2] == 'F' && file[3] == ' ';
}

DigestKey DrawDigestKey() {
  // The key must be one no one can guess (see compare.h): the system's
  // source of randomness.  Should it fail (it throws then), the time and
  // the addresses of this run still make a key its maker cannot know in
  // advance, a weaker but still unaimed one.
  DigestKey key;
  try {
    std::random_device device;
    auto draw64 = [&] { return std::uint64_t{device()} << 32 ^ std::uint64_t{device()}; };
    key.k0 = draw64();
    key.k1 = draw64();
  } catch (...) {
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    key.k0 = now ^ reinterpret_cast<std::uintptr_t>(&key);
    key.k1 = ~now * 0x9E3779B97F4A7C15u ^ reinterpret_cast<std::uintptr_t>(&DrawDigestKey);
  }
  return key;
}

bool DigestTables(DigestedTable& a, DigestedTable& b, const DigestKey& key, const OptionFlags& flags,
                  Warnings& warnings) {
  for (DigestedTable* table : {&a, &b}) {
    const TlkResult opened = OpenTalkTable(table->file.data(), table->file.size(), table->lists);
    if (!opened) {
      PrintNote("cannot decode '" + table->path + "': " + opened.description);
      return false;
    }
    WarnAboutTableShape(table->file.data(), table->file.size(), table->lists, warnings);
    table->entries.reserve(table->lists.pairCount);
    table->records.reserve(table->lists.pairCount);
    table->shared.reserve(table->lists.pairCount);
  }
  TlkResult resultA, resultB;
  RunSideBySide(
      [&] {
        DigestSink sink(a, key);
        DecodeReport report;
        resultA = DecodeTalkTable(a.lists, sink, OptionsOf(flags), report);
      },
      [&] {
        DigestSink sink(b, key);
        DecodeReport report;
        resultB = DecodeTalkTable(b.lists, sink, OptionsOf(flags), report);
      });
  if (!resultA) PrintNote("cannot decode '" + a.path + "': " + resultA.description);
  if (!resultB) PrintNote("cannot decode '" + b.path + "': " + resultB.description);
  return resultA && resultB;
}

void DecodeTextsOf(DigestedTable& a, const std::vector<std::size_t>& placesA, DigestedTable& b,
                   const std::vector<std::size_t>& placesB, const OptionFlags& flags) {
  auto ask = [](const DigestedTable& table, const std::vector<std::size_t>& places, std::vector<bool>& records,
                std::unordered_set<std::uint32_t>& shared) {
    records.assign(table.lists.pairCount, false);
    for (const std::size_t place : places) {
      records[table.records[place]] = true;
      if (table.shared[place] != DecodeSink::kUnshared) shared.insert(table.shared[place]);
    }
  };
  std::vector<bool> recordsA, recordsB;
  std::unordered_set<std::uint32_t> sharedA, sharedB;
  ask(a, placesA, recordsA, sharedA);
  ask(b, placesB, recordsB, sharedB);
  // The tables decoded the first time; the walk limit passed then.  One
  // after the other: side by side, two decoders' tables beside the strings
  // kept were the peak of the whole run.
  for (auto* side : {&a, &b}) {
    const bool first = side == &a;
    const std::vector<bool>& records = first ? recordsA : recordsB;
    if ((first ? placesA : placesB).empty()) continue;
    TextSink sink(records, first ? sharedA : sharedB, side->texts);
    DecodeReport report;
    DecodeTalkTable(side->lists, sink, OptionsOf(flags), report);
  }
}

std::u16string_view TextAt(const DigestedTable& table, std::size_t place) {
  const auto found = table.texts.find(table.records[place]);
  return found == table.texts.end() ? std::u16string_view() : std::u16string_view(found->second);
}

}  // namespace strandel

// Two talk tables compared without holding their texts: each record known
// by a keyed 128-bit digest of its string (SipHash-2-4-128 under a key
// drawn at random for the run, so that no crafted pair of tables can hide
// a change behind a collision), and only the strings of the changes
// decoded again.  The decoder writes each unit straight into the form the
// digest takes (UTF-8 of the unit alone, a prefix code: one byte for most
// units of a Latin text where UTF-16LE takes two).
//
// Decoded whole, two tables of a million strings take four times their
// files in memory; `diff` needs the texts of the few strings that changed
// only.  So each table is decoded once into (ID, digest, length) per
// record, the two lists are compared by those (DiffByDigest), and the
// records a change names are decoded a second time, they alone.  Both
// passes cut each table's string list into parts decoded on threads of
// their own (records are independent once the tree is read), the two
// tables side by side.  The files are mapped, not read (MapWholeFile).
// Memory is the two files, 24 bytes a record (the ID, length and 128-bit
// digest; 4 more in a table with null records, for the record of each
// entry), 12 more for a record of a shared string, and the changed strings,
// each at a place laid out from its length before the second pass.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <unordered_map>

#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

// Pass one: the digest of every record's string, into the table's list at
// the record's place (each part of the string list writes its own records).
// The list is made without a value: the records a part gives an entry are
// noted as runs of consecutive records (one run a part, in a table without
// null records), and only those entries are read.  A record of a shared
// string goes to the part's own list of them as well, in the order of the
// records; one that repeats its string is only marked there, as its first
// record may lie in another part, and ResolveRepeated fills it in once all
// parts have ended.  The decoder writes no bytes of a repeat for this sink,
// and keeps none of a shared string for it.
class DigestSink final : public UnitSink {
 public:
  DigestSink(DigestedTable& table, const DigestKey& key) : table_(table), digester_(key) {}
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { Add(begin, end); }
  void TextEnd(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    Add(begin, end);
    table_.entries[record] = {id, bytes_, digester_.Finish()};
    Met(record);
    if (shared != kUnshared) sharedRecords.push_back({record, shared, false});
    digester_.Reset();
    bytes_ = 0;
  }
  void TextRepeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared) override {
    table_.entries[record].id = id;
    Met(record);
    sharedRecords.push_back({record, shared, true});
  }
  bool takesRepeatedBytes() const override { return false; }
  // The message digested is each code unit in the UTF-8 form of its value
  // alone (one byte below U+0080, two below U+0800, three above; a
  // surrogate on its own like any other unit): a prefix code, so two texts
  // give one message only when they are the same text, and a Latin text
  // costs the digest and the decoder half the bytes of UTF-16LE.  The length
  // of an entry is the bytes of that form: the same for the same text, and
  // room enough for its units in the second pass.
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override {
    if (unit < 0x80) {
      bytes[0] = static_cast<std::uint8_t>(unit);
      return 1;
    }
    if (unit < 0x800) {
      bytes[0] = static_cast<std::uint8_t>(0xC0 | unit >> 6);
      bytes[1] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
      return 2;
    }
    bytes[0] = static_cast<std::uint8_t>(0xE0 | unit >> 12);
    bytes[1] = static_cast<std::uint8_t>(0x80 | (unit >> 6 & 0x3F));
    bytes[2] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    return 3;
  }

  struct SharedRecord {
    std::uint32_t record;
    std::uint32_t shared;  // the number of its string
    bool repeated;         // whether it repeats the string of an earlier record (its digest not made)
  };
  std::vector<SharedRecord> sharedRecords;  // this part's records of shared strings, in order
  // The records this part gave an entry, as runs of consecutive records in
  // order, and their count.
  struct Run {
    std::uint32_t first;
    std::uint32_t count;
  };
  std::vector<Run> runs;
  std::size_t decoded = 0;

 private:
  void Add(const std::uint8_t* begin, const std::uint8_t* end) {
    const auto size = static_cast<std::size_t>(end - begin);
    digester_.Add(begin, size);
    bytes_ += static_cast<std::uint32_t>(size);
  }
  void Met(std::uint32_t record) {
    if (!runs.empty() && runs.back().first + runs.back().count == record) {
      ++runs.back().count;
    } else {
      runs.push_back({record, 1});
    }
    ++decoded;
  }

  DigestedTable& table_;
  TextDigester digester_;  // the string being decoded
  std::uint32_t bytes_ = 0;  // its length: the bytes of its form, at least one a unit
};

// After pass one: the list closed up to the records decoded, in order, with
// `records` then giving each entry's place in the string list (left empty
// when every record was decoded: each entry is then in its place already),
// and each repeat of a shared string given the digest and length of its
// first record (that of the empty string should there be none).  The
// parts' runs of records decoded say which entries hold one; the parts'
// lists of shared records are read alongside.
void ResolveRepeated(DigestedTable& table, const DigestKey& key, const std::vector<std::unique_ptr<DigestSink>>& sinks) {
  // The length and digest of each shared string's first record, by the
  // string's number, in a list of their own: a repeat then reads a small
  // list rather than the entry of a record anywhere in the table.
  LargeVector<IdDigest> firsts;
  std::vector<bool> known;
  const TextDigest empty = TextDigester(key).Finish();
  // `record`, a record of a shared string whose entry is `entry`, becomes its
  // string's first record or is given that record's length and digest.
  auto resolve = [&](const DigestSink::SharedRecord& record, IdDigest& entry) {
    if (record.shared >= known.size()) {
      known.resize(std::size_t{record.shared} + 1, false);
      firsts.resize(known.size());
    }
    if (!record.repeated) {
      if (!known[record.shared]) firsts[record.shared] = entry;
      known[record.shared] = true;
      return;
    }
    entry.length = known[record.shared] ? firsts[record.shared].length : 0;
    entry.digest = known[record.shared] ? firsts[record.shared].digest : empty;
  };
  std::size_t decoded = 0;
  for (const auto& sink : sinks) decoded += sink->decoded;
  table.records.clear();
  if (decoded == table.entries.size()) {
    for (const auto& sink : sinks) {
      for (const DigestSink::SharedRecord& record : sink->sharedRecords) resolve(record, table.entries[record.record]);
    }
    return;
  }
  table.records.resize(decoded);
  std::size_t kept = 0;
  for (const auto& sink : sinks) {
    std::size_t next = 0;  // the part's next record of a shared string
    for (const DigestSink::Run& run : sink->runs) {
      for (std::uint32_t record = run.first; record != run.first + run.count; ++record) {
        const bool isShared = next < sink->sharedRecords.size() && sink->sharedRecords[next].record == record;
        IdDigest entry = table.entries[record];
        if (isShared) resolve(sink->sharedRecords[next++], entry);
        table.entries[kept] = entry;
        table.records[kept] = record;
        ++kept;
      }
    }
  }
  table.entries = table.entries.first(kept);
}

// The record of the entry at `place`.
std::uint32_t RecordAt(const DigestedTable& table, std::size_t place) {
  return table.records.empty() ? static_cast<std::uint32_t>(place) : table.records[place];
}

// The place among those asked for of each record asked for, in memory that
// grows with the places rather than the table: a bit a record, the count of
// bits before each word of them, and the place by the record's rank among
// those asked for.
class PlacesOfRecords {
 public:
  PlacesOfRecords(const DigestedTable& table, const std::vector<std::size_t>& places)
      : bits_((std::size_t{table.lists.pairCount} + 63) / 64, 0), before_(bits_.size(), 0), place_(places.size(), 0) {
    for (const std::size_t place : places) {
      const std::uint32_t record = RecordAt(table, place);
      bits_[record / 64] |= std::uint64_t{1} << (record % 64);
    }
    std::uint32_t count = 0;
    for (std::size_t w = 0; w < bits_.size(); ++w) {
      before_[w] = count;
      count += static_cast<std::uint32_t>(std::popcount(bits_[w]));
    }
    for (std::size_t k = 0; k < places.size(); ++k) place_[Rank(RecordAt(table, places[k]))] = static_cast<std::uint32_t>(k);
  }
  // The place `record` was asked for at (it must have been).
  std::uint32_t operator[](std::uint32_t record) const { return place_[Rank(record)]; }

 private:
  std::uint32_t Rank(std::uint32_t record) const {
    const std::uint64_t below = (std::uint64_t{1} << (record % 64)) - 1;
    return before_[record / 64] + static_cast<std::uint32_t>(std::popcount(bits_[record / 64] & below));
  }
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> before_;
  std::vector<std::uint32_t> place_;
};

// Pass two: the strings of the records asked for, each part of the string
// list on a thread of its own, all into one buffer of units.  Pass one gave
// the length of every string (the bytes of its digest's form, no fewer than
// its units), so each has its place in the buffer before it is decoded: the
// strings in the order they were asked for, one after the other, each
// taking what it needs of its place.  A record that repeats a shared string is resolved once all parts
// have ended, as its first record may lie in another part.  A string is
// never written past its place, should the file have changed in between.
class TextSink final : public UnitSink {
 public:
  // `slot`: by record, its place among those asked for; `start`: where the
  // string of each place begins in `units` (and, one further, the end).
  TextSink(const PlacesOfRecords& slot, const std::vector<std::size_t>& start, char16_t* units,
           std::vector<std::uint32_t>& lengths)
      : slot_(slot), start_(start), units_(units), lengths_(lengths) {}
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { AppendUnits(pending_, begin, end); }
  void TextEnd(std::uint32_t record, std::uint32_t, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override {
    const std::uint32_t at = slot_[record];
    char16_t* const to = units_ + start_[at];
    const std::size_t room = start_[at + 1] - start_[at];
    std::size_t length = std::min(pending_.size(), room);
    std::copy_n(pending_.begin(), length, to);
    const std::size_t units = std::min(static_cast<std::size_t>(end - begin) / 2, room - length);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to + length, begin, 2 * units);  // UTF-16LE bytes are the units as they stand in memory
    } else {
      for (std::size_t i = 0; i < units; ++i) to[length + i] = UnitAt(begin + 2 * i);
    }
    length += units;
    lengths_[at] = static_cast<std::uint32_t>(length);
    pending_.clear();
    if (shared != kUnshared) firstOf.emplace(shared, at);
  }
  void TextRepeated(std::uint32_t record, std::uint32_t, std::uint32_t shared) override {
    repeats.push_back({slot_[record], shared});
  }
  bool takesRepeatedBytes() const override { return false; }

  std::unordered_map<std::uint32_t, std::uint32_t> firstOf;       // the place of each shared string's first record
  std::vector<std::pair<std::uint32_t, std::uint32_t>> repeats;  // the place and shared string of each repeat

 private:
  const PlacesOfRecords& slot_;
  const std::vector<std::size_t>& start_;
  char16_t* const units_;
  std::vector<std::uint32_t>& lengths_;
  std::u16string pending_;  // the pieces of a long string, until its end
};

DecodeOptions OptionsOf(const OptionFlags& flags) {
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  return options;
}

}  // namespace

bool IsTalkTable(const std::uint8_t* bytes, std::size_t size) {
  return size >= 4 && bytes[0] == 'G' && bytes[1] == 'F' && bytes[2] == 'F' && bytes[3] == ' ';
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

// The parts each table's string list is decoded in: a thread for every
// 64 Ki records, at most four a table (the two tables are decoded at once),
// never more than the machine has cores.
std::size_t PartsFor(const TalkTableLists& lists) { return ThreadsFor(lists.pairCount, std::size_t{1} << 16, 4); }

bool DigestTables(DigestedTable& a, DigestedTable& b, const DigestKey& key, const OptionFlags& flags,
                  Warnings& warnings) {
  for (DigestedTable* table : {&a, &b}) {
    const TlkResult opened = OpenTalkTable(table->file.data(), table->file.size(), table->lists);
    if (!opened) {
      PrintNote("cannot decode '" + table->path + "': " + opened.description);
      return false;
    }
    WarnAboutTableShape(table->file.data(), table->file.size(), table->lists, warnings);
  }
  // Each table's records in parts on threads of their own, the two tables
  // side by side.
  auto digest = [&](DigestedTable& table, TlkResult& result) {
    // The list made without a value (an entry is read only where a part
    // decoded its record): its fresh pages are first touched by the parts
    // that fill them, side by side.
    const std::size_t count = PartsFor(table.lists);
    const std::size_t records = table.lists.pairCount;
    table.room = LargeBlock(records * sizeof(IdDigest));
    table.entries = {records == 0 ? nullptr : ::new (table.room.data()) IdDigest[records], records};
    std::vector<std::unique_ptr<DigestSink>> sinks;
    std::vector<DecodeSink*> parts;
    for (std::size_t k = count; k != 0; --k) {
      sinks.push_back(std::make_unique<DigestSink>(table, key));
      parts.push_back(sinks.back().get());
    }
    DecodeReport report;
    result = DecodeTalkTableInParts(table.lists, parts, OptionsOf(flags), report);
    if (result) ResolveRepeated(table, key, sinks);
  };
  TlkResult resultA, resultB;
  RunSideBySide([&] { digest(a, resultA); }, [&] { digest(b, resultB); });
  if (!resultA) PrintNote("cannot decode '" + a.path + "': " + resultA.description);
  if (!resultB) PrintNote("cannot decode '" + b.path + "': " + resultB.description);
  return resultA && resultB;
}

void DecodeTextsOf(DigestedTable& a, const std::vector<std::size_t>& placesA, DigestedTable& b,
                   const std::vector<std::size_t>& placesB, const OptionFlags& flags) {
  // Only the records asked for are decoded (the tables passed the walk
  // limit the first time), each table in parts, the two side by side.
  auto decode = [&](DigestedTable& table, const std::vector<std::size_t>& places) {
    table.asked.assign(places.size(), std::u16string_view());
    if (places.empty()) return;
    std::vector<bool> wanted(table.lists.pairCount, false);
    const PlacesOfRecords slot(table, places);
    std::vector<std::size_t> start(places.size() + 1, 0);
    for (std::size_t k = 0; k < places.size(); ++k) {
      wanted[RecordAt(table, places[k])] = true;
      start[k + 1] = start[k] + table.entries[places[k]].length;  // a unit takes a byte of the form at least
    }
    // The strings where the entries were, if they fit (the entries are
    // not read again), or in memory of their own.
    char16_t* units = nullptr;
    if (start.back() != 0 && start.back() <= table.room.size() / sizeof(char16_t)) {
      table.entries = {};
      units = ::new (table.room.data()) char16_t[start.back()];
    } else {
      table.units.resize(start.back());
      units = table.units.data();
    }
    std::vector<std::uint32_t> lengths(places.size(), 0);
    const std::size_t parts = ThreadsFor(places.size(), std::size_t{1} << 12, 4);
    std::vector<std::unique_ptr<TextSink>> sinks;
    std::vector<DecodeSink*> pointers;
    for (std::size_t k = 0; k < parts; ++k) {
      sinks.push_back(std::make_unique<TextSink>(slot, start, units, lengths));
      pointers.push_back(sinks.back().get());
    }
    DecodeReport report;
    DecodeTalkTableRecordsInParts(table.lists, wanted, pointers, OptionsOf(flags), report);
    for (std::size_t k = 0; k < places.size(); ++k) {
      table.asked[k] = std::u16string_view(units + start[k], lengths[k]);
    }
    // The repeats of shared strings: the text of the string's first record
    // asked for (in the earliest part that decoded it), or none.
    std::unordered_map<std::uint32_t, std::uint32_t> firstOf;
    for (const auto& sink : sinks) firstOf.insert(sink->firstOf.begin(), sink->firstOf.end());
    for (const auto& sink : sinks) {
      for (const auto& [at, shared] : sink->repeats) {
        const auto first = firstOf.find(shared);
        table.asked[at] = first == firstOf.end() ? std::u16string_view() : table.asked[first->second];
      }
    }
  };
  RunSideBySide([&] { decode(a, placesA); }, [&] { decode(b, placesB); });
}

}  // namespace strandel

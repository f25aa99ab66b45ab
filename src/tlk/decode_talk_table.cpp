// The decoder's entry points: records counted, tree checked, every record
// decoded into the sink, the walk limit kept; or the string list cut into
// parts decoded on threads of their own, or only the records asked for.
//
// Each record is written as its layout frames it as soon as it is decoded, so
// memory does not grow with the output.  A record whose text turns out empty
// under the sink's "leave out empty texts" rule is taken back: its frame was
// written into room made before it, and an empty text writes nothing, so the
// frame is still in the sink's buffer and the cursor simply moves back.
//
// Records that name the same bit offset share one string: the encoder stores
// each distinct text once and points every record with that text at it.  A
// translation skeleton of 45,000 entries holding one placeholder is one
// string of the stream and 45,000 records.  The table decoder walks such a
// string once, keeps the bytes its first record was given, and copies them
// for every further record; only walks from distinct offsets count against
// the walk limit, so sharing costs neither walks nor refusals.  A sink that
// takes the text of a repeat from its first record itself (the digests of
// `diff`) asks for no copies: the decoder then only notes that the string
// was met, and keeps none of its bytes, which would be fresh memory to clear
// and fill for nothing.
//
// Once the tree has passed its check, records are independent: each part of
// the string list has its own table decoder and sink and walks only its own
// records.  The one thing a part may not see is the first record of a
// shared string that lies in an earlier part; it gives such a record to its
// sink as a repeat without bytes, and does not walk it, so that the walks
// of all parts add up to those of one decoding of the whole list.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tlk/table_decoder.h"

namespace strandel {

namespace {


constexpr std::uint32_t kNullValue = 0xFFFFFFFFu;

using detail::OutputCursor;

// A string decoder of the caller's (the reference decoder, in the tests)
// behind the same interface as the table decoder.
class OtherDecoder {
 public:
  OtherDecoder(std::unique_ptr<StringDecoder> decoder, DecodeSink& sink)
      : decoder_(std::move(decoder)), sink_(sink) {}
  std::uint64_t bits() const { return decoder_->StreamBits(); }
  std::uint64_t Decode(std::uint64_t pos, OutputCursor& out) const {
    const std::uint64_t walked = decoder_->Decode(pos, text_);
    const std::u16string& text = text_;
    // Each unit as the sink asks: its bytes, or the sink's own writing, a
    // high surrogate and the low one after it together.  A store writes
    // four bytes and keeps their count, as the table decoder's do.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t unit = text[i];
      const Known& known = Ask(unit);
      if (known.count != 0) {
        out.Ensure(DecodeSink::kMaxUnitBytes);
        std::memcpy(out.at, known.bytes, DecodeSink::kMaxUnitBytes);
        out.at += known.count;
        continue;
      }
      out.Ensure(DecodeSink::kMaxSpecialBytes);
      const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                        text[i + 1] <= 0xDFFF && Ask(text[i + 1]).count == 0;
      if (pair) {
        out.at = sink_.WritePair(unit, text[i + 1], out.at);
        ++i;
      } else {
        out.at = sink_.WriteUnit(unit, out.at);
      }
    }
    return pos + walked;
  }

 private:
  // What the sink said of a unit.  The sink's answer depends on the unit
  // alone, so it is asked once per unit, as the table decoder asks once per
  // leaf, not once per unit of every text: a table whose records share a
  // long string gives megabytes of text.  Kept in a small table by the
  // unit's low bits; a unit that meets another's place asks again.
  struct Known {
    std::uint32_t key = 0;  // the unit plus one; 0: nothing yet
    std::uint8_t bytes[DecodeSink::kMaxUnitBytes] = {};
    std::size_t count = 0;
  };
  static constexpr std::size_t kKnown = 256;
  const Known& Ask(char16_t unit) const {
    Known& known = known_[unit & (kKnown - 1)];
    if (known.key != std::uint32_t{unit} + 1) {
      known.key = std::uint32_t{unit} + 1;
      std::memset(known.bytes, 0, sizeof known.bytes);
      known.count = sink_.UnitBytes(unit, known.bytes);
    }
    return known;
  }

  const std::unique_ptr<StringDecoder> decoder_;
  DecodeSink& sink_;
  mutable std::u16string text_;  // the last string, its memory kept for the next
  mutable std::array<Known, kKnown> known_{};
};

std::uint64_t WalkBudget(const DecodeOptions& options, std::uint64_t streamBits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (!options.walkLimit) return kMax;
  if (options.walkBitsPerStreamBit != 0 && streamBits > (kMax - options.walkAllowance) / options.walkBitsPerStreamBit) {
    return kMax;
  }
  return options.walkBitsPerStreamBit * streamBits + options.walkAllowance;
}

TlkResult WalkLimitPassed(const DecodeOptions& options, std::uint64_t streamBits, std::uint64_t walked,
                          std::uint64_t record) {
  return {TlkStatus::kWalkLimit, 0,
          "decoding had walked " + std::to_string(walked) + " bits from distinct offsets by record " +
              std::to_string(record) + " of the string list (counting from 0), more than " +
              std::to_string(options.walkBitsPerStreamBit) + " times the stream's " + std::to_string(streamBits) +
              " bits plus " + std::to_string(options.walkAllowance) +
              "; a table written by an encoder walks its stream once at most (--no-walk-limit decodes it anyway)"};
}

// Which records name the same string.  A string is known by its bit offset,
// so records with the same offset have the same text.  `of` gives each record
// of the string list the number of its string (from 0) when another record
// names the same offset, and kUnshared otherwise; it is empty when no offset
// is named twice.  Null records and offsets at or past the end of the stream
// (an empty text, nothing walked) are left out.
struct SharedStrings {
  LargeVector<std::uint32_t> of;
  LargeVector<std::uint32_t> first;  // by string: its first record (of those it looks at)
  std::uint32_t count = 0;
};

SharedStrings FindSharedStrings(const TalkTableLists& lists, std::uint64_t streamBits,
                                const std::vector<bool>* wanted = nullptr) {
  SharedStrings shared;
  // The records in file order, each either "fresh", its offset above every
  // offset before it, or "back", at or below one of them.  Fresh offsets
  // rise, so no two fresh records share one: a shared offset is one that a
  // back record names, with the one fresh record that names it, if any.
  // The encoder writes each distinct text once, in the order its first
  // record comes, so back records are the few that repeat a string, and
  // only they are sorted; a table whose offsets rise has none and shares
  // nothing.
  auto valid = [&](std::uint32_t i, std::uint32_t& offset) {
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    offset = ReadU32(record + 4);
    if (ReadU32(record) == kNullValue || offset == kNullValue || offset >= streamBits) return false;
    return wanted == nullptr || (i < wanted->size() && (*wanted)[i]);
  };
  // Each back record as its offset (high half) and its index (low half).
  LargeVector<std::uint64_t> keys;
  bool any = false;
  std::uint32_t highest = 0;
  for (std::uint32_t i = 0; i < lists.pairCount; ++i) {
    std::uint32_t offset = 0;
    if (!valid(i, offset)) continue;
    if (!any || offset > highest) {
      any = true;
      highest = offset;
    } else {
      keys.push_back(std::uint64_t{offset} << 32 | i);
    }
  }
  if (keys.empty()) return shared;

  // Sorted by offset with a radix sort of 11-bit digits (linear in the
  // records, and stable: the records of one offset stay in file order), as
  // many digits as the highest offset has.
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  LargeVector<std::uint64_t> sorted(keys.size());
  for (unsigned shift = 32; shift < 64 && (std::uint64_t{highest} >> (shift - 32)) != 0; shift += kDigitBits) {
    std::vector<std::size_t> start(kDigits + 1, 0);
    for (const std::uint64_t key : keys) ++start[((key >> shift) & (kDigits - 1)) + 1];
    for (std::size_t d = 1; d <= kDigits; ++d) start[d] += start[d - 1];
    for (const std::uint64_t key : keys) sorted[start[(key >> shift) & (kDigits - 1)]++] = key;
    keys.swap(sorted);
  }
  LargeVector<std::uint64_t>().swap(sorted);

  // The fresh records again, in the order of their offsets, merged with
  // the back ones: each offset's group numbered in the order of the
  // offsets, when it has two records or more.  A group's first record is
  // its fresh one where it has one (a record that names an offset again
  // comes after the one that named it first, which was fresh), else its
  // first back record.
  shared.of.assign(lists.pairCount, DecodeSink::kUnshared);
  shared.first.reserve(keys.size());  // a group holds one back record at least
  std::size_t at = 0;  // the next back record
  // The back records of the offset at `at`, with `fresh` (the fresh record
  // of that offset, or kNullValue).
  auto group = [&](std::uint32_t fresh) {
    const std::uint64_t offset = keys[at] >> 32;
    const std::size_t from = at;
    while (at < keys.size() && keys[at] >> 32 == offset) ++at;
    if (at - from + (fresh != kNullValue ? 1 : 0) < 2) return;
    if (fresh != kNullValue) shared.of[fresh] = shared.count;
    for (std::size_t k = from; k < at; ++k) shared.of[static_cast<std::uint32_t>(keys[k])] = shared.count;
    shared.first.push_back(fresh != kNullValue ? fresh : static_cast<std::uint32_t>(keys[from]));
    ++shared.count;
  };
  any = false;
  highest = 0;
  for (std::uint32_t i = 0; i < lists.pairCount && at < keys.size(); ++i) {
    std::uint32_t offset = 0;
    if (!valid(i, offset) || (any && offset <= highest)) continue;
    any = true;
    highest = offset;
    while (at < keys.size() && keys[at] >> 32 < offset) group(kNullValue);
    if (at < keys.size() && keys[at] >> 32 == offset) group(i);
  }
  while (at < keys.size()) group(kNullValue);
  return shared;
}

// What the decoding loop knows of a shared string.
struct SharedText {
  enum State : std::uint8_t { kNotYet, kKept, kWalked } state = kNotYet;
  std::size_t start = 0;  // kKept: where its bytes begin among the kept bytes
  std::size_t length = 0;
};

// What a run of DecodeRecords keeps of the shared strings it meets.  A run
// over the whole list (or a part of it) keeps them by their number.  A range
// decoder keeps one scratch for all its runs, its strings in a hash table
// of twice the range's records (a range meets no more strings than it has
// records), and resets only the slots the last run took: a range costs its
// own records, not the table's count of shared strings.
constexpr std::size_t kRangeBytesKept = std::size_t{1} << 20;
struct SharedScratch {
  explicit SharedScratch(bool byRange = false) : hashed(byRange) {}

  bool hashed;
  LargeVector<SharedText> texts;     // by number, or by slot
  std::vector<std::uint32_t> keys;   // hashed: the number of each slot's string, kUnshared for none
  std::vector<std::uint32_t> met;    // hashed: the slots taken; else the numbers whose state changed
  LargeVector<std::uint8_t> kept;    // the bytes kept for copying

  void Reset(std::size_t count, std::size_t records) {
    if (hashed) {
      // Room for a range's shared strings from the start: a vector that
      // grows takes a fresh block at each step, faulted in again.
      if (kept.capacity() == 0) kept.reserve(kRangeBytesKept);
      const std::size_t want = std::bit_ceil(std::max<std::size_t>(16, 2 * records));
      if (keys.size() < want) {
        keys.assign(want, DecodeSink::kUnshared);
        texts.assign(want, SharedText{});
      } else {
        for (const std::uint32_t slot : met) {
          keys[slot] = DecodeSink::kUnshared;
          texts[slot] = SharedText{};
        }
      }
    } else if (texts.size() != count) {
      texts.assign(count, SharedText{});
    } else {
      for (const std::uint32_t s : met) texts[s] = SharedText{};
    }
    met.clear();
    kept.clear();
  }

  SharedText& At(std::uint32_t s) {
    if (!hashed) return texts[s];
    const std::size_t mask = keys.size() - 1;
    std::size_t slot = (std::size_t{s} * 0x9E3779B1u) & mask;
    while (keys[slot] != s && keys[slot] != DecodeSink::kUnshared) slot = (slot + 1) & mask;
    if (keys[slot] == DecodeSink::kUnshared) {
      keys[slot] = s;
      met.push_back(static_cast<std::uint32_t>(slot));
    }
    return texts[slot];
  }
};

// Which records one run of DecodeRecords decodes: [from, to) of the string
// list; with `wanted`, only those it marks; with `firstOf` (the first record
// of each shared string), a record of a shared string whose first record
// lies before `from` gives TextRepeated with nothing written.
struct Selection {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  const std::vector<bool>* wanted = nullptr;
  const LargeVector<std::uint32_t>* firstOf = nullptr;
};

// `copies`: whether further records of a shared string are given a copy of
// its bytes (the table decoder) or decoded again (the reference decoder,
// which so stays the plain judge of every record).
template <typename Decoder>
TlkResult DecodeRecords(const TalkTableLists& lists, const Decoder& decoder, bool copies, DecodeSink& sink,
                        const DecodeOptions& options, const SharedStrings& shared, const Selection& selection,
                        DecodeReport& report, SharedScratch& scratch) {
  const std::uint64_t streamBits = decoder.bits();
  const std::uint64_t budget = WalkBudget(options, streamBits);
  const bool skipsEmpty = sink.skipsEmpty();
  // A sink that takes no bytes of a repeat: a shared string is only
  // remembered as met, not kept.
  const bool capturesShared = sink.takesRepeatedBytes() || skipsEmpty;
  scratch.Reset(shared.count, selection.to - selection.from);
  LargeVector<std::uint8_t>& kept = scratch.kept;
  OutputCursor out(sink.out(), &sink);
  // Only the records asked for: their strings lie anywhere in the stream,
  // each one a miss of every cache, so the first bytes of the next one's
  // string are fetched while this one is decoded (the records of a whole
  // list name their strings one after the other, which the processor
  // fetches ahead by itself).
  const auto asked = [&](std::uint32_t r) {
    return selection.wanted == nullptr || (r < selection.wanted->size() && (*selection.wanted)[r]);
  };
  std::uint32_t ahead = selection.from;  // the next record asked for, once there is one
  for (std::uint32_t i = selection.from; i < selection.to; ++i) {
    if (!asked(i)) continue;
    if (selection.wanted != nullptr) {
      for (ahead = std::max(ahead, i + 1); ahead < selection.to && !asked(ahead);) ++ahead;
      if (ahead < selection.to) {
        const std::uint32_t next = ReadU32(lists.pairs + 8 * std::size_t{ahead} + 4);
        if (next < streamBits) __builtin_prefetch(lists.words + next / 8);
      }
    }
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    const std::uint32_t id = ReadU32(record);
    const std::uint32_t offset = ReadU32(record + 4);
    if (id == kNullValue || offset == kNullValue) continue;
    const std::uint32_t s = shared.of.empty() ? DecodeSink::kUnshared : shared.of[i];
    SharedText* const text = s == DecodeSink::kUnshared ? nullptr : &scratch.At(s);
    if (text != nullptr && selection.firstOf != nullptr && (*selection.firstOf)[s] < selection.from) {
      sink.TextRepeated(i, id, s);  // its bytes went to the part of its first record
      continue;
    }
    if (text != nullptr && !scratch.hashed && text->state == SharedText::kNotYet) scratch.met.push_back(s);

    out.Ensure(DecodeSink::kMaxFrameBytes);
    std::uint8_t* const frame = out.at;
    if (text != nullptr && text->state == SharedText::kKept) {
      // A copy of the bytes the string's first record left, as many chunks
      // of room as it takes.
      if (skipsEmpty && text->length == 0) {
        ++report.ignored;
        continue;
      }
      if (!capturesShared) {
        sink.TextRepeated(i, id, s);
        continue;
      }
      out.at = sink.WriteBefore(id, out.at);
      for (std::size_t done = 0; done < text->length;) {
        const std::size_t size = std::min(text->length - done, OutputCursor::kChunk);
        out.Ensure(size);
        std::memcpy(out.at, kept.data() + text->start + done, size);
        out.at += size;
        done += size;
      }
      sink.TextRepeated(i, id, s);
      out.Ensure(DecodeSink::kMaxFrameBytes);
      out.at = sink.WriteAfter(out.at);
      continue;
    }

    out.at = sink.WriteBefore(id, out.at);
    const std::uint64_t textStart = out.Position();
    out.BeginText();
    const bool keep = copies && text != nullptr && text->state == SharedText::kNotYet;
    const bool capture = keep && capturesShared;
    const std::size_t keptFrom = kept.size();
    if (capture) out.BeginCapture(kept, options.sharedBytesKept - std::min(keptFrom, options.sharedBytesKept));
    std::uint64_t walked = 0;
    if (offset < streamBits) walked = decoder.Decode(offset, out) - offset;
    if (skipsEmpty && out.Position() == textStart) {
      if (capture && out.EndCapture()) text->state = SharedText::kKept;  // no bytes
      out.EndText();
      out.at = frame;
      ++report.ignored;
    } else {
      sink.TextEnd(i, id, s, out.TextStart(), out.at);
      if (capture && out.EndCapture()) {
        text->start = keptFrom;
        text->length = kept.size() - keptFrom;
        text->state = SharedText::kKept;
      } else if (keep && !capture) {
        text->state = SharedText::kKept;  // met: its further records are repeats without bytes
        text->length = static_cast<std::size_t>(out.Position() - textStart);
      }
      out.EndText();
      out.Ensure(DecodeSink::kMaxFrameBytes);
      out.at = sink.WriteAfter(out.at);
    }
    // Only the first walk from an offset counts; a string decoded again
    // walks the same bits.
    if (text != nullptr) {
      if (text->state == SharedText::kWalked) continue;
      if (text->state == SharedText::kNotYet) text->state = SharedText::kWalked;
    }
    report.bitsWalked += walked;
    if (report.bitsWalked > budget) {
      out.Finish();
      return WalkLimitPassed(options, streamBits, report.bitsWalked, i);
    }
  }
  out.Finish();
  return {};
}

// What every decoding does before its first record: the string list
// counted, the tree loaded and checked.
struct Prepared {
  Tree tree;
  std::vector<std::uint32_t> below;
};

TlkResult Prepare(const TalkTableLists& lists, DecodeReport& report, Prepared& prepared) {
  report = DecodeReport{};
  for (std::uint32_t i = 0; i < lists.pairCount; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    if (ReadU32(record) == kNullValue || ReadU32(record + 4) == kNullValue) {
      ++report.nullRecords;
    } else {
      ++report.records;
    }
  }
  prepared.tree = LoadTree(lists);
  return detail::CheckTreeShape(prepared.tree, report.records != 0, prepared.below);
}

// One run of DecodeRecords with the decoder the options name.
TlkResult RunDecoder(const TalkTableLists& lists, const Prepared& prepared, DecodeSink& sink,
                     const DecodeOptions& options, const SharedStrings& shared, const Selection& selection,
                     DecodeReport& report) {
  SharedScratch scratch;
  if (options.stringDecoder != nullptr) {
    return DecodeRecords(lists, OtherDecoder(options.stringDecoder(prepared.tree, lists), sink), false, sink, options,
                         shared, selection, report, scratch);
  }
  return DecodeRecords(lists, detail::TableDecoder(prepared.tree, prepared.below, sink, lists.words, lists.wordCount),
                       true, sink, options, shared, selection, report, scratch);
}

std::uint64_t StreamBitsOf(const TalkTableLists& lists) { return 32 * std::uint64_t{lists.wordCount}; }

}  // namespace

std::uint64_t WalkBudgetOf(const TalkTableLists& lists, const DecodeOptions& options) {
  return WalkBudget(options, StreamBitsOf(lists));
}

TlkResult DecodeTalkTable(const TalkTableLists& lists, DecodeSink& sink, const DecodeOptions& options,
                          DecodeReport& report, DecodeProgress* progress) {
  Prepared prepared;
  // Counted first, so that progress can tell of the count before the tree
  // check refuses.
  const TlkResult checked = Prepare(lists, report, prepared);
  if (progress != nullptr) progress->Counted(report);
  if (!checked) return checked;
  sink.TreeReady(prepared.tree);
  if (progress != nullptr) progress->TreeAccepted();
  const SharedStrings shared = FindSharedStrings(lists, StreamBitsOf(lists));
  return RunDecoder(lists, prepared, sink, options, shared, Selection{0, lists.pairCount}, report);
}

TlkResult DecodeTalkTableInParts(const TalkTableLists& lists, std::span<DecodeSink* const> sinks,
                                 const DecodeOptions& options, DecodeReport& report) {
  Prepared prepared;
  const TlkResult checked = Prepare(lists, report, prepared);
  if (!checked) return checked;
  for (DecodeSink* sink : sinks) sink->TreeReady(prepared.tree);
  const SharedStrings shared = FindSharedStrings(lists, StreamBitsOf(lists));
  const std::size_t parts = sinks.size();
  // Each part keeps its share of the bytes of shared strings.
  DecodeOptions partOptions = options;
  partOptions.sharedBytesKept = parts == 0 ? options.sharedBytesKept : options.sharedBytesKept / parts;
  std::vector<DecodeReport> reports(parts, report);
  std::vector<TlkResult> results(parts);
  RunInParts(parts, [&](std::size_t k) {
    Selection selection;
    selection.from = static_cast<std::uint32_t>(std::uint64_t{lists.pairCount} * k / parts);
    selection.to = static_cast<std::uint32_t>(std::uint64_t{lists.pairCount} * (k + 1) / parts);
    selection.firstOf = &shared.first;
    results[k] = RunDecoder(lists, prepared, *sinks[k], partOptions, shared, selection, reports[k]);
  });
  bool passed = false;
  std::uint64_t walked = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    passed = passed || !results[k];
    walked += reports[k].bitsWalked;
    report.ignored += reports[k].ignored;
  }
  report.bitsWalked = walked;
  if (passed || walked > WalkBudgetOf(lists, options)) {
    // Where the limit was passed is a matter of the order of the records:
    // the walks once more, one record after the other.
    UnitSink nowhere;
    nowhere.TreeReady(prepared.tree);
    report.ignored = 0;
    report.bitsWalked = 0;
    return RunDecoder(lists, prepared, nowhere, options, shared, Selection{0, lists.pairCount}, report);
  }
  return {};
}

TlkResult DecodeTalkTableRecords(const TalkTableLists& lists, const std::vector<bool>& wanted, DecodeSink& sink,
                                 const DecodeOptions& options, DecodeReport& report) {
  Prepared prepared;
  const TlkResult checked = Prepare(lists, report, prepared);
  if (!checked) return checked;
  sink.TreeReady(prepared.tree);
  // Only records asked for can share a string here.
  const SharedStrings shared = FindSharedStrings(lists, StreamBitsOf(lists), &wanted);
  Selection selection{0, lists.pairCount};
  selection.wanted = &wanted;
  return RunDecoder(lists, prepared, sink, options, shared, selection, report);
}

TlkResult DecodeTalkTableRecordsInParts(const TalkTableLists& lists, const std::vector<bool>& wanted,
                                        std::span<DecodeSink* const> sinks, const DecodeOptions& options,
                                        DecodeReport& report) {
  if (sinks.size() <= 1) {
    if (sinks.empty()) return {};
    return DecodeTalkTableRecords(lists, wanted, *sinks[0], options, report);
  }
  Prepared prepared;
  const TlkResult checked = Prepare(lists, report, prepared);
  if (!checked) return checked;
  for (DecodeSink* sink : sinks) sink->TreeReady(prepared.tree);
  const std::uint32_t marked = static_cast<std::uint32_t>(std::min<std::size_t>(wanted.size(), lists.pairCount));
  const SharedStrings shared = FindSharedStrings(lists, StreamBitsOf(lists), &wanted);
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < marked; ++i) count += wanted[i] ? 1 : 0;
  // Part k starts at the wanted record k * count / parts.
  const std::size_t parts = sinks.size();
  std::vector<std::uint32_t> bounds(parts + 1, marked);
  bounds[0] = 0;
  for (std::uint32_t i = 0, seen = 0, k = 1; i < marked && k < parts; ++i) {
    if (!wanted[i]) continue;
    while (k < parts && seen == std::uint64_t{count} * k / parts) bounds[k++] = i;
    ++seen;
  }
  DecodeOptions partOptions = options;
  partOptions.sharedBytesKept = options.sharedBytesKept / parts;
  std::vector<DecodeReport> reports(parts, report);
  std::vector<TlkResult> results(parts);
  RunInParts(parts, [&](std::size_t k) {
    Selection selection;
    selection.from = bounds[k];
    selection.to = bounds[k + 1];
    selection.wanted = &wanted;
    selection.firstOf = &shared.first;
    results[k] = RunDecoder(lists, prepared, *sinks[k], partOptions, shared, selection, reports[k]);
  });
  std::uint64_t walked = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    walked += reports[k].bitsWalked;
    report.ignored += reports[k].ignored;
  }
  report.bitsWalked = walked;
  for (const TlkResult& result : results) {
    if (!result) return result;
  }
  return {};
}

// ---- Ranges of records ------------------------------------------------------

struct TableInRanges::State {
  TalkTableLists lists;
  DecodeOptions options;
  Prepared prepared;
  SharedStrings shared;
  std::uint64_t budget = 0;
  // The walks of every range decoded so far, all threads together.
  mutable std::atomic<std::uint64_t> walked{0};
};

TableInRanges::TableInRanges() = default;
TableInRanges::~TableInRanges() = default;

TlkResult TableInRanges::Prepare(const TalkTableLists& lists, const DecodeOptions& options) {
  state_ = std::make_unique<State>();
  state_->lists = lists;
  state_->options = options;
  DecodeReport report;
  const TlkResult checked = strandel::Prepare(lists, report, state_->prepared);
  if (!checked) {
    state_.reset();
    return checked;
  }
  state_->shared = FindSharedStrings(lists, StreamBitsOf(lists));
  state_->budget = WalkBudgetOf(lists, options);
  return {};
}

// One range decoder's decoder and scratch, of the kind the options name.
struct RangeDecoder::Impl {
  virtual ~Impl() = default;
  virtual TlkResult Run(const TableInRanges::State& state, const Selection& selection, DecodeReport& report) = 0;
};

namespace {

template <typename Decoder>
struct RangeRun final : RangeDecoder::Impl {
  template <typename... Args>
  RangeRun(bool copyShared, DecodeSink& into, Args&&... args)
      : decoder(std::forward<Args>(args)...), copies(copyShared), sink(into) {}
  TlkResult Run(const TableInRanges::State& state, const Selection& selection, DecodeReport& report) override {
    return DecodeRecords(state.lists, decoder, copies, sink, state.options, state.shared, selection, report, scratch);
  }
  Decoder decoder;
  bool copies;
  DecodeSink& sink;
  SharedScratch scratch{true};
};

}  // namespace

RangeDecoder::RangeDecoder(const TableInRanges& table, DecodeSink& sink) : table_(table) {
  const TableInRanges::State& state = *table.state_;
  sink.TreeReady(state.prepared.tree);
  if (state.options.stringDecoder != nullptr) {
    impl_ = std::make_unique<RangeRun<OtherDecoder>>(
        false, sink, state.options.stringDecoder(state.prepared.tree, state.lists), sink);
  } else {
    impl_ = std::make_unique<RangeRun<detail::TableDecoder>>(true, sink, state.prepared.tree, state.prepared.below,
                                                             sink, state.lists.words, state.lists.wordCount);
  }
}

RangeDecoder::~RangeDecoder() = default;

TlkResult RangeDecoder::Decode(std::uint32_t from, std::uint32_t to) {
  const TableInRanges::State& state = *table_.state_;
  Selection selection;
  selection.from = std::min(from, state.lists.pairCount);
  selection.to = std::min(to, state.lists.pairCount);
  DecodeReport report;
  const TlkResult decoded = impl_->Run(state, selection, report);
  if (!decoded) return decoded;
  const std::uint64_t walked = state.walked.fetch_add(report.bitsWalked) + report.bitsWalked;
  if (walked > state.budget) {
    return {TlkStatus::kWalkLimit, 0,
            "the ranges decoded so far walked " + std::to_string(walked) + " bits, more than the walk limit of " +
                std::to_string(state.budget)};
  }
  return {};
}

}  // namespace strandel

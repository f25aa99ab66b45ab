// Shapes of a talk table that the encoder never writes but the reader reads
// all the same: named in warnings, so that a damaged or crafted table is not
// taken for a sound one.
//
// The encoder lays out the data block as the root record, the string list,
// the tree list and the bit stream, one after the other, and points every
// record at the first bit of a string it stored.  The reader takes each list
// where the root record says it is and checks only that it lies inside the
// file, so a table can hold lists that share bytes (a string list whose count
// reaches into the tree list reads records made of the tree's values, the
// last of them "phantom" records), or records that point past the end of the
// stream (each reads as an empty string).  Such a table is decoded exactly as
// before; the warnings say what is odd and where, and --strict refuses it.
#include <algorithm>

#include "tlk/tlk.h"

namespace strandel {

namespace {

constexpr std::uint32_t kNullValue = 0xFFFFFFFFu;
constexpr std::size_t kDataOffsetAt = 24;

// A part of the file the reader reads: its bytes [start, end) and how a
// warning names it ("the tree list (4 values at byte 144)").
struct Part {
  const char* name;
  std::uint64_t start, end;
  std::uint32_t count = 0;
  const char* elements = nullptr;  // what it counts; none for the root record

  std::string Named() const {
    const std::string place = "at byte " + std::to_string(start);
    if (elements == nullptr) return std::string("the ") + name + " (" + place + ")";
    return std::string("the ") + name + " (" + std::to_string(count) + " " + elements + " " + place + ")";
  }
};

}  // namespace

void WarnAboutTableShape(const std::uint8_t* buff, std::size_t size, const TalkTableLists& lists,
                         Warnings& warnings) {
  if (buff == nullptr || size < kDataOffsetAt + 4) return;
  const std::uint64_t data = ReadU32(buff + kDataOffsetAt);
  const auto at = [&](const std::uint8_t* p) { return static_cast<std::uint64_t>(p - buff); };
  // Each list from its count on; the tree list as far as it is read (whole
  // pairs of values).
  const std::uint64_t pairsAt = at(lists.pairs) - 4;
  const std::uint64_t treeAt = at(lists.tree) - 4;
  const std::uint64_t wordsAt = at(lists.words) - 4;
  const Part parts[] = {
      {"root record", data, data + 12},
      {"string list", pairsAt, pairsAt + 4 + 8 * std::uint64_t{lists.pairCount}, lists.pairCount, "records"},
      {"tree list", treeAt, treeAt + 4 + 8 * std::uint64_t{lists.treeValueCount / 2}, lists.treeValueCount,
       "values"},
      {"bit stream", wordsAt, wordsAt + 4 + 4 * std::uint64_t{lists.wordCount}, lists.wordCount, "words"},
  };
  constexpr std::string_view kOverlaps = "parts of the table that overlap";
  for (std::size_t a = 0; a < std::size(parts); ++a) {
    for (std::size_t b = a + 1; b < std::size(parts); ++b) {
      const Part& first = parts[a].start <= parts[b].start ? parts[a] : parts[b];
      const Part& second = &first == &parts[a] ? parts[b] : parts[a];
      if (second.start >= first.end) continue;
      const std::uint64_t shared = std::min(first.end, second.end) - second.start;
      std::string line = first.Named() + " and " + second.Named() + " share " + std::to_string(shared) +
                         " bytes, from byte " + std::to_string(second.start);
      if (&first == &parts[1] && second.start >= first.start + 4) {
        // The string list is shorter than its count says: its last records
        // are read from the bytes of what follows it.
        const std::uint64_t whole = (second.start - first.start - 4) / 8;
        line += ": only " + std::to_string(whole) + " of its " + std::to_string(first.count) +
                " records stand before the " + second.name + ", the others are made of its bytes";
      }
      warnings.Add(kOverlaps, line + "; an encoder writes them one after the other");
    }
  }

  // Records that point at or past the end of the stream read as empty
  // strings; every string an encoder stores ends in an end-of-string code
  // inside the stream.  All but one kind of table: where every string is
  // empty, the code tree is a single leaf (written as one pair whose
  // children are both that leaf), its code takes no bit, the stream is empty
  // and every record points at its end.
  const std::uint64_t streamBits = 32 * std::uint64_t{lists.wordCount};
  const bool singleLeaf = lists.treeValueCount == 2 && ReadU32(lists.tree) == ReadU32(lists.tree + 4) &&
                          static_cast<std::int32_t>(ReadU32(lists.tree)) < 0;
  for (std::uint32_t i = 0; i < lists.pairCount; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    const std::uint32_t id = ReadU32(record);
    const std::uint32_t offset = ReadU32(record + 4);
    if (id == kNullValue || offset == kNullValue || offset < streamBits) continue;
    if (singleLeaf && offset == streamBits) continue;
    warnings.Add("records past the end of the bit stream",
                 "ID " + std::to_string(static_cast<std::int32_t>(id)) + " (record " + std::to_string(i + 1ull) +
                     "): its bit offset " + std::to_string(offset) + " is not inside the bit stream (" +
                     std::to_string(streamBits) + " bits), so its string reads as empty");
  }
}

}  // namespace strandel

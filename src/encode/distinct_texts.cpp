// Finding each distinct text once.
//
// Identical texts are stored once in the stream, so every entry's text is
// looked up among the texts met before.  The work is done on several
// threads (CompileCuts), in three passes:
//
//   1. the entries, block by block (each thread taking the next block),
//      have their texts hashed and their characters counted (every text,
//      repeats too: the text is read once for both), and each block's
//      entries are sorted by the group their hash falls in, keeping their
//      order within a group;
//   2. each group (one per thread) is looked up in a table of its own, its
//      entries taken block after block, so in entry order: texts of
//      different groups are never the same, so no two threads ever look at
//      the same table, and each table is a quarter of one table of all
//      texts, with fewer misses of the cache.  An entry whose text was met
//      before is marked with the entry where it first appeared, and its
//      characters are taken away from the counts again;
//   3. each block writes down, for each of its entries, where its text
//      first appeared; then one walk over the entries numbers the first
//      copies in entry order and gives every repeat the number of its first
//      copy.
//
// A group's table is open addressing with 64-bit slots, each holding 32
// bits of a text's hash and the number plus one of the entry where the text
// first appeared (0 is an empty slot); it is made large enough for every
// entry of its group at once, probed linearly, and the text itself is read
// from that entry, so no text is copied.  Two texts are compared by length
// first, then by where they lie (two entries that share one string are the
// same without a look at it), then code unit by code unit.
//
// The hash is seeded anew for each run, so no set of texts collides on
// every run; the numbering and the counts do not depend on it, nor on the
// cuts: only the time taken does.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "encode/encode.h"

namespace strandel {

namespace {

constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ull;  // 2^64 / golden ratio

std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

// Sixteen bytes (eight code units) at a time in two lanes of eight, each
// step a bijection of a lane's state mixed with its next bytes: the lanes
// do not wait on each other, so a long text is hashed at twice the pace of
// one lane.  The rest goes into the first lane, eight bytes at a time.
std::uint64_t HashText(std::u16string_view text, std::uint64_t seed) {
  constexpr std::uint64_t kOtherOdd = 0xC2B2AE3D27D4EB4Full;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t bytes = text.size() * sizeof(char16_t);
  std::uint64_t h = seed ^ (bytes * kOdd);
  std::uint64_t g = ~seed;
  for (; bytes >= 16; bytes -= 16, p += 16) {
    std::uint64_t first, second;
    std::memcpy(&first, p, 8);
    std::memcpy(&second, p + 8, 8);
    h = (h ^ first) * kOdd;
    g = (g ^ second) * kOtherOdd;
    h ^= h >> 29;
    g ^= g >> 31;
  }
  if (bytes >= 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    h = (h ^ chunk) * kOdd;
    h ^= h >> 29;
    bytes -= 8;
    p += 8;
  }
  if (bytes > 0) {
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, p, bytes);
    h = (h ^ chunk) * kOdd;
  }
  return Finish(h ^ Finish(g));
}

std::uint64_t RunSeed() {
  const int local = 0;
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return Finish(now ^ reinterpret_cast<std::uintptr_t>(&local) ^ kOdd);
}

// Whether two texts hold the same code units: lengths first, then where
// they lie, then the units.
bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  return a.data() == b.data() || a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

}  // namespace

DistinctTexts::DistinctTexts(const EntryList& entries, CharacterTable* counts, const CompileCuts& cuts) {
  const std::size_t count = entries.size();
  const std::size_t threads = CompileThreads(count, cuts);
  const std::size_t groups = threads;
  const std::size_t perBlock = cuts.textsPerBlock == 0 ? 1 : cuts.textsPerBlock;
  const std::size_t blocks = BlocksOf(count, perBlock);
  auto blockStart = [&](std::size_t block) { return std::min(count, block * perBlock); };
  const std::uint64_t seed = RunSeed();
  // The group of a tag: its place among `groups` equal ranges of 32 bits.
  auto groupOf = [groups](std::uint64_t tag) { return static_cast<std::size_t>((tag * groups) >> 32); };
  // Each thread's characters, counted on it (which makes the table's array
  // with its first count).  Each table on cache lines of its own: a table
  // notes every count in its own fields, and tables side by side would make
  // the threads wait on each other for the line they share.
  struct alignas(64) ThreadCounts {
    CharacterTable table;
  };
  std::vector<ThreadCounts> threadCounts(counts != nullptr ? threads : 0);

  // 1. The tags, then each block's entries as (tag, entry) pairs sorted by
  // group into the block's own range of `keyed`.  The tags are kept for the
  // moment in `index_`, which the last pass fills for good.
  index_.resize(count);
  LargeVector<std::uint64_t> keyed(count);
  std::vector<std::size_t> groupStart(blocks * (groups + 1));  // per block: where each group starts in its range
  // Per thread: the size of each group of its block, then where it is
  // filled; each thread's counts a cache line or more apart from the next
  // one's, as the loop below writes them for every entry.
  const std::size_t stride = (groups + 7) / 8 * 8 + 8;
  std::vector<std::size_t> scratch(threads * stride, 0);
  RunOverBlocks(blocks, threads, [&](std::size_t thread, std::size_t block) {
    const std::size_t from = blockStart(block), to = blockStart(block + 1);
    std::size_t* starts = &groupStart[block * (groups + 1)];
    std::size_t* sizes = &scratch[thread * stride];
    std::fill(sizes, sizes + groups, std::size_t{0});
    CharacterTable* table = counts != nullptr ? &threadCounts[thread].table : nullptr;
    for (std::size_t i = from; i < to; ++i) {
      if (i + kTextsAhead < to) PrefetchText(entries[i + kTextsAhead].text);
      const std::u16string_view text = entries[i].text;
      const auto tag = static_cast<std::uint32_t>(HashText(text, seed) >> 32);
      index_[i] = tag;
      ++sizes[groupOf(tag)];
      if (table != nullptr) table->CountText(text);
    }
    std::size_t at = from;
    for (std::size_t g = 0; g < groups; ++g) {
      starts[g] = at;
      at += sizes[g];
    }
    starts[groups] = at;
    std::size_t* next = sizes;
    std::copy(starts, starts + groups, next);
    for (std::size_t i = from; i < to; ++i) {
      const std::uint64_t tag = index_[i];
      keyed[next[groupOf(tag)]++] = tag << 32 | i;
    }
  });

  // 2. Each group looked up in its own table.  A pair becomes (first entry
  // of its text, entry); the first entry of a text is the entry itself.
  // Every group's table at most half full, never grown: a power of two of
  // slots, 16 at the least.  The tables lie one after the other in one
  // block, each cleared by its own thread.
  std::vector<std::size_t> shifts(groups, 60), tableStart(groups + 1, 0);
  for (std::size_t group = 0; group < groups; ++group) {
    std::size_t size = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
      size += groupStart[block * (groups + 1) + group + 1] - groupStart[block * (groups + 1) + group];
    }
    while ((std::size_t{1} << (64 - shifts[group])) < 2 * size) --shifts[group];
    tableStart[group + 1] = tableStart[group] + (std::size_t{1} << (64 - shifts[group]));
  }
  LargeVector<std::uint64_t> tables(tableStart[groups]);
  std::vector<std::size_t> distinctIn(groups, 0);
  RunInParts(groups, [&](std::size_t group) {
    const std::size_t shift = shifts[group];
    std::uint64_t* const slots = tables.data() + tableStart[group];
    const std::size_t mask = tableStart[group + 1] - tableStart[group] - 1;
    std::fill(slots, slots + mask + 1, std::uint64_t{0});
    auto slotOf = [&](std::uint64_t tag) { return static_cast<std::size_t>((tag * kOdd) >> shift); };
    CharacterTable* table = counts != nullptr ? &threadCounts[group].table : nullptr;
    std::size_t distinct = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
      const std::size_t from = groupStart[block * (groups + 1) + group];
      const std::size_t to = groupStart[block * (groups + 1) + group + 1];
      // What a lookup reads is asked into the cache some entries before it
      // is needed, in three steps: a table of many texts is larger than the
      // cache, and so are the entries and their texts, read last a pass
      // before.  The slot first; a few entries later, if the slot holds the
      // same tag, the two entries; a few more, their texts.  The entry of a
      // text met for the first time is not read at all.
      constexpr std::size_t kSlotAhead = 16, kEntryAhead = 8, kTextAhead = 4;
      auto sameTagAt = [&](std::size_t j) -> std::uint64_t {  // the home slot of pair j if it holds j's tag, or 0
        const std::uint64_t slot = slots[slotOf(keyed[j] >> 32)];
        return slot != 0 && slot >> 32 == keyed[j] >> 32 ? slot : 0;
      };
      for (std::size_t j = from; j < to && j < from + kSlotAhead; ++j) {
        __builtin_prefetch(&slots[slotOf(keyed[j] >> 32)]);
      }
      for (std::size_t j = from; j < to; ++j) {
        if (j + kSlotAhead < to) __builtin_prefetch(&slots[slotOf(keyed[j + kSlotAhead] >> 32)]);
        if (j + kEntryAhead < to) {
          if (const std::uint64_t slot = sameTagAt(j + kEntryAhead)) {
            __builtin_prefetch(&entries[static_cast<std::uint32_t>(slot) - 1]);
            __builtin_prefetch(&entries[static_cast<std::uint32_t>(keyed[j + kEntryAhead])]);
          }
        }
        if (j + kTextAhead < to) {
          if (const std::uint64_t slot = sameTagAt(j + kTextAhead)) {
            PrefetchText(entries[static_cast<std::uint32_t>(slot) - 1].text);
            PrefetchText(entries[static_cast<std::uint32_t>(keyed[j + kTextAhead])].text);
          }
        }
        const std::uint64_t tag = keyed[j] >> 32;
        const auto entry = static_cast<std::uint32_t>(keyed[j]);
        std::size_t at = slotOf(tag);
        std::uint64_t first = entry;
        for (; slots[at] != 0; at = (at + 1) & mask) {
          const std::uint64_t slot = slots[at];
          if (slot >> 32 != tag) continue;
          const auto earlier = static_cast<std::uint32_t>(slot) - 1;
          if (SameText(entries[earlier].text, entries[entry].text)) {
            first = earlier;
            break;
          }
        }
        if (first == entry) {
          slots[at] = tag << 32 | (std::uint64_t{entry} + 1);
          ++distinct;
        } else if (table != nullptr) {
          table->UncountText(entries[entry].text);
        }
        keyed[j] = first << 32 | entry;
      }
    }
    distinctIn[group] = distinct;
  });
  LargeVector<std::uint64_t>().swap(tables);

  // 3. The first entry of each entry's text, each block writing its own
  // entries; then the numbers, in one walk in entry order.  The first entry
  // of a repeat comes before it, so it is numbered by then.
  RunOverBlocks(blocks, threads, [&](std::size_t, std::size_t block) {
    const std::size_t from = blockStart(block), to = blockStart(block + 1);
    for (std::size_t j = from; j < to; ++j) {
      index_[static_cast<std::uint32_t>(keyed[j])] = static_cast<std::uint32_t>(keyed[j] >> 32);
    }
  });
  LargeVector<std::uint64_t>().swap(keyed);
  std::size_t distinct = 0;
  for (const std::size_t n : distinctIn) distinct += n;
  first_.resize(distinct);
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t first = index_[i];
    if (first == i) {
      first_[number] = static_cast<std::uint32_t>(i);
      index_[i] = number++;
    } else {
      index_[i] = index_[first];
    }
  }

  if (counts == nullptr) return;
  for (const ThreadCounts& thread : threadCounts) counts->Add(thread.table);
  counts->CountTimes(u'\0', static_cast<std::uint32_t>(distinct));  // the end-of-string character of each text
}

}  // namespace strandel

// Finding each distinct text once.
//
// Identical texts are stored once in the stream, so every entry's text is
// looked up among the texts met before.  The lookup is an open-addressing
// table of 64-bit slots, each holding 32 bits of a text's hash and the
// text's number plus one (0 is an empty slot); the text itself is read from
// the entry where it first appeared, so no text is copied.  The table is
// probed linearly, doubled whenever it is two thirds full (slots are placed
// by their hash bits alone, so no text is read again) and dropped when all
// entries are numbered.
//
// The hash is seeded anew for each run, so no set of texts collides on
// every run; the numbering does not depend on it, only the time taken.
#include <chrono>
#include <cstring>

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

// Eight bytes (four code units) at a time; each step is a bijection of the
// state mixed with the next bytes.
std::uint64_t HashText(std::u16string_view text, std::uint64_t seed) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t bytes = text.size() * sizeof(char16_t);
  std::uint64_t h = seed ^ (bytes * kOdd);
  for (; bytes >= 8; bytes -= 8, p += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    h = (h ^ chunk) * kOdd;
    h ^= h >> 29;
  }
  if (bytes > 0) {
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, p, bytes);
    h = (h ^ chunk) * kOdd;
  }
  return Finish(h);
}

std::uint64_t RunSeed() {
  const int local = 0;
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return Finish(now ^ reinterpret_cast<std::uintptr_t>(&local) ^ kOdd);
}

}  // namespace

DistinctTexts::DistinctTexts(const EntryList& entries) {
  index_.reserve(entries.size());
  std::size_t shift = 54;  // 1024 slots to start with: the slot of a tag is its top 64 - shift bits, mixed
  LargeVector<std::uint64_t> slots(std::size_t{1} << (64 - shift), 0);
  auto slotOf = [&](std::uint64_t tag) { return static_cast<std::size_t>((tag * kOdd) >> shift); };
  const std::uint64_t seed = RunSeed();

  // The tags (the top half of each text's hash) are worked out first, the
  // two halves of the entries side by side when there are many.  The lookup
  // below asks a slot into the cache kAhead entries before it is needed: a
  // table of many texts is larger than the cache, and otherwise every lookup
  // would wait for memory.  A slot asked for before the table grows is merely
  // not used.
  const std::size_t count = entries.size();
  LargeVector<std::uint32_t> tags(count);
  auto hash = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (i + kTextsAhead < to) PrefetchText(entries[i + kTextsAhead].text);
      tags[i] = static_cast<std::uint32_t>(HashText(entries[i].text, seed) >> 32);
    }
  };
  RunInHalves(count, kSideBySideTexts, hash);
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < count && i < kAhead; ++i) __builtin_prefetch(&slots[slotOf(tags[i])]);

  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string_view text = entries[i].text;
    const std::uint64_t tag = tags[i];
    if (i + kAhead < count) __builtin_prefetch(&slots[slotOf(tags[i + kAhead])]);
    std::size_t mask = slots.size() - 1;
    std::size_t at = slotOf(tag);
    bool found = false;
    for (; slots[at] != 0; at = (at + 1) & mask) {
      const std::uint64_t slot = slots[at];
      const auto number = static_cast<std::uint32_t>(slot) - 1;
      if (slot >> 32 != tag) continue;
      const std::u16string_view first = entries[first_[number]].text;
      if (first.size() == text.size() &&
          (text.empty() || std::memcmp(first.data(), text.data(), text.size() * sizeof(char16_t)) == 0)) {
        index_.push_back(number);
        found = true;
        break;
      }
    }
    if (found) continue;

    const auto number = static_cast<std::uint32_t>(first_.size());
    first_.push_back(static_cast<std::uint32_t>(index_.size()));
    index_.push_back(number);
    slots[at] = tag << 32 | (static_cast<std::uint64_t>(number) + 1);
    if (3 * first_.size() <= 2 * slots.size()) continue;
    // More than two thirds full: twice the slots, each placed anew by its tag.
    LargeVector<std::uint64_t> old(2 * slots.size(), 0);
    old.swap(slots);
    --shift;
    mask = slots.size() - 1;
    for (const std::uint64_t moved : old) {
      if (moved == 0) continue;
      std::size_t to = slotOf(moved >> 32);
      while (slots[to] != 0) to = (to + 1) & mask;
      slots[to] = moved;
    }
  }
}

}  // namespace strandel

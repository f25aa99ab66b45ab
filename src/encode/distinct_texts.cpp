// Finding each distinct text once.
//
// Identical texts are stored once in the stream, so every entry's text is
// looked up among the texts met before.  The lookup is an open-addressing
// table of 64-bit slots, each holding 32 bits of a text's hash and the
// text's number plus one (0 is an empty slot); the text itself is read from
// the entry where it first appeared, so no text is copied.  The table is
// sized once from the number of entries (at most two thirds full), probed
// linearly, and dropped when all entries are numbered.
//
// The hash is seeded anew for each run, so no set of texts collides on
// every run; the numbering does not depend on it, only the time taken.
#include <algorithm>
#include <bit>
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
  const std::size_t count = entries.size();
  index_.resize(count);
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, count + count / 2 + 1));
  const std::size_t mask = capacity - 1;
  std::vector<std::uint64_t> slots(capacity, 0);
  const std::uint64_t seed = RunSeed();

  std::size_t i = 0;
  for (const TalkEntry& entry : entries) {
    const std::uint64_t hash = HashText(entry.text, seed);
    const std::uint64_t tag = hash >> 32;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    for (;;) {
      const std::uint64_t slot = slots[at];
      if (slot == 0) {
        const auto number = static_cast<std::uint32_t>(first_.size());
        first_.push_back(static_cast<std::uint32_t>(i));
        slots[at] = tag << 32 | (static_cast<std::uint64_t>(number) + 1);
        index_[i] = number;
        break;
      }
      if (slot >> 32 == tag) {
        const auto number = static_cast<std::uint32_t>(slot) - 1;
        if (entries[first_[number]].text == entry.text) {
          index_[i] = number;
          break;
        }
      }
      at = (at + 1) & mask;
    }
    ++i;
  }
}

}  // namespace strandel

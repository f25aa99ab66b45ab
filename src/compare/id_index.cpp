// Finding entries by ID: the hash table every comparison looks IDs up in,
// and the lists of IDs and texts an exchange file gives.
#include <cstdint>
#include <string>

#include "compare/compare.h"

namespace strandel {

IdIndex::IdIndex(std::size_t count) {
  unsigned bits = 4;
  while ((std::size_t{1} << bits) < 2 * count) ++bits;
  slots_.assign(std::size_t{1} << bits, Slot{});
  mask_ = (std::size_t{1} << bits) - 1;
  shift_ = 64 - bits;
}

// Fibonacci hashing: the high bits of the product spread IDs that rise one
// by one (as a table's usually do) over the whole table.
std::size_t IdIndex::Home(std::uint32_t id) const {
  return static_cast<std::size_t>((id * std::uint64_t{0x9E3779B97F4A7C15}) >> shift_);
}

std::size_t IdIndex::Add(std::uint32_t id, std::size_t place) {
  for (std::size_t at = Home(id);; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.placePlusOne == 0) {
      slot = {id, static_cast<std::uint32_t>(place + 1)};
      return kNone;
    }
    if (slot.id == id) return slot.placePlusOne - 1;
  }
}

std::size_t IdIndex::Find(std::uint32_t id) const {
  for (std::size_t at = Home(id);; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.placePlusOne == 0) return kNone;
    if (slot.id == id) return slot.placePlusOne - 1;
  }
}

std::string IdName(std::uint32_t id) { return FormatExchangeId(id); }

std::vector<IdText> SourcesOf(const ExchangeFile& file) {
  std::vector<IdText> list;
  list.reserve(file.entries.size());
  for (const ExchangeEntry& entry : file.entries) {
    if (!entry.obsolete) list.push_back({entry.id, entry.source});
  }
  return list;
}

std::vector<IdText> TargetsOf(const ExchangeFile& file) {
  std::vector<IdText> list;
  list.reserve(file.entries.size());
  for (const ExchangeEntry& entry : file.entries) {
    if (!entry.obsolete && entry.translated) list.push_back({entry.id, entry.target});
  }
  return list;
}

}  // namespace strandel

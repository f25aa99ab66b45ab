// The differences between two versions of a table, by ID.
//
// Linear in both lists: two lists whose IDs rise (as a table's do) are
// matched in one walk through both; others go into a hash table by ID, the
// new list walked in its order and each of its IDs looked up there.  A
// string of the old list that the new one lacks (removed) is shown where
// it stood: after the nearest string before it in the old list that is
// still there, so a block of removed strings appears as one block beside
// its neighbours, even when the new list moved those neighbours.
#include "compare/compare.h"

namespace strandel {

namespace {

// The first place of each ID of `list`; every later entry of an ID is
// named in `warnings` and marked in `repeated`.
template <typename Entry>
IdIndex IndexOf(std::span<const Entry> list, const char* which, std::vector<bool>& repeated, Warnings& warnings) {
  IdIndex index(list.size());
  repeated.assign(list.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::size_t first = index.Add(list[i].id, i);
    if (first == IdIndex::kNone) continue;
    repeated[i] = true;
    warnings.Add(std::string("IDs found again in the ") + which + " version",
                 "ID " + IdName(list[i].id) + " (entry " + std::to_string(i + 1) + " of the " + which +
                     " version) is also entry " + std::to_string(first + 1) + "; only the first is compared");
  }
  return index;
}

// Whether the IDs of a list rise strictly (as a table's usually do): then
// no ID repeats.
template <typename Entry>
bool Rising(std::span<const Entry> list) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i].id <= list[i - 1].id) return false;
  }
  return true;
}

constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;

// The diff of any two lists of entries with an `id`, whose entries of the
// same ID are compared by `same(oldPlace, newPlace)`; each change is given
// to `put` by its places, in the order of the diff.
template <typename Entry, typename Same, typename Put>
DiffSummary DiffPlaces(std::span<const Entry> oldEntries, std::span<const Entry> newEntries, Warnings& warnings,
                       Same same, Put put) {
  // For each new entry the place of its ID in the old list (kNoPlace: added,
  // or a repeated ID, marked in newRepeated), and which old entries are
  // still there.  Two lists whose IDs both rise are matched by one walk
  // through both, as two sorted lists are merged; any others through a
  // hash table of each.
  std::vector<std::uint32_t> place(newEntries.size(), kNoPlace);
  std::vector<bool> kept(oldEntries.size(), false);
  std::vector<bool> oldRepeated(oldEntries.size(), false);
  std::vector<bool> newRepeated(newEntries.size(), false);
  if (Rising(oldEntries) && Rising(newEntries)) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < newEntries.size(); ++i) {
      while (at < oldEntries.size() && oldEntries[at].id < newEntries[i].id) ++at;
      if (at < oldEntries.size() && oldEntries[at].id == newEntries[i].id) {
        place[i] = static_cast<std::uint32_t>(at);
        kept[at] = true;
      }
    }
  } else {
    const IdIndex oldIndex = IndexOf(oldEntries, "old", oldRepeated, warnings);
    IndexOf(newEntries, "new", newRepeated, warnings);  // marks the repeated IDs
    for (std::size_t i = 0; i < newEntries.size(); ++i) {
      if (newRepeated[i]) continue;
      const std::size_t found = oldIndex.Find(newEntries[i].id);
      if (found == IdIndex::kNone) continue;
      place[i] = static_cast<std::uint32_t>(found);
      kept[found] = true;
    }
  }

  // The changes in the new list's order; after each entry still there, the
  // removed ones that follow it in the old list, up to the next one still
  // there.
  DiffSummary summary;
  auto removedFrom = [&](std::size_t at) {
    for (; at < oldEntries.size() && !kept[at]; ++at) {
      if (oldRepeated[at]) continue;
      put(ChangeKind::kRemoved, oldEntries[at].id, at, kNoPlace);
      ++summary.removed;
    }
  };
  removedFrom(0);  // removed before the first entry still there
  for (std::size_t i = 0; i < newEntries.size(); ++i) {
    if (newRepeated[i]) continue;
    if (place[i] == kNoPlace) {
      put(ChangeKind::kAdded, newEntries[i].id, kNoPlace, i);
      ++summary.added;
      continue;
    }
    if (same(place[i], i)) {
      ++summary.unchanged;
    } else {
      put(ChangeKind::kChanged, newEntries[i].id, place[i], i);
      ++summary.changed;
    }
    removedFrom(place[i] + std::size_t{1});
  }
  return summary;
}

}  // namespace

Diff DiffById(std::span<const IdText> oldEntries, std::span<const IdText> newEntries, Warnings& warnings) {
  Diff diff;
  diff.summary = DiffPlaces(
      oldEntries, newEntries, warnings, [&](std::size_t o, std::size_t n) { return oldEntries[o].text == newEntries[n].text; },
      [&](ChangeKind kind, std::uint32_t id, std::size_t o, std::size_t n) {
        diff.changes.push_back({kind, id, o == kNoPlace ? std::u16string_view() : oldEntries[o].text,
                                n == kNoPlace ? std::u16string_view() : newEntries[n].text});
      });
  return diff;
}

PlacedDiff DiffByDigest(std::span<const IdDigest> oldEntries, std::span<const IdDigest> newEntries,
                        Warnings& warnings) {
  PlacedDiff diff;
  diff.summary = DiffPlaces(
      oldEntries, newEntries, warnings,
      [&](std::size_t o, std::size_t n) {
        return oldEntries[o].digest == newEntries[n].digest && oldEntries[o].units == newEntries[n].units;
      },
      [&](ChangeKind kind, std::uint32_t id, std::size_t o, std::size_t n) {
        diff.changes.push_back({kind, id, o == kNoPlace ? PlacedChange::kNone : o,
                                n == kNoPlace ? PlacedChange::kNone : n});
      });
  return diff;
}

std::string DiffSummaryLine(const DiffSummary& summary) {
  return std::to_string(summary.added) + " added, " + std::to_string(summary.removed) + " removed, " +
         std::to_string(summary.changed) + " changed, " + std::to_string(summary.unchanged) + " unchanged";
}

}  // namespace strandel

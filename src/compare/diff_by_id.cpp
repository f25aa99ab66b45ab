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
IdIndex IndexOf(std::span<const IdText> list, const char* which, std::vector<bool>& repeated, Warnings& warnings) {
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
bool Rising(std::span<const IdText> list) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i].id <= list[i - 1].id) return false;
  }
  return true;
}

constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;

}  // namespace

Diff DiffById(std::span<const IdText> oldEntries, std::span<const IdText> newEntries, Warnings& warnings) {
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
  Diff diff;
  auto removedFrom = [&](std::size_t at) {
    for (; at < oldEntries.size() && !kept[at]; ++at) {
      if (oldRepeated[at]) continue;
      diff.changes.push_back({ChangeKind::kRemoved, oldEntries[at].id, oldEntries[at].text, {}});
      ++diff.summary.removed;
    }
  };
  removedFrom(0);  // removed before the first entry still there
  for (std::size_t i = 0; i < newEntries.size(); ++i) {
    if (newRepeated[i]) continue;
    const IdText& entry = newEntries[i];
    if (place[i] == kNoPlace) {
      diff.changes.push_back({ChangeKind::kAdded, entry.id, {}, entry.text});
      ++diff.summary.added;
      continue;
    }
    const IdText& old = oldEntries[place[i]];
    if (old.text == entry.text) {
      ++diff.summary.unchanged;
    } else {
      diff.changes.push_back({ChangeKind::kChanged, entry.id, old.text, entry.text});
      ++diff.summary.changed;
    }
    removedFrom(place[i] + std::size_t{1});
  }
  return diff;
}

std::string DiffSummaryLine(const DiffSummary& summary) {
  return std::to_string(summary.added) + " added, " + std::to_string(summary.removed) + " removed, " +
         std::to_string(summary.changed) + " changed, " + std::to_string(summary.unchanged) + " unchanged";
}

}  // namespace strandel

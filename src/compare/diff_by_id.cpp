// The differences between two versions of a table, by ID.
//
// One pass over each list: the old list goes into a hash table by ID, the
// new list is walked in its order and each of its IDs looked up there.  A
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

}  // namespace

Diff DiffById(std::span<const IdText> oldEntries, std::span<const IdText> newEntries, Warnings& warnings) {
  std::vector<bool> oldRepeated;
  std::vector<bool> newRepeated;
  const IdIndex oldIndex = IndexOf(oldEntries, "old", oldRepeated, warnings);
  const IdIndex newIndex = IndexOf(newEntries, "new", newRepeated, warnings);

  // Which old entries are still there, and for each of those the removed
  // ones that follow it in the old list (up to the next one still there):
  // removedAfter[i] is the first old place after i, runs end where the next
  // kept entry stands.
  std::vector<bool> kept(oldEntries.size(), false);
  for (std::size_t i = 0; i < oldEntries.size(); ++i) {
    kept[i] = !oldRepeated[i] && newIndex.Find(oldEntries[i].id) != IdIndex::kNone;
  }
  Diff diff;
  auto removedFrom = [&](std::size_t place) {
    for (; place < oldEntries.size() && !kept[place]; ++place) {
      if (oldRepeated[place]) continue;
      diff.changes.push_back({ChangeKind::kRemoved, oldEntries[place].id, oldEntries[place].text, {}});
      ++diff.summary.removed;
    }
  };
  removedFrom(0);  // removed before the first entry still there
  for (std::size_t i = 0; i < newEntries.size(); ++i) {
    if (newRepeated[i]) continue;
    const IdText& entry = newEntries[i];
    const std::size_t old = oldIndex.Find(entry.id);
    if (old == IdIndex::kNone) {
      diff.changes.push_back({ChangeKind::kAdded, entry.id, {}, entry.text});
      ++diff.summary.added;
      continue;
    }
    if (oldEntries[old].text == entry.text) {
      ++diff.summary.unchanged;
    } else {
      diff.changes.push_back({ChangeKind::kChanged, entry.id, oldEntries[old].text, entry.text});
      ++diff.summary.changed;
    }
    removedFrom(old + 1);
  }
  return diff;
}

std::string DiffSummaryLine(const DiffSummary& summary) {
  return std::to_string(summary.added) + " added, " + std::to_string(summary.removed) + " removed, " +
         std::to_string(summary.changed) + " changed, " + std::to_string(summary.unchanged) + " unchanged";
}

}  // namespace strandel

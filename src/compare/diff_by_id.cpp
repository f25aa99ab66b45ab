// The differences between two versions of a table, by ID.
//
// Linear in both lists: the IDs are matched by JoinIds (one walk through
// both when the old IDs rise, as a table's do; hash tables otherwise), the
// new list walked in its order.  A string of the old list that the new one
// lacks (removed) is shown where it stood: after the nearest string before
// it in the old list that is still there, so a block of removed strings
// appears as one block beside its neighbours, even when the new list moved
// those neighbours.
#include "compare/compare.h"

namespace strandel {

namespace {

// Each repeated ID of a list named in `warnings` and marked in `repeated`,
// given the first place of each repeat's ID (IdJoin::kNoPlace for a first
// entry; an empty `first`: none repeats).
void WarnRepeated(std::span<const std::uint32_t> ids, const LargeVector<std::uint32_t>& first, const char* which,
                  std::vector<bool>& repeated, Warnings& warnings) {
  repeated.assign(ids.size(), false);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i] == IdJoin::kNoPlace) continue;
    repeated[i] = true;
    warnings.Add(std::string("IDs found again in the ") + which + " version",
                 "ID " + IdName(ids[i]) + " (entry " + std::to_string(i + 1) + " of the " + which +
                     " version) is also entry " + std::to_string(first[i] + std::size_t{1}) +
                     "; only the first is compared");
  }
}

constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;

// Entries from which the IDs of the two lists are taken on two threads: a
// thread costs tens of microseconds to start, as long as taking some
// hundred thousand IDs.
constexpr std::size_t kIdsSideBySideFrom = std::size_t{1} << 18;

// The diff of any two lists of entries with an `id`, whose entries of the
// same ID are compared by `same(oldPlace, newPlace)`; each change is given
// to `put` by its places, in the order of the diff.
template <typename Entry, typename Same, typename Put>
DiffSummary DiffPlaces(std::span<const Entry> oldEntries, std::span<const Entry> newEntries, Warnings& warnings,
                       Same same, Put put) {
  // For each new entry the place of its ID in the old list (kNoPlace: added,
  // or a repeated ID, marked in newRepeated), and which old entries are
  // still there (JoinIds: linear, one walk when the old IDs rise).
  // The two lists of IDs taken side by side when they are long (each is a
  // walk through memory the size of its entries).
  LargeVector<std::uint32_t> oldIds, newIds;
  auto takeOld = [&] { oldIds = IdsOf(oldEntries); };
  auto takeNew = [&] { newIds = IdsOf(newEntries); };
  if (oldEntries.size() + newEntries.size() >= kIdsSideBySideFrom) {
    RunSideBySide(takeOld, takeNew);
  } else {
    takeOld();
    takeNew();
  }
  IdJoin join = JoinIds(oldIds, newIds);
  std::vector<bool> oldRepeated, newRepeated;
  WarnRepeated(oldIds, join.oldFirst, "old", oldRepeated, warnings);
  WarnRepeated(newIds, join.newFirst, "new", newRepeated, warnings);
  const LargeVector<std::uint32_t>& place = join.oldPlace;
  std::vector<bool> kept(oldEntries.size(), false);
  for (const std::uint32_t at : place) {
    if (at != kNoPlace) kept[at] = true;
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
        return oldEntries[o].digest == newEntries[n].digest && oldEntries[o].length == newEntries[n].length;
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

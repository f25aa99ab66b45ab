// Matching two lists by ID in one walk when the old IDs rise (see IdJoin).
//
// A patched table keeps its old IDs in their order, drops some and puts
// new ones among them (often higher than any old one).  The walk keeps a
// cursor just past the last old entry found: the next new ID is most often
// the one there; one further on (old entries removed between) is found by
// galloping forward, steps of 1, 2, 4, ... and then halving, in steps of
// the order of the logarithm of the distance; one not there at all (an
// added ID) costs the logarithm of the list.  Should a list cost more than
// a few steps an entry, in the worst case a logarithm each, the walk gives
// up and the hash tables take over, so no input costs more than linear
// time.
#include <algorithm>

#include "compare/compare.h"

namespace strandel {

namespace {

constexpr std::uint32_t kNoPlace = IdJoin::kNoPlace;

bool Rising(std::span<const std::uint32_t> ids) {
  for (std::size_t i = 1; i < ids.size(); ++i) {
    if (ids[i] <= ids[i - 1]) return false;
  }
  return true;
}

// The first place of each ID in `ids`, each repeat's first place in
// `first` (kNoPlace for a first entry).
IdIndex IndexOf(std::span<const std::uint32_t> ids, LargeVector<std::uint32_t>& first) {
  IdIndex index(ids.size());
  first.assign(ids.size(), kNoPlace);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::size_t at = index.Add(ids[i], i);
    if (at != IdIndex::kNone) first[i] = static_cast<std::uint32_t>(at);
  }
  return index;
}

// Both lists through hash tables.
void JoinByIndex(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds, IdJoin& join) {
  LargeVector<std::uint32_t> oldFirst;
  const IdIndex oldIndex = IndexOf(oldIds, oldFirst);
  if (std::any_of(oldFirst.begin(), oldFirst.end(), [](std::uint32_t f) { return f != kNoPlace; })) {
    join.oldFirst = std::move(oldFirst);
  }
  IndexOf(newIds, join.newFirst);
  join.oldPlace.assign(newIds.size(), kNoPlace);
  for (std::size_t i = 0; i < newIds.size(); ++i) {
    if (join.newFirst[i] != kNoPlace) continue;
    const std::size_t found = oldIndex.Find(newIds[i]);
    if (found != IdIndex::kNone) join.oldPlace[i] = static_cast<std::uint32_t>(found);
  }
}

// The place of `id` in `ids` (rising), looked for from `at` outwards, or
// kNoPlace; each probe counts a step.
std::uint32_t Locate(std::span<const std::uint32_t> ids, std::size_t at, std::uint32_t id, std::size_t& steps) {
  const std::size_t n = ids.size();
  // [low, high): the part of the list that can hold the ID.
  std::size_t low = 0, high = n;
  ++steps;
  if (at < n && ids[at] == id) return static_cast<std::uint32_t>(at);
  if (at < n && ids[at] < id) {
    low = at + 1;
    for (std::size_t step = 1;; step *= 2) {
      ++steps;
      if (n - low <= step || ids[low + step - 1] >= id) {
        high = std::min(n, low + step);
        break;
      }
      low += step;
    }
  } else {
    high = std::min(at, n);
    for (std::size_t step = 1;; step *= 2) {
      ++steps;
      if (high <= step || ids[high - step] <= id) {
        low = high <= step ? 0 : high - step;
        break;
      }
      high -= step;
    }
  }
  while (low < high) {
    ++steps;
    const std::size_t middle = low + (high - low) / 2;
    if (ids[middle] < id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < n && ids[low] == id ? static_cast<std::uint32_t>(low) : kNoPlace;
}

// The old IDs rise (so none repeats); the new ones are found from a cursor.
// False when that cost more than its budget (the join is then not made).
bool JoinByWalk(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds, IdJoin& join) {
  join.oldPlace.assign(newIds.size(), kNoPlace);
  join.newFirst.assign(newIds.size(), kNoPlace);
  LargeVector<std::uint32_t> takenBy(oldIds.size(), kNoPlace);  // the new entry each old one went to
  std::vector<std::uint32_t> missing;                            // new entries whose ID the old list lacks
  const std::size_t budget = 8 * (oldIds.size() + newIds.size()) + 64;
  std::size_t steps = 0, at = 0;
  for (std::size_t i = 0; i < newIds.size(); ++i) {
    const std::uint32_t place = Locate(oldIds, at, newIds[i], steps);
    if (steps > budget) return false;
    if (place == kNoPlace) {
      missing.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    if (takenBy[place] != kNoPlace) {
      join.newFirst[i] = takenBy[place];
      continue;
    }
    takenBy[place] = static_cast<std::uint32_t>(i);
    join.oldPlace[i] = place;
    at = std::size_t{place} + 1;
  }
  // Repeats among the IDs the old list lacks.
  IdIndex index(missing.size());
  for (const std::uint32_t i : missing) {
    const std::size_t first = index.Add(newIds[i], i);
    if (first != IdIndex::kNone) join.newFirst[i] = static_cast<std::uint32_t>(first);
  }
  return true;
}

}  // namespace

IdJoin JoinIds(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds) {
  IdJoin join;
  if (!Rising(oldIds)) {
    JoinByIndex(oldIds, newIds, join);
    return join;
  }
  if (Rising(newIds)) {
    // Two rising lists: merged as two sorted lists are.
    join.oldPlace.assign(newIds.size(), kNoPlace);
    join.newFirst.assign(newIds.size(), kNoPlace);
    std::size_t at = 0;
    for (std::size_t i = 0; i < newIds.size(); ++i) {
      while (at < oldIds.size() && oldIds[at] < newIds[i]) ++at;
      if (at < oldIds.size() && oldIds[at] == newIds[i]) join.oldPlace[i] = static_cast<std::uint32_t>(at);
    }
    return join;
  }
  if (!JoinByWalk(oldIds, newIds, join)) {
    join = IdJoin();
    JoinByIndex(oldIds, newIds, join);
  }
  return join;
}

}  // namespace strandel

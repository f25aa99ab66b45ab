// Carrying a translation into a new version of the source, by ID.
//
// The ID decides: an entry of the new source takes the translation of the
// old entry with its ID, whatever the texts, and no text is matched by
// similarity.  When the source text stayed, the entry is as it was; when it
// changed, the translation is kept for the translator to review, marked
// fuzzy, with the source it was made from recorded beside it.  An ID the new
// source lacks keeps its translation as an obsolete entry; one without a
// translation has nothing to keep and is left out.  The IDs are matched by
// JoinIds (one walk when the old IDs rise, hash tables otherwise) and the
// lists walked once more, in parts side by side: linear in both.
//
// The old entries are changed where they stand and the result is first a
// plan, the list of where each of its entries is held (PlanUpdate): the
// writer can take the entries from there (UpdatedEntries), and a million of
// them, a quarter of a gigabyte, are neither moved nor copied.  A caller
// that wants the file puts it together from the plan (UpdatedFile), in the
// old file's own room where it fits and the kept entries keep their order,
// as after a patch; in a new vector otherwise.
#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

#include "compare/compare.h"

namespace strandel {

namespace {

void WarnRepeated(std::uint32_t id, std::size_t place, std::size_t first, const char* which, Warnings& warnings) {
  warnings.Add(std::string("IDs found again in the ") + which,
               "ID " + IdName(id) + " (entry " + std::to_string(place + 1) + " of the " + which + ") is also entry " +
                   std::to_string(first + 1) + "; only the first is used");
}

}  // namespace

std::string UpdateSummaryLine(const UpdateCounts& counts) {
  std::string line = std::to_string(counts.kept) + " kept, " + std::to_string(counts.fuzzy) + " fuzzy, ";
  if (counts.stillFuzzy != 0) line += std::to_string(counts.stillFuzzy) + " still fuzzy, ";
  line += std::to_string(counts.added) + " new, " + std::to_string(counts.untranslated) + " untranslated, ";
  if (counts.dropped != 0) return line + std::to_string(counts.dropped) + " obsolete dropped";
  line += std::to_string(counts.obsolete) + " obsolete";
  if (counts.removed != 0) line += ", " + std::to_string(counts.removed) + " removed untranslated";
  return line;
}

namespace {

constexpr std::uint32_t kNoPlace = IdJoin::kNoPlace;
using From = UpdatePlan::From;
using Slot = UpdatePlan::Slot;

std::atomic<std::size_t> gEntriesPerPart{0};

// A part is large enough that its thread costs nothing beside its work (a
// few milliseconds of it), small enough that a million entries keep every
// core busy.
constexpr std::size_t kEntriesPerPart = std::size_t{1} << 16;
constexpr std::size_t kMostParts = 8;

// The parts of a walk over `count` entries: [count * k / parts, count * (k
// + 1) / parts) for k in [0, parts).
std::size_t PartsFor(std::size_t count) {
  const std::size_t perPart = gEntriesPerPart.load();
  if (perPart != 0) return std::max<std::size_t>(1, std::min<std::size_t>(count / perPart, 64));
  return ThreadsFor(count, kEntriesPerPart, kMostParts);
}

// What one part of a walk found: its counts, its warnings, and the slots
// it made that are put after those of the parts before it.
struct PartResult {
  std::vector<Slot> slots;
  UpdateCounts counts;
  Warnings warnings;
};

void AddCounts(UpdateCounts& to, const UpdateCounts& from) {
  to.kept += from.kept;
  to.fuzzy += from.fuzzy;
  to.stillFuzzy += from.stillFuzzy;
  to.added += from.added;
  to.untranslated += from.untranslated;
  to.obsolete += from.obsolete;
  to.removed += from.removed;
  to.dropped += from.dropped;
}

void RunParts(std::size_t parts, const std::function<void(std::size_t part)>& work) {
  if (parts == 1) {
    work(0);
  } else {
    RunInParts(parts, work);
  }
}

// Runs `walk(from, to, part)` over [0, count) in parts side by side and puts
// their slots, counts and warnings after those of `plan`, in order: one pass's.
template <typename Walk>
void WalkInParts(std::size_t count, UpdatePlan& plan, UpdateCounts& counts, Warnings& warnings, Walk walk) {
  const std::size_t parts = PartsFor(count);
  std::vector<PartResult> results(parts);
  RunParts(parts, [&](std::size_t k) { walk(count * k / parts, count * (k + 1) / parts, results[k]); });
  std::size_t total = plan.slots.size();
  for (const PartResult& result : results) total += result.slots.size();
  plan.slots.reserve(total);
  for (PartResult& result : results) {
    plan.slots.insert(plan.slots.end(), result.slots.begin(), result.slots.end());
    AddCounts(counts, result.counts);
    warnings.Append(std::move(result.warnings));
  }
}

// The new entry `source` carried: the old entry of its ID changed where it
// stands (its strings are not copied).  `same`: the caller found the new
// text to be the old source and left it out.
void Carry(ExchangeEntry& entry, TableString& source, bool same, bool hasSources, UpdateCounts& counts) {
  entry.obsolete = false;
  if (!entry.translated) {
    // The lines a PO file held for the entry (ExchangeEntry::poLines)
    // stay only where nothing written of it changes.
    if (!same) {
      entry.source = std::move(source.text);
      DropPoLines(entry);
    }
    // Nothing to carry; whatever was recorded about a translation goes.
    entry.target.clear();
    entry.fuzzy = false;
    entry.hasPreviousSource = false;
    entry.previousSource.clear();
    ++counts.untranslated;
    return;
  }
  // A file of one language (a flat JSON object) records no source text:
  // whether it changed cannot be seen, and the ID alone decides.
  if (same || entry.source == source.text || !hasSources || !entry.hasSource) {
    if (!same && entry.source != source.text) DropPoLines(entry);
    if (!same) entry.source = std::move(source.text);
    entry.hasSource = true;
    ++(entry.fuzzy ? counts.stillFuzzy : counts.kept);
    return;
  }
  // The translation was made from the previous source when the entry was
  // fuzzy already and one was recorded; from its source otherwise.
  if (!(entry.fuzzy && entry.hasPreviousSource)) {
    entry.previousSource = std::move(entry.source);
    entry.hasPreviousSource = true;
  }
  entry.source = std::move(source.text);
  entry.fuzzy = true;
  // A fuzzy entry is never written as the lines it had (ExchangeEntry::
  // poLines), which hold its translation still: the PO writer copies that
  // from them, as written before, and no one reads it again here.
  ++counts.fuzzy;
}

}  // namespace

void SetUpdateParts(std::size_t entriesPerPart) { gEntriesPerPart = entriesPerPart; }

void PlanUpdate(ExchangeFile& old, std::vector<TableString>& newSource, bool dropObsolete, UpdateCounts& counts,
                Warnings& warnings, UpdatePlan& plan, const std::vector<bool>* sameAsOld, const IdJoin* given) {
  counts = {};
  plan.slots.clear();
  // The IDs matched by JoinIds (one walk when the old IDs rise), unless the
  // caller matched them already.
  IdJoin made;
  if (given == nullptr) {
    made = JoinIds(IdsOf(std::span<const ExchangeEntry>(old.entries)), IdsOf(std::span<const TableString>(newSource)));
  }
  const IdJoin& join = given != nullptr ? *given : made;
  for (std::size_t i = 0; i < join.oldFirst.size(); ++i) {
    if (join.oldFirst[i] != kNoPlace) WarnRepeated(old.entries[i].id, i, join.oldFirst[i], "exchange file", warnings);
  }
  if (!old.hasSources && !old.entries.empty()) {
    warnings.Add("exchange files without source texts",
                 "the exchange file records no source text: each translation is kept by its ID, and a changed "
                 "source is not marked fuzzy");
  }
  // Each new entry touches only the old entry of its ID, which no other
  // new entry has (a repeat of an ID is left out): the new source is walked
  // in parts side by side, each part's slots, counts and warnings put
  // after those of the parts before it.  Then the old entries left, in
  // parts too: the obsolete ones come after every new one, in their order.
  //
  // Each new entry that does not repeat an ID has one slot, so a part's
  // slots are counted first and each part writes its own where they go in
  // the plan: the plan's memory (8 MB for a million entries) is touched for
  // the first time on all threads, not on this one, and never copied.
  std::vector<std::uint8_t> used(old.entries.size(), 0);
  const bool hasSources = old.hasSources;
  const std::size_t count = newSource.size();
  const std::size_t parts = PartsFor(count);
  const auto partStart = [&](std::size_t k) { return count * k / parts; };
  std::vector<std::size_t> firstSlot(parts + 1, 0);
  RunParts(parts, [&](std::size_t k) {
    std::size_t slots = 0;
    for (std::size_t i = partStart(k); i < partStart(k + 1); ++i) slots += join.newFirst[i] == kNoPlace ? 1 : 0;
    firstSlot[k + 1] = slots;
  });
  for (std::size_t k = 0; k < parts; ++k) firstSlot[k + 1] += firstSlot[k];
  // Room for the obsolete ones too (address space until they are put in).
  plan.slots.reserve(firstSlot[parts] + old.entries.size());
  plan.slots.resize(firstSlot[parts]);  // left as it is until each part writes its own
  std::vector<PartResult> results(parts);
  RunParts(parts, [&](std::size_t k) {
    PartResult& part = results[k];
    Slot* slot = plan.slots.data() + firstSlot[k];
    for (std::size_t i = partStart(k); i < partStart(k + 1); ++i) {
      if (join.newFirst[i] != kNoPlace) {
        WarnRepeated(newSource[i].id, i, join.newFirst[i], "new source", part.warnings);
        continue;
      }
      const std::uint32_t place = join.oldPlace[i];
      if (place == kNoPlace) {
        *slot++ = {static_cast<std::uint32_t>(i), From::kNew};
        ++part.counts.added;
        continue;
      }
      used[place] = 1;
      *slot++ = {place, From::kOld};
      Carry(old.entries[place], newSource[i], sameAsOld != nullptr && (*sameAsOld)[i], hasSources, part.counts);
    }
  });
  for (PartResult& part : results) {
    AddCounts(counts, part.counts);
    warnings.Append(std::move(part.warnings));
  }
  WalkInParts(old.entries.size(), plan, counts, warnings, [&](std::size_t from, std::size_t to, PartResult& part) {
    for (std::size_t i = from; i < to; ++i) {
      // Carried, or a repeated ID.
      if (used[i] != 0 || (!join.oldFirst.empty() && join.oldFirst[i] != kNoPlace)) continue;
      if (dropObsolete) {
        ++part.counts.dropped;
        continue;
      }
      // An obsolete entry is kept for its translation: without one there
      // is nothing to keep (gettext's tools drop it too).
      ExchangeEntry& entry = old.entries[i];
      if (!entry.translated) {
        ++part.counts.removed;
        continue;
      }
      // As a fuzzy entry, an obsolete one keeps its translation in its
      // lines for the PO writer.
      entry.obsolete = true;
      part.slots.push_back({static_cast<std::uint32_t>(i), From::kObsolete});
      ++part.counts.obsolete;
    }
  });
}

ExchangeFile UpdatedFile(ExchangeFile old, std::vector<TableString> newSource, const UpdatePlan& plan) {
  const LargeVector<Slot>& slots = plan.slots;
  ExchangeFile updated;
  updated.sourceLanguage = std::move(old.sourceLanguage);
  updated.targetLanguage = std::move(old.targetLanguage);
  updated.poHeader = std::move(old.poHeader);
  auto made = [&](const Slot& slot) {
    ExchangeEntry entry;
    entry.id = newSource[slot.index].id;
    entry.source = std::move(newSource[slot.index].text);
    return entry;
  };
  // In the old file's own room where it holds the result and the old
  // entries kept come in the order they had (the IDs rise in both, as a
  // patch leaves them): each moves within the vector, to the left in rising
  // order, to the right in falling order, so that none lands on one not yet
  // moved; the obsolete ones are set aside first, and the new ones and the
  // obsolete ones go into the places left.  No second vector of a million
  // entries, no fresh memory for it.
  bool inPlace = slots.size() <= old.entries.capacity();
  std::uint32_t last = 0;
  bool seen = false;
  for (std::size_t r = 0; r < slots.size() && inPlace; ++r) {
    if (slots[r].from != From::kOld) continue;
    inPlace = !seen || slots[r].index > last;
    last = slots[r].index;
    seen = true;
  }
  if (inPlace) {
    LargeVector<ExchangeEntry>& room = old.entries;
    LargeVector<ExchangeEntry> aside;
    for (const Slot& slot : slots) {
      if (slot.from == From::kObsolete) aside.push_back(std::move(room[slot.index]));
    }
    if (room.size() < slots.size()) room.resize(slots.size());
    for (std::size_t r = 0; r < slots.size(); ++r) {
      if (slots[r].from == From::kOld && slots[r].index > r) room[r] = std::move(room[slots[r].index]);
    }
    for (std::size_t r = slots.size(); r-- > 0;) {
      if (slots[r].from == From::kOld && slots[r].index < r) room[r] = std::move(room[slots[r].index]);
    }
    std::size_t next = 0;
    for (std::size_t r = 0; r < slots.size(); ++r) {
      if (slots[r].from == From::kNew) room[r] = made(slots[r]);
      if (slots[r].from == From::kObsolete) room[r] = std::move(aside[next++]);
    }
    room.resize(slots.size());
    updated.entries = std::move(room);
    return updated;
  }
  // Otherwise into room made once for all of them: a vector of a million
  // entries grown past its room would move them all into one twice as
  // large.  Its pages are cleared by the kernel as they are first touched:
  // on threads side by side, not one by one as the entries are put in.
  updated.entries.reserve(slots.size());
  TouchInParts(updated.entries.data(), slots.size() * sizeof(ExchangeEntry),
               ThreadsFor(slots.size(), std::size_t{1} << 16, 8));
  for (const Slot& slot : slots) {
    if (slot.from == From::kNew) {
      updated.entries.push_back(made(slot));
    } else {
      updated.entries.push_back(std::move(old.entries[slot.index]));
    }
  }
  return updated;
}

UpdatedEntries::UpdatedEntries(const ExchangeFile& old, const std::vector<TableString>& newSource,
                               const UpdatePlan& plan, std::size_t perBlock)
    : old_(old), newSource_(newSource), plan_(plan), perBlock_(std::max<std::size_t>(1, perBlock)) {}

std::size_t UpdatedEntries::blocks() const { return (plan_.slots.size() + perBlock_ - 1) / perBlock_; }

void UpdatedEntries::Fill(std::size_t block, std::size_t, std::vector<EntryView>& views) {
  const std::size_t from = block * perBlock_;
  const std::size_t to = std::min(plan_.slots.size(), from + perBlock_);
  for (std::size_t r = from; r < to; ++r) {
    const Slot& slot = plan_.slots[r];
    if (slot.from != From::kNew) {
      views.push_back(ViewOf(old_.entries[slot.index]));
      continue;
    }
    // What UpdatedFile makes of a new entry: its ID and source, nothing else.
    EntryView& view = views.emplace_back();
    view.id = newSource_[slot.index].id;
    view.source = newSource_[slot.index].text;
  }
}

ExchangeFile UpdateById(ExchangeFile old, std::vector<TableString> newSource, bool dropObsolete, UpdateCounts& counts,
                        Warnings& warnings, const std::vector<bool>* sameAsOld) {
  UpdatePlan plan;
  PlanUpdate(old, newSource, dropObsolete, counts, warnings, plan, sameAsOld);
  return UpdatedFile(std::move(old), std::move(newSource), plan);
}

}  // namespace strandel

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
// lists walked once more: linear in both.  The result is put together in
// the old file's own room where it fits and the kept entries keep their
// order, as after a patch; in a new vector otherwise.
#include <algorithm>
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

ExchangeFile UpdateById(ExchangeFile old, std::vector<TableString> newSource, bool dropObsolete, UpdateCounts& counts,
                        Warnings& warnings, const std::vector<bool>* sameAsOld) {
  counts = {};
  // The IDs matched by JoinIds: one walk when the old IDs rise.
  const IdJoin join = JoinIds(IdsOf(std::span<const ExchangeEntry>(old.entries)),
                              IdsOf(std::span<const TableString>(newSource)));
  for (std::size_t i = 0; i < join.oldFirst.size(); ++i) {
    if (join.oldFirst[i] != IdJoin::kNoPlace) {
      WarnRepeated(old.entries[i].id, i, join.oldFirst[i], "exchange file", warnings);
    }
  }
  if (!old.hasSources && !old.entries.empty()) {
    warnings.Add("exchange files without source texts",
                 "the exchange file records no source text: each translation is kept by its ID, and a changed "
                 "source is not marked fuzzy");
  }
  // What each entry of the result is made from, in its order: an old
  // entry (changed where it stands), an obsolete one, or a new source's.
  enum class From : std::uint8_t { kOld, kObsolete, kNew };
  struct Slot {
    std::uint32_t index;  // into the old entries, or the new source
    From from;
  };
  std::vector<Slot> slots;
  slots.reserve(newSource.size());
  std::vector<bool> used(old.entries.size(), false);
  for (std::size_t i = 0; i < newSource.size(); ++i) {
    TableString& source = newSource[i];
    if (join.newFirst[i] != IdJoin::kNoPlace) {
      WarnRepeated(source.id, i, join.newFirst[i], "new source", warnings);
      continue;
    }
    const std::size_t place = join.oldPlace[i];
    if (place == IdJoin::kNoPlace) {
      slots.push_back({static_cast<std::uint32_t>(i), From::kNew});
      ++counts.added;
      continue;
    }
    used[place] = true;
    slots.push_back({static_cast<std::uint32_t>(place), From::kOld});
    // The old entry is changed where it stands and moved into the result
    // below (its strings are not copied).
    ExchangeEntry& entry = old.entries[place];
    entry.obsolete = false;
    // The new source's text, unless the caller found it to be the old
    // source and left it out.
    const bool same = sameAsOld != nullptr && (*sameAsOld)[i];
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
      continue;
    }
    // A file of one language (a flat JSON object) records no source text:
    // whether it changed cannot be seen, and the ID alone decides.
    if (same || entry.source == source.text || !old.hasSources || !entry.hasSource) {
      if (!same && entry.source != source.text) DropPoLines(entry);
      if (!same) entry.source = std::move(source.text);
      entry.hasSource = true;
      ++(entry.fuzzy ? counts.stillFuzzy : counts.kept);
      continue;
    }
    // The translation was made from the previous source when the entry was
    // fuzzy already and one was recorded; from its source otherwise.
    if (!(entry.fuzzy && entry.hasPreviousSource)) {
      entry.previousSource = std::move(entry.source);
      entry.hasPreviousSource = true;
    }
    entry.source = std::move(source.text);
    entry.fuzzy = true;
    DropPoLines(entry);
    ++counts.fuzzy;
  }
  for (std::size_t i = 0; i < old.entries.size(); ++i) {
    // Carried, or a repeated ID.
    if (used[i] || (!join.oldFirst.empty() && join.oldFirst[i] != IdJoin::kNoPlace)) continue;
    if (dropObsolete) {
      ++counts.dropped;
      continue;
    }
    // An obsolete entry is kept for its translation: without one there is
    // nothing to keep (gettext's tools drop it too).
    ExchangeEntry& entry = old.entries[i];
    if (!entry.translated) {
      ++counts.removed;
      continue;
    }
    entry.obsolete = true;
    DropPoLines(entry);
    slots.push_back({static_cast<std::uint32_t>(i), From::kObsolete});
    ++counts.obsolete;
  }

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

}  // namespace strandel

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
// lists walked once more: linear in both.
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
  ExchangeFile updated;
  updated.sourceLanguage = std::move(old.sourceLanguage);
  updated.targetLanguage = std::move(old.targetLanguage);
  updated.poHeader = std::move(old.poHeader);
  // Room for every entry the result gets, the obsolete ones too, made once:
  // a vector of a million entries grown past its room would move them all
  // into one twice as large.  Each old entry is matched once at most, and
  // the obsolete ones are those neither matched nor repeats.
  const auto given = [](std::uint32_t place) { return place != IdJoin::kNoPlace; };
  const auto carried = static_cast<std::size_t>(std::count_if(join.oldPlace.begin(), join.oldPlace.end(), given));
  const auto oldRepeats = static_cast<std::size_t>(std::count_if(join.oldFirst.begin(), join.oldFirst.end(), given));
  const std::size_t count = newSource.size() + (dropObsolete ? 0 : old.entries.size() - carried - oldRepeats);
  updated.entries.reserve(count);
  // Its pages are cleared by the kernel as they are first touched: on
  // threads side by side, not one by one as the entries are put in.
  TouchInParts(updated.entries.data(), count * sizeof(ExchangeEntry), ThreadsFor(count, std::size_t{1} << 16, 8));
  std::vector<bool> used(old.entries.size(), false);
  for (std::size_t i = 0; i < newSource.size(); ++i) {
    TableString& source = newSource[i];
    if (join.newFirst[i] != IdJoin::kNoPlace) {
      WarnRepeated(source.id, i, join.newFirst[i], "new source", warnings);
      continue;
    }
    const std::size_t place = join.oldPlace[i];
    if (place == IdJoin::kNoPlace) {
      ExchangeEntry& entry = updated.entries.emplace_back();
      entry.id = source.id;
      entry.source = std::move(source.text);
      ++counts.added;
      continue;
    }
    used[place] = true;
    // The old entry moves into the new file (its strings are not copied);
    // only its ID stays behind, for the obsolete ones below.
    ExchangeEntry& entry = updated.entries.emplace_back(std::move(old.entries[place]));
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
    if (!old.entries[i].translated) {
      ++counts.removed;
      continue;
    }
    ExchangeEntry& entry = updated.entries.emplace_back(std::move(old.entries[i]));
    entry.obsolete = true;
    DropPoLines(entry);
    ++counts.obsolete;
  }
  return updated;
}

}  // namespace strandel

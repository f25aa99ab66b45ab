// Fuzz target: diff, update and check on two versions made from the input.
//
// The bytes give two lists of entries: each entry is one byte of ID (a few
// IDs, so that they repeat, move and come and go between the versions; a
// byte with the high bit set also ends the first list) and up to 15 code
// units of text from the bytes after it.  Properties:
//   - a version compared with itself has no change;
//   - the counts of a diff add up: added + changed + unchanged is the number
//     of distinct IDs of the new version, removed + changed + unchanged that
//     of the old one, and each change is one of them;
//   - every rendering writes, and the ID-only one writes one line a change;
//   - an update of the old version's translation to the new source has an
//     entry for every distinct new ID, in the new order, then the obsolete
//     ones (the removed IDs that had a translation), and its counts add up
//     the same way;
//   - the checks run on the pairs, and name only IDs the pairs have.
#include <set>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "fuzz_support.h"

namespace {

using namespace strandel;

struct Versions {
  std::vector<std::u16string> texts;  // owns the texts of both lists
  std::vector<IdText> before, after;
};

Versions Split(const std::uint8_t* data, std::size_t size) {
  Versions v;
  v.texts.reserve(size);
  std::vector<std::pair<std::uint32_t, std::size_t>> parts[2];
  int list = 0;
  for (std::size_t at = 0; at < size;) {
    const std::uint8_t head = data[at++];
    if ((head & 0x80) != 0 && list == 0) list = 1;
    const std::size_t units = head & 0x0F;
    std::u16string text;
    for (std::size_t i = 0; i < units && at + 1 < size; ++i, at += 2) {
      text.push_back(static_cast<char16_t>(data[at] | data[at + 1] << 8));
    }
    // IDs 0 to 7 and one negative ID.
    const std::uint32_t id = (head >> 4 & 0x07) == 7 ? 0xFFFFFFF0u : head >> 4 & 0x07;
    v.texts.push_back(std::move(text));
    parts[list].emplace_back(id, v.texts.size() - 1);
  }
  for (int i = 0; i < 2; ++i) {
    for (const auto& [id, text] : parts[i]) (i == 0 ? v.before : v.after).push_back({id, v.texts[text]});
  }
  return v;
}

std::size_t Distinct(const std::vector<IdText>& list) {
  std::set<std::uint32_t> ids;
  for (const IdText& entry : list) ids.insert(entry.id);
  return ids.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::Require;
  const Versions v = Split(data, size);
  Warnings warnings;

  Require(!DiffById(v.before, v.before, warnings).differs(), "a version compared with itself differs");
  const Diff diff = DiffById(v.before, v.after, warnings);
  const DiffSummary& s = diff.summary;
  Require(s.added + s.changed + s.unchanged == Distinct(v.after), "the new version's IDs are not all counted");
  Require(s.removed + s.changed + s.unchanged == Distinct(v.before), "the old version's IDs are not all counted");
  Require(diff.changes.size() == s.added + s.removed + s.changed, "the changes are not their counts");
  MemorySink lines, json, csv, ids;
  Require(WriteDiffLines(diff, true, lines) && WriteDiffJson(diff, json) && WriteDiffCsv(diff, csv) &&
              WriteDiffIds(diff, ids),
          "a rendering failed");
  Require(static_cast<std::size_t>(std::count(ids.bytes.begin(), ids.bytes.end(), '\n')) == diff.changes.size(),
          "the ID-only rendering is not one line a change");

  ExchangeFile old;
  for (const IdText& entry : v.before) {
    ExchangeEntry& e = old.entries.emplace_back();
    e.id = entry.id;
    e.source = entry.text;
    e.target = std::u16string(entry.text.rbegin(), entry.text.rend());
    e.translated = !entry.text.empty();
  }
  UpdateCounts counts;
  std::vector<TableString> source;
  for (const IdText& entry : v.after) source.push_back({entry.id, std::u16string(entry.text)});
  const ExchangeFile updated = UpdateById(old, source, false, counts, warnings);
  const std::size_t distinctNew = Distinct(v.after);
  Require(counts.kept + counts.fuzzy + counts.stillFuzzy + counts.added + counts.untranslated == distinctNew,
          "the update's counts do not add up to the new IDs");
  Require(updated.entries.size() == distinctNew + counts.obsolete, "the update has not one entry per ID");
  // A removed ID is obsolete when it had a translation, else left out.
  Require(counts.obsolete + counts.removed == s.removed, "the update's obsolete entries are not the diff's removed ones");
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i < updated.entries.size(); ++i) {
    Require(updated.entries[i].obsolete == (i >= distinctNew), "an obsolete entry before a current one");
    Require(seen.insert(updated.entries[i].id).second, "an ID twice in the update");
  }

  const CheckReport report = CheckEntries(updated, CheckOptions{});
  for (const Problem& problem : report.problems) {
    Require(seen.count(problem.id) != 0, "a problem named by an ID the pairs lack");
  }
  MemorySink checked;
  Require(WriteCheckLines(report, checked) && WriteCheckJson(report, checked), "a check rendering failed");
  warnings.TakeLines();
  return 0;
}

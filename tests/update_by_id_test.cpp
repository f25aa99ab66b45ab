// The update's result put together in the old file's own room or in a new
// one: for old and new lists that rise or not, with repeats, removals,
// additions and changes, and room that holds the result or not, the entries
// are in the new source's order, the obsolete ones after them in the old
// order, each with what the update gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "support/exchange_entries.h"

namespace strandel::test {
namespace {

struct Scenario {
  ExchangeFile old;
  std::vector<TableString> source;
};

Scenario Made(std::mt19937& random, std::size_t count, bool rising) {
  Scenario made;
  made.old.hasTargets = true;
  std::uniform_int_distribution<int> percent(0, 99);
  std::uint32_t id = 1;
  for (std::size_t i = 0; i < count; ++i) {
    id += 1 + static_cast<std::uint32_t>(percent(random) % 3);
    const std::u16string text = u"text " + std::u16string(1 + i % 5, u'a');
    const bool translated = percent(random) < 80;
    made.old.entries.push_back(ExchangeEntryOf(id, text, translated ? u"trans " + text : u"", translated));
    if (percent(random) < 3) made.old.entries.push_back(ExchangeEntryOf(id, u"repeat", u"again", true));
    const int fate = percent(random);
    if (fate < 10) continue;  // removed
    made.source.push_back({id, fate < 25 ? text + u" reworded" : text});
    if (fate > 90) made.source.push_back({id + 100000, u"new"});        // added
    if (fate == 50) made.source.push_back({id, u"a repeat of the ID"});  // repeated in the new source
  }
  if (!rising) std::shuffle(made.source.begin(), made.source.end(), random);
  return made;
}

// What the update gives, worked out entry by entry from the lists alone.
std::vector<std::string> Expected(const Scenario& made, bool dropObsolete) {
  std::map<std::uint32_t, const ExchangeEntry*> old;
  for (const ExchangeEntry& entry : made.old.entries) old.emplace(entry.id, &entry);  // the first of an ID
  std::vector<std::string> out;
  std::map<std::uint32_t, bool> used;
  auto line = [](const ExchangeEntry& e, std::u16string_view source, bool obsolete, bool fuzzy) {
    return std::to_string(e.id) + "|" + std::string(source.begin(), source.end()) + "|" +
           std::string(e.target.begin(), e.target.end()) + "|" + std::to_string(obsolete) + std::to_string(fuzzy);
  };
  for (const TableString& s : made.source) {
    if (used.count(s.id) != 0) continue;
    used[s.id] = true;
    const auto found = old.find(s.id);
    if (found == old.end()) {
      out.push_back(std::to_string(s.id) + "|" + std::string(s.text.begin(), s.text.end()) + "||00");
      continue;
    }
    const ExchangeEntry& e = *found->second;
    if (!e.translated) {
      out.push_back(std::to_string(e.id) + "|" + std::string(s.text.begin(), s.text.end()) + "||00");
      continue;
    }
    out.push_back(line(e, s.text, false, e.source != s.text));
  }
  if (!dropObsolete) {
    std::map<std::uint32_t, bool> listed;
    for (const ExchangeEntry& e : made.old.entries) {
      if (used.count(e.id) != 0 || listed.count(e.id) != 0) continue;
      listed[e.id] = true;
      if (e.translated) out.push_back(line(e, e.source, true, false));
    }
  }
  return out;
}

std::vector<std::string> Lines(const ExchangeFile& file) {
  std::vector<std::string> out;
  for (const ExchangeEntry& e : file.entries) {
    out.push_back(std::to_string(e.id) + "|" + std::string(e.source.begin(), e.source.end()) + "|" +
                  std::string(e.target.begin(), e.target.end()) + "|" + std::to_string(e.obsolete) +
                  std::to_string(e.fuzzy));
  }
  return out;
}

TEST(UpdateById, TheResultInTheOldRoomOrANewOneIsTheSame) {
  std::mt19937 random(18);
  for (int round = 0; round < 60; ++round) {
    const bool rising = round % 3 != 0;
    const Scenario made = Made(random, 1 + static_cast<std::size_t>(round) * 7, rising);
    for (const bool dropObsolete : {false, true}) {
      SCOPED_TRACE("round " + std::to_string(round) + (dropObsolete ? ", obsolete dropped" : ""));
      const std::vector<std::string> expected = Expected(made, dropObsolete);
      std::vector<std::string> results;
      std::vector<std::string> warned;
      std::string summary;
      // The old file's room exactly its entries (a result with more entries
      // goes to a new vector), and with room to spare.
      for (const std::size_t spare : {std::size_t{0}, made.old.entries.size() + 10}) {
        ExchangeFile old = made.old;
        old.entries.shrink_to_fit();
        old.entries.reserve(old.entries.size() + spare);
        UpdateCounts counts;
        Warnings warnings;
        const ExchangeFile updated = UpdateById(std::move(old), made.source, dropObsolete, counts, warnings);
        EXPECT_EQ(Lines(updated), expected) << "spare room " << spare;
        const std::vector<std::string> lines = warnings.TakeLines();
        if (summary.empty()) {
          summary = UpdateSummaryLine(counts);
          warned = lines;
        }
        EXPECT_EQ(UpdateSummaryLine(counts), summary);
        EXPECT_EQ(lines, warned);
      }
    }
  }
}

}  // namespace
}  // namespace strandel::test

// The update's result put together in the old file's own room or in a new
// one: for old and new lists that rise or not, with repeats, removals,
// additions and changes, and room that holds the result or not, the entries
// are in the new source's order, the obsolete ones after them in the old
// order, each with what the update gives it.  The plan walked in parts of a
// few entries gives one pass's result, and written from where the plan
// names its entries, block by block, the file put together's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "support/exchange_entries.h"
#include "support/test_support.h"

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

// ---- The plan in parts ---------------------------------------------------------

class UpdateInParts : public ::testing::Test {
 protected:
  ~UpdateInParts() override { SetUpdateParts(0); }
};

struct Outcome {
  std::vector<std::string> lines;
  std::string summary;
  std::vector<std::string> warnings;
};

Outcome Updated(const Scenario& made, bool dropObsolete, bool withJoinAndSame) {
  ExchangeFile old = made.old;
  std::vector<TableString> source = made.source;
  // What a caller that decoded a table gives: the join it made, and the
  // texts found to be the old source left out.
  IdJoin join;
  std::vector<bool> same;
  if (withJoinAndSame) {
    join = JoinIds(IdsOf(std::span<const ExchangeEntry>(old.entries)), IdsOf(std::span<const TableString>(source)));
    same.assign(source.size(), false);
    for (std::size_t i = 0; i < source.size(); ++i) {
      const std::uint32_t place = join.oldPlace[i];
      if (place == IdJoin::kNoPlace || old.entries[place].source != source[i].text) continue;
      same[i] = true;
      source[i].text.clear();
    }
  }
  UpdateCounts counts;
  Warnings warnings;
  UpdatePlan plan;
  PlanUpdate(old, source, dropObsolete, counts, warnings, plan, withJoinAndSame ? &same : nullptr,
             withJoinAndSame ? &join : nullptr);
  return {Lines(UpdatedFile(std::move(old), std::move(source), plan)), UpdateSummaryLine(counts),
          warnings.TakeLines()};
}

TEST_F(UpdateInParts, PartsOfAFewEntriesGiveTheResultOfOnePass) {
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    const bool rising = round % 3 != 0;
    const Scenario made = Made(random, 5 + static_cast<std::size_t>(round) * 11, rising);
    for (const bool dropObsolete : {false, true}) {
      SCOPED_TRACE("round " + std::to_string(round) + (dropObsolete ? ", obsolete dropped" : ""));
      SetUpdateParts(0);  // lists this short: one part
      const Outcome one = Updated(made, dropObsolete, false);
      EXPECT_EQ(one.lines, Expected(made, dropObsolete));
      for (const std::size_t perPart : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{0}}) {
        SetUpdateParts(perPart);
        for (const bool withJoinAndSame : {false, true}) {
          SCOPED_TRACE(std::to_string(perPart) + " entries a part" + (withJoinAndSame ? ", join given" : ""));
          const Outcome parts = Updated(made, dropObsolete, withJoinAndSame);
          EXPECT_EQ(parts.lines, one.lines);
          EXPECT_EQ(parts.summary, one.summary);
          EXPECT_EQ(parts.warnings, one.warnings);
        }
      }
    }
  }
}

TEST_F(UpdateInParts, RepeatedIdsAreNamedInTheOrderOfOnePass) {
  // Repeats in both lists, spread over parts of one entry.
  ExchangeFile old;
  old.hasTargets = true;
  for (std::uint32_t id : {1u, 2u, 1u, 3u, 2u}) old.entries.push_back(ExchangeEntryOf(id, u"s", u"t", true));
  const std::vector<TableString> source = {{3, u"s"}, {4, u"new"}, {3, u"again"}, {1, u"s"}, {4, u"and again"}};
  Scenario made{old, source};
  SetUpdateParts(1);
  const Outcome parts = Updated(made, false, false);
  EXPECT_EQ(parts.warnings,
            (std::vector<std::string>{
                "warning: ID 1 (entry 3 of the exchange file) is also entry 1; only the first is used",
                "warning: ID 2 (entry 5 of the exchange file) is also entry 2; only the first is used",
                "warning: ID 3 (entry 3 of the new source) is also entry 1; only the first is used",
                "warning: ID 4 (entry 5 of the new source) is also entry 2; only the first is used"}));
  EXPECT_EQ(parts.lines, (std::vector<std::string>{"3|s|t|00", "4|new||00", "1|s|t|00", "2|s|t|10"}));
  EXPECT_EQ(parts.summary, "2 kept, 0 fuzzy, 1 new, 0 untranslated, 1 obsolete");
}

// ---- Written from where the plan names the entries ------------------------------

// An old file of every kind of entry a PO file holds, read back with the
// writer's own lines kept (as update reads it), and a new source that keeps,
// rewords, removes, repeats and adds.
struct PoScenario {
  std::string po;  // the old file's bytes, which its entries' lines point into
  ExchangeFile old;
  std::vector<TableString> source;
};

PoScenario MadePo() {
  PoScenario made;
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "de";
  file.hasTargets = true;
  file.poHeader = {{"Last-Translator", "A. Translator"}, {"X-Tool", "kept"}};
  for (std::uint32_t id = 1; id <= 40; ++id) {
    std::u16string text = u"text " + std::u16string(1 + id % 4, u'a');
    if (id % 9 == 0) text = u"\n" + text;  // a leading break: the writer warns where the translation lacks it
    ExchangeEntry entry = ExchangeEntryOf(id, text, id % 6 == 0 ? u"" : u"Text " + text, id % 6 != 0);
    if (id % 8 == 0) entry.comments = "checked";
    if (id % 10 == 0) entry.notes = "a note";
    if (id % 11 == 0) entry.flags = "no-wrap";
    if (id % 13 == 0 && entry.translated) {
      entry.fuzzy = true;
      entry.hasPreviousSource = true;
      entry.previousSource = u"before";
    }
    file.entries.push_back(entry);
  }
  MemorySink sink;
  Warnings warnings;
  EXPECT_TRUE(WritePo(file, false, sink, warnings));
  made.po.assign(sink.bytes.begin(), sink.bytes.end());
  const ExchangeReadStatus read =
      ReadPoKeepingLines(reinterpret_cast<const std::uint8_t*>(made.po.data()), made.po.size(), made.old, warnings);
  EXPECT_TRUE(read.ok);
  for (const ExchangeEntry& entry : made.old.entries) {
    if (entry.id % 7 == 3) continue;  // removed: obsolete, or dropped untranslated
    made.source.push_back({entry.id, entry.id % 5 == 1 ? entry.source + u" (reworded)" : entry.source});
    if (entry.id % 12 == 0) made.source.push_back({entry.id, u"a repeat of the ID"});
    if (entry.id % 10 == 5) made.source.push_back({1000 + entry.id, u"new " + entry.source});
  }
  return made;
}

struct Output {
  std::string bytes;
  std::vector<std::string> warnings;
};

TEST_F(UpdateInParts, TheEntriesWrittenWhereTheyStandAreTheFilePutTogether) {
  const PoScenario made = MadePo();
  ASSERT_FALSE(made.old.entries.empty());
  std::size_t inLines = 0;
  for (const ExchangeEntry& entry : made.old.entries) inLines += entry.poLines.empty() ? 0 : 1;
  ASSERT_GT(inLines, 10u);
  SetUpdateParts(3);
  for (const ExchangeFormat format : {ExchangeFormat::kPo, ExchangeFormat::kPot, ExchangeFormat::kXliff12,
                                      ExchangeFormat::kXliff20, ExchangeFormat::kJson,
                                      ExchangeFormat::kJsonStructured}) {
    for (const bool dropObsolete : {false, true}) {
      SCOPED_TRACE(std::string(FormatName(format)) + (dropObsolete ? ", obsolete dropped" : ""));
      // The file put together, written whole.
      Output whole;
      {
        ExchangeFile old = made.old;
        std::vector<TableString> source = made.source;
        UpdateCounts counts;
        Warnings warnings;
        UpdatePlan plan;
        PlanUpdate(old, source, dropObsolete, counts, warnings, plan);
        ExchangeFile updated = UpdatedFile(std::move(old), std::move(source), plan);
        updated.hasTargets = true;
        MemorySink sink;
        ASSERT_TRUE(WriteExchangeFile(format, updated, sink, warnings));
        whole = {std::string(sink.bytes.begin(), sink.bytes.end()), warnings.TakeLines()};
      }
      if (format == ExchangeFormat::kPo) {
        // Kept lines, fuzzy entries with their previous source, obsolete ones.
        for (const char* piece : {"\n#: 2\nmsgctxt \"2\"\n", "#, fuzzy\n", "#| msgid", "#~ msgctxt"}) {
          EXPECT_EQ(whole.bytes.find(piece) == std::string::npos, dropObsolete && piece[1] == '~') << piece;
        }
      }
      for (const std::size_t perBlock : {std::size_t{1}, std::size_t{4}, std::size_t{1024}}) {
        for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
          SCOPED_TRACE(std::to_string(perBlock) + " entries a block, " + std::to_string(threads) + " threads");
          ExchangeFile old = made.old;
          std::vector<TableString> source = made.source;
          UpdateCounts counts;
          Warnings warnings;
          UpdatePlan plan;
          PlanUpdate(old, source, dropObsolete, counts, warnings, plan);
          ExchangeFile head;
          head.sourceLanguage = old.sourceLanguage;
          head.targetLanguage = old.targetLanguage;
          head.poHeader = old.poHeader;
          head.hasTargets = true;
          UpdatedEntries entries(old, source, plan, perBlock);
          MemorySink sink;
          std::size_t written = 0;
          ASSERT_TRUE(WriteExchangeBlocks(format, head, entries, threads, sink, warnings, written));
          EXPECT_EQ(written, plan.slots.size());
          EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.end()), whole.bytes);
          EXPECT_EQ(warnings.TakeLines(), whole.warnings);
        }
      }
    }
  }
}

}  // namespace
}  // namespace strandel::test

// update's new source read from a talk table: each string compared with the
// old source of its ID as it is decoded, kept only where it differs.  The
// table decoded in parts of a few records (a string shared with a record of
// an earlier part then comes as a repeat, resolved once all parts have
// ended, in parts too) gives what one part gives, and both give what the
// texts themselves say: the same as the old source, or the text.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/compare_commands.h"
#include "reference/reference.h"
#include "support/exchange_entries.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

class SourceTableParts : public ::testing::Test {
 protected:
  ~SourceTableParts() override { SetSourceTableParts(0); }
};

struct Row {
  std::uint32_t id;
  std::u16string text;
};

std::u16string IdUnits(std::uint32_t id) {
  const std::string digits = std::to_string(id);
  return std::u16string(digits.begin(), digits.end());
}

struct Decoded {
  std::vector<std::string> strings;  // "ID|text" by new entry
  std::vector<bool> sameAsOld;
  std::vector<std::uint32_t> oldPlace;
};

Decoded DecodeFor(const std::string& path, const ExchangeFile& old) {
  OpenedSourceTable opened;
  OpenSourceTable(path.c_str(), opened);
  std::vector<TableString> strings;
  Decoded decoded;
  IdJoin join;
  Warnings warnings;
  EXPECT_EQ(DecodeSourceTableFor(path.c_str(), opened, OptionFlags{}, old, strings, decoded.sameAsOld, join, warnings),
            SourceTableRead::kRead);
  for (const TableString& s : strings) decoded.strings.push_back(std::to_string(s.id) + "|" + AsciiText(s.text));
  decoded.oldPlace.assign(join.oldPlace.begin(), join.oldPlace.end());
  EXPECT_EQ(warnings.size(), 0u);
  return decoded;
}

TEST_F(SourceTableParts, PartsOfAFewRecordsGiveWhatTheTextsSay) {
  std::mt19937 random(18);
  // A few texts shared by many records (the encoder writes each distinct
  // text once), some reworded, some empty.
  const std::vector<std::u16string> texts = {u"", u"shared", u"another shared text", u"\n", u"a line\nand more"};
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Row> rows;
    ExchangeFile old;
    old.hasTargets = true;
    std::map<std::uint32_t, std::u16string> oldSource;
    const std::size_t count = 20 + static_cast<std::size_t>(round) * 9;
    for (std::uint32_t id = 1; id <= count; ++id) {
      std::u16string text = random() % 3 == 0 ? u"own text " + std::u16string(1, static_cast<char16_t>(u'a' + id % 26))
                                              : texts[random() % texts.size()];
      rows.push_back({id, text});
      const auto fate = random() % 10;
      if (fate == 0) continue;  // a new ID
      std::u16string before = fate == 1 ? text + u" before" : fate == 2 ? texts[random() % texts.size()] : text;
      old.entries.push_back(ExchangeEntryOf(id, before, u"translated", true));
      oldSource.emplace(id, before);
    }
    old.entries.push_back(ExchangeEntryOf(100000, u"shared", u"gone", true));  // not in the table
    std::vector<std::pair<std::u16string, std::u16string>> table;
    for (const Row& row : rows) table.push_back({IdUnits(row.id), row.text});
    TempDir dir;
    const std::string path = dir.File("new.tlk");
    WriteBytes(path, EncodeTalkTable(EntriesOf(table)));

    // What the texts say.
    Decoded expected;
    for (const Row& row : rows) {
      const auto found = oldSource.find(row.id);
      const bool same = found != oldSource.end() && found->second == row.text;
      expected.sameAsOld.push_back(same);
      expected.strings.push_back(std::to_string(row.id) + "|" + (same ? std::string() : AsciiText(row.text)));
    }
    for (const std::size_t perPart : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      SCOPED_TRACE(std::to_string(perPart) + " records a part");
      SetSourceTableParts(perPart);
      const Decoded decoded = DecodeFor(path, old);
      EXPECT_EQ(decoded.strings, expected.strings);
      EXPECT_EQ(decoded.sameAsOld, expected.sameAsOld);
      ASSERT_EQ(decoded.oldPlace.size(), rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint32_t place = decoded.oldPlace[i];
        EXPECT_EQ(place == IdJoin::kNoPlace ? 0u : old.entries[place].id,
                  oldSource.count(rows[i].id) != 0 ? rows[i].id : 0u);
      }
    }
  }
}

}  // namespace
}  // namespace strandel::test

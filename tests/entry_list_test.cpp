// The entry list: which texts it copies, which it borrows, and that its
// views stay valid through growth, copies and moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tlk/tlk.h"

namespace strandel::test {
namespace {

std::u16string Numbered(std::size_t i) {
  const std::string digits = std::to_string(i);
  return std::u16string(digits.begin(), digits.end());
}

TEST(EntryList, AppendingCopiesAndAddBorrowedBorrows) {
  EntryList entries;
  std::u16string id = u"12", text = u"Hello";
  entries.emplace_back(id, text);
  entries.push_back(TalkEntry{id, text});
  entries.AddBorrowed(id, text);
  EXPECT_NE(entries[0].text.data(), text.data());
  EXPECT_EQ(entries[2].text.data(), text.data());
  id = u"99";
  text = u"Bye!!";
  EXPECT_EQ(entries[0].id, u"12");
  EXPECT_EQ(entries[1].text, u"Hello");
  EXPECT_EQ(entries[2].id, u"99");  // borrowed: it shows the change
  EXPECT_EQ(entries[2].text, u"Bye!!");
}

// Entries across many chunks, own texts across many blocks (one larger than
// a block), all still in place after the list has grown.
TEST(EntryList, GrowsWithoutMovingWhatItHolds) {
  EntryList entries;
  std::vector<const char16_t*> where;
  const std::u16string large(100000, u'x');
  for (std::size_t i = 0; i < 20000; ++i) {
    entries.emplace_back(Numbered(i), i == 777 ? large : Numbered(3 * i));
    where.push_back(entries.back().text.data());
  }
  ASSERT_EQ(entries.size(), 20000u);
  std::size_t i = 0;
  for (const TalkEntry& e : entries) {
    ASSERT_EQ(e.id, Numbered(i));
    ASSERT_EQ(e.text, i == 777 ? large : Numbered(3 * i));
    ASSERT_EQ(e.text.data(), where[i]);
    ++i;
  }
  EXPECT_EQ(i, entries.size());
}

TEST(EntryList, CopiesOwnTheirTextsAndMovesLeaveTheSourceEmpty) {
  std::u16string buffer = u"borrowed";
  EntryList original;
  original.AddBorrowed(u"1", buffer);
  original.emplace_back(u"2", u"own");
  EntryList copy = original;
  EntryList assigned;
  assigned.emplace_back(u"9", u"replaced");
  assigned = original;
  buffer = u"changed!";
  for (const EntryList* list : {&copy, &assigned}) {
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].text, u"borrowed");  // the copy does not borrow
    EXPECT_EQ((*list)[1].text, u"own");
  }

  EntryList moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  copy.emplace_back(u"3", u"after the move");
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].text, u"borrowed");
  EXPECT_EQ(moved[1].text, u"own");
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].text, u"after the move");

  assigned = std::move(moved);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(assigned[1].text, u"own");

  assigned.clear();
  EXPECT_TRUE(assigned.empty());
  EXPECT_EQ(assigned.begin(), assigned.end());
}

TEST(EntryList, CountConstructorGivesEmptyEntries) {
  EntryList entries(5000);
  ASSERT_EQ(entries.size(), 5000u);
  for (const TalkEntry& e : entries) {
    EXPECT_TRUE(e.id.empty());
    EXPECT_TRUE(e.text.empty());
  }
  entries[4999].text = u"set";
  EXPECT_EQ(entries.back().text, u"set");
}

}  // namespace
}  // namespace strandel::test

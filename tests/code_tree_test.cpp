// The code tree: loading it from the tree list, and the check that refuses
// a tree the decoder could not walk (children out of range, loops, no root).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/talk_tables.h"
#include "support/test_support.h"
#include "tlk/tlk.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

// ---- Tree loading and the tree check ----------------------------------------

TEST(LoadTree, TakesTwoValuesPerNodeAndIgnoresAnOddLastValue) {
  // A node is two consecutive values, the child for bit 0 then the child for bit 1. Five values
  // therefore give two nodes, and a single value gives none.
  struct Case {
    std::vector<std::int32_t> values;
    Tree expected;
  };
  // Loading judges no value: children 3 to 6 in a tree of three nodes, and both INT32 extremes,
  // come through unchanged. Refusing them is left to CheckTree.
  const std::vector<Case> cases = {
      {{}, {}},
      {{-5}, {}},
      {{-66, -67, 0, -1}, {{-66, -67}, {0, -1}}},
      {{-66, -67, 0, -1, 99}, {{-66, -67}, {0, -1}}},
      {{1, 2, 3, 4, 5, 6, 7}, {{1, 2}, {3, 4}, {5, 6}}},
      {{INT32_MIN, INT32_MAX}, {{INT32_MIN, INT32_MAX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.size());
    const Tree tree = Load(c.values);
    // Stops the test on a wrong size, since the loop below indexes both trees by the size of the
    // loaded one.
    ASSERT_EQ(tree.size(), c.expected.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
      EXPECT_EQ(tree[i].zero, c.expected[i].zero);
      EXPECT_EQ(tree[i].one, c.expected[i].one);
    }
  }
}

TEST(LoadTree, TreeCountOfSevenInAFileGivesThreeNodes) {
  // The seventh value, -1000, has no partner and is dropped, so the root is the last whole node,
  // {0, 1}. A leaf holds -1 minus its character: -66 is 'A' (65). The one stream word has 32 bits
  // and each 'A' takes two, hence 16 letters; no end leaf (-1) is met, so the string stops with
  // the stream.
  const Bytes file = LayOutTalkTable({{7, 0}}, {-66, -67, -68, -69, 0, 1, -1000}, {0x0});
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(file.data(), file.size(), lists));
  const Tree tree = LoadTree(lists);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[2].zero, 0);
  EXPECT_EQ(tree[2].one, 1);
  // Bits 0 0: node 0, then 'A'; the stream of zeros is all A.
  EXPECT_EQ(DecodeFile(file).records, (Records{{u"7", std::u16string(16, u'A')}}));
}

TEST(CheckTree, RefusesTreesAWalkCouldLeaveOrLoopIn) {
  struct Case {
    const char* name;
    Tree tree;
    bool hasPairs;
    TlkStatus status;
    std::uint32_t depth;  // the longest code, when accepted
  };
  constexpr TlkStatus kOk = TlkStatus::kOk;
  // The root is the last node. Child indices are checked in every node, reached or not, while a
  // loop counts only if the root leads into it. Sharing a node is no loop: in the last case the
  // root reaches node 0 directly, for codes of 2 bits, and through node 1, for codes of 3, so the
  // depth is 3.
  const std::vector<Case> cases = {
      {"empty tree, nothing to decode", {}, false, kOk, 0},
      {"empty tree, a string to decode", {}, true, TlkStatus::kNoTree, 0},
      {"one node of leaves", {{-1, -66}}, true, kOk, 1},
      {"worked tree", {{-66, -67}, {0, -1}}, true, kOk, 2},
      {"child index equal to the node count", {{-66, 2}, {0, -1}}, true, TlkStatus::kNodeOutOfRange, 0},
      {"root child equal to the node count", {{-66, -67}, {2, -1}}, true, TlkStatus::kNodeOutOfRange, 0},
      {"out of range in a node the root does not reach", {{-66, 7}, {-1, -67}}, false, TlkStatus::kNodeOutOfRange, 0},
      {"child index INT32_MAX", {{INT32_MAX, -1}}, true, TlkStatus::kNodeOutOfRange, 0},
      {"leaf INT32_MIN", {{INT32_MIN, -1}}, true, kOk, 1},
      {"root pointing at itself", {{0, 0}}, true, TlkStatus::kTreeCycle, 0},
      {"root pointing at itself, nothing to decode", {{-1, 0}}, false, TlkStatus::kTreeCycle, 0},
      {"two nodes in a cycle", {{1, -66}, {0, -67}}, true, TlkStatus::kTreeCycle, 0},
      {"loop below the root", {{-66, 1}, {0, -1}, {1, -1}}, true, TlkStatus::kTreeCycle, 0},
      {"loop the root does not reach", {{1, -66}, {0, -67}, {-1, -68}}, true, kOk, 1},
      {"shared subtree", {{-66, -67}, {0, 0}}, true, kOk, 2},
      {"shared subtree at two depths", {{-66, -1}, {0, -67}, {1, 0}}, true, kOk, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no case expects, so a refusal that left the depth unwritten would fail
    // against the expected 0.
    std::uint32_t depth = 99;
    const TlkResult result = CheckTree(c.tree, c.hasPairs, &depth);
    EXPECT_EQ(result.status, c.status) << result.description;
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(result.description.empty(), c.status == kOk);
  }
}

TEST(CheckTree, RefusalsSayWhichNodes) {
  struct Case {
    Tree tree;
    std::string description;
  };
  // The node named after "through" is the one whose child closes the loop. In the third tree the
  // walk goes 2, 1, 0 and back to 1, so the loop need not include the root; in the fourth it goes
  // 2, 0 and back to 2.
  const std::vector<Case> cases = {
      {{}, "the file has strings to decode but its code tree has no node"},
      {{{-66, 2}, {0, -1}}, "tree node 0 names node 2 as its child, but the tree has 2 nodes"},
      {{{-66, 1}, {0, -1}, {1, -1}}, "the code tree loops: a path from the root (node 2) through node 0 comes back to node 1"},
      {{{2, -66}, {-1, -67}, {0, 1}}, "the code tree loops: a path from the root (node 2) through node 0 comes back to node 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckTree(c.tree, true).description, c.description);
  }
}

TEST(CheckTree, LongChainIsWalkedWithoutRecursion) {
  // A million nodes, each leading to the next by bit 0: one code of a
  // million bits, then a loop back to the root at the bottom.
  constexpr std::int32_t kNodes = 1000000;
  Tree chain(kNodes);
  // Starts at 1 because node 0 has no node below it: i - 1 would be -1, the end leaf. The root is
  // node 999999, and each node adds one bit to the longest code.
  for (std::int32_t i = 1; i < kNodes; ++i) chain[static_cast<std::size_t>(i)] = {i - 1, -1};
  chain[0] = {-66, -1};
  std::uint32_t depth = 0;
  ASSERT_TRUE(CheckTree(chain, true, &depth));
  EXPECT_EQ(depth, static_cast<std::uint32_t>(kNodes));
  // Only the bottom node changes, so the loop shows up after the whole chain has been walked. A
  // check that called itself for each node would need a million nested calls here.
  chain[0] = {kNodes - 1, -1};
  EXPECT_EQ(CheckTree(chain, true).status, TlkStatus::kTreeCycle);
}

TEST(CheckTree, FileWithOnlyNullRecordsNeedsNoTree) {
  // Either half makes a record null: the first has a null ID, the second a null offset. With no
  // string left to decode, the empty tree and empty stream are accepted.
  const DecodedTable d = DecodeFile(LayOutTalkTable({{0xFFFFFFFF, 0}, {5, 0xFFFFFFFF}}, {}, {}));
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d.records.empty());
  EXPECT_EQ(d.report.records, 0u);
  EXPECT_EQ(d.report.nullRecords, 2u);
}

TEST(CheckTree, FileWithAStringAndNoTreeIsRefused) {
  // A lone value makes no node, so both lists must end in the same refusal.
  for (const std::vector<std::int32_t>& values : {std::vector<std::int32_t>{}, std::vector<std::int32_t>{-1}}) {
    SCOPED_TRACE(values.size());
    const DecodedTable d = DecodeFile(LayOutTalkTable({{1, 0}}, values, {0}));
    // The file itself opens; the missing tree is reported by the decoding step, not by opening.
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.decoded.status, TlkStatus::kNoTree);
    EXPECT_EQ(d.report.records, 1u);  // counted before the tree is checked
  }
}

}  // namespace
}  // namespace strandel::test

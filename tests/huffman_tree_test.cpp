// The code tree: its exact shape, down to which of two equal weights is
// merged first and which child goes left, is part of the file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

// A tree written as text: a leaf as its code unit in hex and its weight,
// "(left right)" for an internal node followed by its weight.
std::string Shape(const HuffmanNode& node) {
  char buf[24];
  if (node.IsLeaf()) {
    std::snprintf(buf, sizeof buf, "%X:%u", static_cast<unsigned>(node.character), node.weight);
    return buf;
  }
  std::snprintf(buf, sizeof buf, ":%u", node.weight);
  return "(" + Shape(*node.left) + " " + Shape(*node.right) + ")" + buf;
}

std::unique_ptr<HuffmanNode> TreeOfText(const std::u16string& text) {
  return BuildHuffmanTree(CollectCharacters(EntryList{{u"1", text}}));
}

TEST(BuildHuffmanTree, Examples) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string shape;
  };
  const std::vector<Case> cases = {
      // Only the end-of-string character: the root is that leaf.
      {"empty text", u"", "0:1"},
      // Table order 0, 'a', both weight 1.
      {"a", u"a", "(0:1 61:1):2"},
      // Table order 0 (1), 'a' (2), 'b' (1): 0 and 'b' merge first; the new
      // node loses the tie against 'a'.
      {"aab", u"aab", "(61:2 (0:1 62:1):2):4"},
      // Table order 'a', 'c', 0, 'b', 'd', all weight 1.
      {"abcd", u"abcd", "((0:1 62:1):2 (64:1 (61:1 63:1):2):3):5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<HuffmanNode> root = TreeOfText(c.text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Shape(*root), c.shape);
  }

  const std::unique_ptr<HuffmanNode> leaf = TreeOfText(u"");
  EXPECT_TRUE(leaf->IsLeaf());
  EXPECT_EQ(leaf->left, nullptr);
  EXPECT_EQ(leaf->right, nullptr);
  EXPECT_EQ(leaf->index, 0);

  // Internal nodes hold 0xFFFF and index 0 until the serializer runs.
  const std::unique_ptr<HuffmanNode> aab = TreeOfText(u"aab");
  EXPECT_EQ(aab->character, 0xFFFF);
  EXPECT_EQ(aab->right->character, 0xFFFF);
  EXPECT_EQ(aab->index, 0);
  EXPECT_EQ(aab->right->index, 0);
}

TEST(CompareNodeWeight, ComparesUnsigned) {
  const HuffmanNode heavy(u'a', 0x80000000u);
  const HuffmanNode light(u'b', 1);
  const HuffmanNode alsoLight(u'c', 1);
  EXPECT_TRUE(CompareNodeWeight(&light, &heavy));
  EXPECT_FALSE(CompareNodeWeight(&heavy, &light));
  EXPECT_FALSE(CompareNodeWeight(&light, &alsoLight));
  EXPECT_FALSE(CompareNodeWeight(&alsoLight, &light));
}

TEST(HuffmanNode, InternalNodeTakesItsChildrenInOrder) {
  const HuffmanNode node(std::make_unique<HuffmanNode>(u'x', 0xFFFFFFF0u), std::make_unique<HuffmanNode>(u'y', 0x0Fu));
  EXPECT_EQ(node.weight, 0xFFFFFFFFu);
  EXPECT_EQ(node.character, 0xFFFF);
  ASSERT_NE(node.left, nullptr);
  ASSERT_NE(node.right, nullptr);
  EXPECT_EQ(node.left->character, u'x');
  EXPECT_EQ(node.right->character, u'y');
  EXPECT_FALSE(node.IsLeaf());
}

// The procedure the tree is defined by, done literally: a work list of
// leaves in table order; each round a stable sort by weight, the first two
// merged (first = left) and the new node appended at the end.
struct RefNode {
  char16_t character = 0xFFFF;
  std::uint32_t weight = 0;
  int left = -1, right = -1;
};

std::vector<RefNode> ReferenceTree(const CharacterTable& table, int& root) {
  std::vector<RefNode> nodes;
  std::vector<int> work;
  for (const auto& [key, count] : table.Entries()) {
    nodes.push_back({key, count});
    work.push_back(static_cast<int>(nodes.size()) - 1);
  }
  while (work.size() > 1) {
    std::stable_sort(work.begin(), work.end(), [&](int a, int b) {
      return nodes[static_cast<std::size_t>(a)].weight < nodes[static_cast<std::size_t>(b)].weight;
    });
    const int a = work[0], b = work[1];
    nodes.push_back({0xFFFF, nodes[static_cast<std::size_t>(a)].weight + nodes[static_cast<std::size_t>(b)].weight, a,
                     b});
    work.erase(work.begin(), work.begin() + 2);
    work.push_back(static_cast<int>(nodes.size()) - 1);
  }
  root = work.front();
  return nodes;
}

// Structural equality; on the first difference, says where.
bool SameTree(const HuffmanNode& node, const std::vector<RefNode>& ref, int at, std::string& path) {
  const RefNode& r = ref[static_cast<std::size_t>(at)];
  const bool refLeaf = r.left < 0;
  if (node.IsLeaf() != refLeaf || node.weight != r.weight) return false;
  if (refLeaf) return node.character == r.character;
  if (!node.left || !node.right) return false;
  path.push_back('0');
  if (!SameTree(*node.left, ref, r.left, path)) return false;
  path.back() = '1';
  if (!SameTree(*node.right, ref, r.right, path)) return false;
  path.pop_back();
  return true;
}

TEST(BuildHuffmanTree, MatchesTheLiteralProcedureOnRandomTables) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t keys = 1 + static_cast<std::uint32_t>(rng() % (round < 200 ? 12 : 300));
    // Small count ranges give many ties; large ones few.
    const std::uint32_t maxCount = std::vector<std::uint32_t>{1, 2, 3, 5, 50, 1000}[rng() % 6];
    CharacterTable table;
    std::vector<char16_t> counted;
    std::vector<bool> used(0x10000);
    for (std::uint32_t k = 0; k < keys;) {
      const auto key = static_cast<char16_t>(rng() % (rng() % 2 ? 0x10000 : 200));
      if (used[key]) continue;
      used[key] = true;
      ++k;
      counted.insert(counted.end(), 1 + rng() % maxCount, key);
    }
    std::shuffle(counted.begin(), counted.end(), rng);
    for (const char16_t c : counted) table.Count(c);

    int root = -1;
    const std::vector<RefNode> ref = ReferenceTree(table, root);
    const std::unique_ptr<HuffmanNode> tree = BuildHuffmanTree(table);
    ASSERT_NE(tree, nullptr);
    std::string path;
    ASSERT_TRUE(SameTree(*tree, ref, root, path))
        << "round " << round << ", " << keys << " keys, counts up to " << maxCount << ": differs at path '" << path
        << "'";
  }
}

struct TreeCounts {
  std::size_t leaves = 0, internal = 0;
  std::uint64_t leafWeight = 0;
  bool weightsAdd = true;
  std::vector<bool> seen = std::vector<bool>(0x10000);
  bool distinct = true;
};

// Without recursion: a tree of 65,536 leaves can be deep.
TreeCounts CountTree(const HuffmanNode& root) {
  TreeCounts counts;
  std::vector<const HuffmanNode*> stack{&root};
  while (!stack.empty()) {
    const HuffmanNode* node = stack.back();
    stack.pop_back();
    if (node->IsLeaf()) {
      ++counts.leaves;
      counts.leafWeight += node->weight;
      if (counts.seen[node->character]) counts.distinct = false;
      counts.seen[node->character] = true;
      continue;
    }
    ++counts.internal;
    if (!node->left || !node->right || node->left->weight + node->right->weight != node->weight) {
      counts.weightsAdd = false;
    }
    if (node->left) stack.push_back(node->left.get());
    if (node->right) stack.push_back(node->right.get());
  }
  return counts;
}

TEST(BuildHuffmanTree, NLeavesGiveNMinusOneInternalNodesAndTheRootWeighsTheSum) {
  std::mt19937 rng(99);
  for (const std::uint32_t keys : {1u, 2u, 3u, 17u, 256u, 4000u}) {
    SCOPED_TRACE(keys);
    CharacterTable table;
    std::uint64_t sum = 0;
    for (std::uint32_t k = 0; k < keys; ++k) {
      const std::uint32_t times = 1 + static_cast<std::uint32_t>(rng() % 20);
      for (std::uint32_t t = 0; t < times; ++t) table.Count(static_cast<char16_t>(k * 13));
      sum += times;
    }
    const std::unique_ptr<HuffmanNode> root = BuildHuffmanTree(table);
    const TreeCounts counts = CountTree(*root);
    EXPECT_EQ(counts.leaves, keys);
    EXPECT_EQ(counts.internal, keys - 1);
    EXPECT_EQ(counts.leafWeight, sum);
    EXPECT_EQ(root->weight, sum);
    EXPECT_TRUE(counts.weightsAdd);
    EXPECT_TRUE(counts.distinct);
  }
}

TEST(BuildHuffmanTree, EveryCodeUnit) {
  CharacterTable table;
  std::uint64_t sum = 0;
  for (std::uint32_t k = 0; k <= 0xFFFF; ++k) {
    const std::uint32_t times = 1 + k % 3;
    for (std::uint32_t t = 0; t < times; ++t) table.Count(static_cast<char16_t>(k));
    sum += times;
  }
  ASSERT_EQ(table.Size(), 0x10000u);
  const std::unique_ptr<HuffmanNode> root = BuildHuffmanTree(table);
  const TreeCounts counts = CountTree(*root);
  EXPECT_EQ(counts.leaves, 0x10000u);
  EXPECT_EQ(counts.internal, 0xFFFFu);
  EXPECT_EQ(root->weight, sum);
  EXPECT_TRUE(counts.weightsAdd);
  EXPECT_TRUE(counts.distinct);
}

std::vector<std::int32_t> SerializedTreeOfText(const std::u16string& text) {
  std::unique_ptr<HuffmanNode> root = BuildHuffmanTree(CollectCharacters(EntryList{{u"1", text}}));
  return SerializeTree(*root);
}

TEST(SerializeTree, Examples) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<std::int32_t> values;
  };
  const std::vector<Case> cases = {
      // Root R ('a', X), X (0, 'b'): X is visited second and written first.
      {"aab", u"aab", {-1, -99, -98, 0}},
      {"two leaves", u"a", {-1, -98}},
      {"U+8000 stays negative", u"\x8000", {-1, -32769}},
      {"U+FFFF", u"\xFFFF", {-1, -65536}},
      // A single leaf is written as one pair naming it twice.
      {"single leaf", u"", {-1, -1}},
      // Root (X2, X3), X2 (0, 'b'), X3 ('d', X1), X1 ('a', 'c'); visited
      // root, X3, X2, X1 (right before left), written in reverse.
      {"abcd", u"abcd", {-98, -100, -1, -99, -101, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SerializedTreeOfText(c.text), c.values);
  }
}

// Walking the tree list with a character's code reaches that character's
// leaf, children always stand before their parent, and the root is last.
TEST(SerializeTree, TheWrittenTreeGivesTheSameCodes) {
  std::mt19937 rng(555);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    EntryList entries;
    const int count = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < count; ++i) {
      std::u16string text;
      const int length = static_cast<int>(rng() % 30);
      const std::uint32_t alphabet = rng() % 2 ? 6 : 0xFFFF;
      for (int j = 0; j < length; ++j) text.push_back(static_cast<char16_t>(1 + rng() % alphabet));
      entries.emplace_back(u"1", text);
    }
    const Compressed z = Compress(entries);
    const std::vector<std::int32_t> values = SerializeTree(*z.root);
    ASSERT_FALSE(values.empty());
    ASSERT_EQ(values.size() % 2, 0u);
    const auto pairs = static_cast<std::int32_t>(values.size() / 2);
    for (std::int32_t p = 0; p < pairs; ++p) {
      for (int side = 0; side < 2; ++side) {
        const std::int32_t v = values[static_cast<std::size_t>(2 * p + side)];
        EXPECT_LT(v, p) << "pair " << p;
      }
    }
    std::size_t leaves = 0;
    for (std::uint32_t k = 0; k <= 0xFFFF; ++k) {
      const auto c = static_cast<char16_t>(k);
      if (!z.codes.Has(c)) continue;
      ++leaves;
      std::int32_t node = pairs - 1;
      std::int32_t reached = node;
      for (const std::uint8_t bit : z.codes.Code(c)) {
        ASSERT_GE(node, 0);
        reached = values[static_cast<std::size_t>(2 * node + bit)];
        node = reached;
      }
      if (z.codes.Code(c).empty()) reached = values[static_cast<std::size_t>(2 * (pairs - 1))];
      EXPECT_EQ(reached, -1 - static_cast<std::int32_t>(k)) << "code unit " << k;
    }
    EXPECT_EQ(static_cast<std::size_t>(pairs), leaves > 1 ? leaves - 1 : 1);
  }
}

}  // namespace
}  // namespace strandel::test

// Building the Huffman tree.
//
// The tree is defined by this procedure: put one leaf per character in a
// work list, in the character table's order; then, while more than one node
// is left, stable-sort the list by weight, merge the first two nodes A and B
// into a new node (left = A, right = B) and append it at the end.  Every tie
// is thereby fixed: leaves of equal weight keep the table order, and a new
// node sorts after every node of equal or smaller weight already there.
//
// Re-sorting each time would be quadratic, so the same order is produced by
// two queues: the leaves sorted once (stably) by weight, and the internal
// nodes in order of creation, whose weights never decrease.  The work list is
// at every moment the merge of the two queues with a leaf first on equal
// weight, so taking the lighter front (the leaf on a tie) twice takes exactly
// the A and B of the procedure above.
#include <algorithm>
#include <deque>

#include "encode/encode.h"

namespace strandel {

HuffmanNode::HuffmanNode(std::unique_ptr<HuffmanNode> a, std::unique_ptr<HuffmanNode> b)
    : weight(a->weight + b->weight), left(std::move(a)), right(std::move(b)) {}

HuffmanNode::~HuffmanNode() {
  left.reset();
  right.reset();
}

bool CompareNodeWeight(const HuffmanNode* a, const HuffmanNode* b) { return a->weight < b->weight; }

std::unique_ptr<HuffmanNode> BuildHuffmanTree(const CharacterTable& table) {
  std::vector<std::unique_ptr<HuffmanNode>> leaves;
  for (const auto& [key, count] : table.Entries()) leaves.push_back(std::make_unique<HuffmanNode>(key, count));
  if (leaves.empty()) leaves.push_back(std::make_unique<HuffmanNode>(u'\0', 1));  // unreachable: U+0000 is always counted
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const auto& a, const auto& b) { return CompareNodeWeight(a.get(), b.get()); });

  std::size_t nextLeaf = 0;
  std::deque<std::unique_ptr<HuffmanNode>> internal;
  auto takeLightest = [&]() {
    const bool leafFirst = nextLeaf < leaves.size() &&
                           (internal.empty() || !CompareNodeWeight(internal.front().get(), leaves[nextLeaf].get()));
    if (leafFirst) return std::move(leaves[nextLeaf++]);
    std::unique_ptr<HuffmanNode> node = std::move(internal.front());
    internal.pop_front();
    return node;
  };

  std::size_t remaining = leaves.size();
  while (remaining > 1) {
    std::unique_ptr<HuffmanNode> a = takeLightest();
    std::unique_ptr<HuffmanNode> b = takeLightest();
    internal.push_back(std::make_unique<HuffmanNode>(std::move(a), std::move(b)));
    --remaining;
  }
  return internal.empty() ? std::move(leaves.front()) : std::move(internal.front());
}

}  // namespace strandel

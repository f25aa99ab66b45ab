// The Huffman tree: building it, and serializing it into the tree list.
//
// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// Serializing the code tree into the tree list.
//
// Nodes are numbered in a breadth-first visit that takes each node's right
// child before its left one; a leaf's number is the complement of its code
// unit (zero-extended), so it is negative even for U+8000..U+FFFF.  The
// pairs are then written in the reverse of that visit, the root last, and an
// internal child numbered i is renamed U - 1 - i, its position in the list.
//
// A tree that is a single leaf (every text empty) has no internal node, and a
// tree list without a root pair could not be walked.  It is written as one
// pair whose two children are both that leaf: every walk ends at once.

namespace {
std::int32_t LeafValue(const HuffmanNode& leaf) {
  return static_cast<std::int32_t>(~static_cast<std::uint32_t>(leaf.character));
}
}  // namespace

std::vector<std::int32_t> SerializeTree(HuffmanNode& root) {
  if (root.IsLeaf()) {
    root.index = LeafValue(root);
    return {root.index, root.index};
  }
  std::vector<HuffmanNode*> queue{&root};
  std::vector<HuffmanNode*> internal;  // in visiting order; walked backwards below
  std::int32_t counter = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    HuffmanNode* node = queue[head];
    if (node->IsLeaf()) {
      node->index = LeafValue(*node);
      continue;
    }
    node->index = counter++;
    internal.push_back(node);
    queue.push_back(node->right.get());
    queue.push_back(node->left.get());
  }

  const std::int32_t pairs = counter;
  std::vector<std::int32_t> values;
  values.reserve(2 * internal.size());
  for (auto it = internal.rbegin(); it != internal.rend(); ++it) {
    HuffmanNode* node = *it;
    for (HuffmanNode* child : {node->left.get(), node->right.get()}) {
      if (child->index >= 0) child->index = pairs - child->index - 1;
    }
    values.push_back(node->left->index);
    values.push_back(node->right->index);
  }
  return values;
}

}  // namespace strandel

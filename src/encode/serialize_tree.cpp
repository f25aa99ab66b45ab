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
#include "encode/encode.h"

namespace strandel {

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

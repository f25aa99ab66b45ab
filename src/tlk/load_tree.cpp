// Tree loading and the tree check.
//
// The tree list stores each internal node as two signed 32-bit values: the
// child reached by bit 0, then the child reached by bit 1.  A value of 0 or
// more is the index of another node; a negative value v is a leaf holding
// the UTF-16 code unit ~v (its low 16 bits), -1 being the end-of-string
// character U+0000.  The root is the last node.
//
// Nothing in the file guarantees that a child index names an existing node,
// so CheckTree refuses such a tree before any string is decoded; the walk
// itself then never needs a bounds test.  Cycles and leaves anywhere are
// harmless: every step of a walk consumes one bit, so it always ends.
#include "tlk/tlk.h"

namespace strandel {

Tree LoadTree(const TalkTableLists& lists) {
  const std::uint32_t nodes = lists.treeValueCount / 2;
  Tree tree;
  tree.reserve(nodes);
  for (std::uint32_t i = 0; i < nodes; ++i) {
    const std::uint8_t* pair = lists.tree + 8 * static_cast<std::size_t>(i);
    tree.push_back({static_cast<std::int32_t>(ReadU32(pair)), static_cast<std::int32_t>(ReadU32(pair + 4))});
  }
  return tree;
}

bool CheckTree(const Tree& tree, bool hasPairs) {
  if (tree.empty()) return !hasPairs;  // no root to start a walk from
  const auto nodes = static_cast<std::int64_t>(tree.size());
  for (const TreeNode& node : tree) {
    if (node.first >= nodes || node.second >= nodes) return false;
  }
  return true;
}

}  // namespace strandel

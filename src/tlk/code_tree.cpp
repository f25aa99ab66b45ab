// Tree loading and the tree check.
//
// The tree list stores each internal node as two signed 32-bit values: the
// child reached by bit 0, then the child reached by bit 1.  A value of 0 or
// more is the index of another node; a negative value v is a leaf holding
// the UTF-16 code unit ~v (its low 16 bits), -1 being the end-of-string
// character U+0000.  The root is the last node.
//
// Nothing in the file guarantees that a child index names an existing node,
// nor that the nodes form a tree at all, so CheckTree looks at every node
// before any string is decoded:
//   - a child index at or past the node count is refused: a walk would leave
//     the tree;
//   - a path from the root that comes back to a node on it is refused.  A
//     code tree never has one, and through a loop a walk never meets a leaf:
//     it would read the rest of the stream as one code, for every record that
//     starts before it.
// Leaves anywhere (the root's own children included) and subtrees shared by
// several parents are harmless and stay allowed: every walk from the root then
// meets a leaf within as many bits as the longest path, which the check
// reports so that the decoder can size its tables.
#include <algorithm>
#include <string>

#include "tlk/table_decoder.h"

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

namespace {

// Depth-first walk from the root over the internal nodes, without recursion
// (a hostile tree can be a chain of millions of nodes).  A node is "open"
// while it is on the current path; meeting an open node again is a loop.
// On the way back each node learns the length of the longest code below it.
TlkResult FindLoopsAndDepth(const Tree& tree, std::vector<std::uint32_t>& below) {
  enum : std::uint8_t { kUnseen, kOpen, kDone };
  const auto root = static_cast<std::uint32_t>(tree.size() - 1);
  std::vector<std::uint8_t> state(tree.size(), kUnseen);
  below.assign(tree.size(), 0);
  struct Step {
    std::uint32_t node;
    std::uint8_t next;  // the child to look at next: 0 zero, 1 one, 2 done
  };
  std::vector<Step> path;
  path.push_back({root, 0});
  state[root] = kOpen;
  while (!path.empty()) {
    Step& step = path.back();
    const TreeNode& node = tree[step.node];
    if (step.next < 2) {
      const std::int32_t child = step.next == 0 ? node.zero : node.one;
      ++step.next;
      if (child < 0) continue;
      const auto c = static_cast<std::uint32_t>(child);
      if (state[c] == kOpen) {
        return {TlkStatus::kTreeCycle, 0,
                "the code tree loops: a path from the root (node " + std::to_string(root) + ") through node " +
                    std::to_string(step.node) + " comes back to node " + std::to_string(c)};
      }
      if (state[c] == kUnseen) {
        state[c] = kOpen;
        path.push_back({c, 0});
      }
      continue;
    }
    // Both children done: a leaf child is one bit away, a node child one bit
    // plus its own longest code.
    const auto through = [&](std::int32_t child) {
      return child < 0 ? 1u : 1u + below[static_cast<std::uint32_t>(child)];
    };
    below[step.node] = std::max(through(node.zero), through(node.one));
    state[step.node] = kDone;
    path.pop_back();
  }
  return {};
}

}  // namespace

namespace detail {

TlkResult CheckTreeShape(const Tree& tree, bool hasPairs, std::vector<std::uint32_t>& below) {
  below.clear();
  if (tree.empty()) {
    if (!hasPairs) return {};
    return {TlkStatus::kNoTree, 0, "the file has strings to decode but its code tree has no node"};
  }
  const auto nodes = static_cast<std::int64_t>(tree.size());
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const std::int32_t child : {tree[i].zero, tree[i].one}) {
      if (child >= nodes) {
        return {TlkStatus::kNodeOutOfRange, 0,
                "tree node " + std::to_string(i) + " names node " + std::to_string(child) +
                    " as its child, but the tree has " + std::to_string(nodes) + " nodes"};
      }
    }
  }
  TlkResult result = FindLoopsAndDepth(tree, below);
  if (!result) below.clear();
  return result;
}

}  // namespace detail

TlkResult CheckTree(const Tree& tree, bool hasPairs, std::uint32_t* depth) {
  std::vector<std::uint32_t> below;
  TlkResult result = detail::CheckTreeShape(tree, hasPairs, below);
  if (depth != nullptr) *depth = below.empty() ? 0 : below.back();
  return result;
}

}  // namespace strandel

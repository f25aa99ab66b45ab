// Code assignment as (bits, length) pairs.
//
// A character's code is the path from the root to its leaf: 0 for each step
// to a left child, 1 for each step to a right child.  The stream holds its
// bits from the lowest bit of each word up, so the bit taken at the root is
// kept as bit 0 of the pair, the next one as bit 1, and so on: packing a code
// is then one shift and one OR.  The walk keeps its own stack, so even a
// tree as deep as it has leaves cannot exhaust the call stack.
#include "encode/encode.h"

namespace strandel {

bool PackedCodes::Assign(const HuffmanNode& root) {
  // The tables are zero when made; codes of an earlier tree are taken away
  // one by one, so assigning costs what the tree holds, not 65,536 entries.
  std::uint64_t* const bits = this->bits();
  std::uint8_t* const lengths = this->lengths();
  std::uint8_t* const present = this->present();
  for (const char16_t c : units_) {
    bits[c] = 0;
    lengths[c] = 0;
    present[c] = 0;
  }
  units_.clear();
  struct Step {
    const HuffmanNode* node;
    std::uint64_t bits;
    std::uint32_t length;
  };
  std::vector<Step> stack{{&root, 0, 0}};
  bool fits = true;
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const HuffmanNode& node = *step.node;
    if (node.IsLeaf()) {
      // Every leaf holds a different character; were one repeated, the first
      // one reached (the leftmost) would keep its code.
      if (present[node.character] == 0) {
        bits[node.character] = step.bits;
        lengths[node.character] = static_cast<std::uint8_t>(step.length);
        present[node.character] = 1;
        units_.push_back(node.character);
      }
      continue;
    }
    if (step.length == kMaxLength) {
      fits = false;
      continue;
    }
    // The left subtree is taken first (pushed last).
    stack.push_back({node.right.get(), step.bits | std::uint64_t{1} << step.length, step.length + 1});
    stack.push_back({node.left.get(), step.bits, step.length + 1});
  }
  return fits;
}

std::uint64_t PackedCodes::StoredLength(std::u16string_view text) const {
  const std::uint8_t* const lengths = this->lengths();
  std::uint64_t length = lengths[0];
  for (const char16_t c : text) length += lengths[c];
  return length;
}

}  // namespace strandel

// Code assignment and string compression.
//
// A character's code is the path from the root to its leaf: 0 for each step
// to a left child, 1 for each step to a right child.  A string is stored as
// the codes of its code units followed by the code of U+0000, which ends it.
// Identical texts are stored once: the first one goes on the end of the
// stream and every later one points at its bit offset.
#include <unordered_map>

#include "encode/encode.h"

namespace strandel {

void AssignCodes(const HuffmanNode* node, BitSequence& path, CodeTable& codes) {
  if (node->IsLeaf()) {
    codes.Insert(node->character, path);
    return;
  }
  // A code is at most as long as the tree is deep (about 46 levels for any
  // weights that fit in 32 bits), so the recursion stays shallow.
  path.push_back(0);
  AssignCodes(node->left.get(), path, codes);
  path.back() = 1;
  AssignCodes(node->right.get(), path, codes);
  path.pop_back();
}

void CompressStrings(EntryList& entries, const CodeTable& codes) {
  const BitSequence& endOfString = codes.Code(u'\0');
  std::unordered_map<std::u16string_view, std::uint32_t> offsets;
  offsets.reserve(entries.size());
  std::uint32_t bitCount = 0;
  for (TalkEntry& entry : entries) {
    entry.bits.clear();
    const auto [it, isNew] = offsets.try_emplace(entry.text, bitCount);
    entry.offset = it->second;
    if (!isNew) continue;
    std::size_t length = endOfString.size();
    for (const char16_t c : entry.text) length += codes.Code(c).size();
    entry.bits.reserve(length);
    for (const char16_t c : entry.text) {
      const BitSequence& code = codes.Code(c);
      entry.bits.insert(entry.bits.end(), code.begin(), code.end());
    }
    entry.bits.insert(entry.bits.end(), endOfString.begin(), endOfString.end());
    bitCount += static_cast<std::uint32_t>(entry.bits.size());
  }
}

}  // namespace strandel

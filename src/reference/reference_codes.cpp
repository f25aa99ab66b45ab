// The reference encoder's codes and compression: one byte per bit.
//
// A character's code is the path from the root to its leaf: 0 for each step
// to a left child, 1 for each step to a right child.  A string is stored as
// the codes of its code units followed by the code of U+0000, which ends it.
// Identical texts are stored once: the first one goes on the end of the
// stream and every later one points at its bit offset.  Everything here is
// spelt out bit by bit, as plainly as the rules read; the packed encoder must
// give the same bytes.
#include <unordered_map>

#include "reference/reference.h"

namespace strandel::reference {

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

std::vector<CompressedEntry> CompressStrings(const EntryList& entries, const CodeTable& codes) {
  const BitSequence& endOfString = codes.Code(u'\0');
  std::unordered_map<std::u16string_view, std::uint64_t> offsets;
  offsets.reserve(entries.size());
  std::vector<CompressedEntry> compressed(entries.size());
  std::uint64_t bitCount = 0;
  std::size_t i = 0;
  for (const TalkEntry& entry : entries) {
    CompressedEntry& out = compressed[i++];
    const auto [it, isNew] = offsets.try_emplace(entry.text, bitCount);
    out.offset = it->second;
    if (!isNew) continue;
    for (const char16_t c : entry.text) {
      const BitSequence& code = codes.Code(c);
      out.bits.insert(out.bits.end(), code.begin(), code.end());
    }
    out.bits.insert(out.bits.end(), endOfString.begin(), endOfString.end());
    bitCount += out.bits.size();
  }
  return compressed;
}

}  // namespace strandel::reference

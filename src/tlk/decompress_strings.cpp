// String decompression.
//
// Every kept pair becomes one talk entry: its ID as signed decimal text and
// the string decoded from its bit offset.  A walk starts at the root and
// follows one child per bit (0: first, 1: second) until it meets a leaf;
// a leaf's code unit is appended and the walk restarts at the root, until
// the end-of-string leaf (code unit 0) or the end of the stream.  An offset
// at or past the end of the stream gives an empty text, not an error.
//
// For the plain text layout, where each text must stay on one line, LF and
// CR are written as the two-character escapes \n and \r already here.
#include <charconv>

#include "tlk/tlk.h"

namespace strandel {

bool FormatId(std::uint32_t id, std::u16string& out) {
  // Room for any 32-bit value with its sign; to_chars reports if it is not.
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(id));
  if (error != std::errc()) return false;
  out.assign(digits, end);
  return true;
}

std::u16string DecodeString(const Tree& tree, const std::vector<std::uint8_t>& bits, std::uint32_t offset,
                            bool escapeLineBreaks) {
  std::u16string text;
  if (tree.empty()) return text;
  const TreeNode& root = tree.back();
  const TreeNode* node = &root;
  for (std::size_t p = offset; p < bits.size(); ++p) {
    const std::int32_t child = bits[p] ? node->second : node->first;
    if (child >= 0) {
      node = &tree[static_cast<std::size_t>(child)];
      continue;
    }
    const auto c = static_cast<char16_t>(~static_cast<std::uint32_t>(child) & 0xFFFFu);
    if (c == 0) break;
    if (escapeLineBreaks && (c == u'\n' || c == u'\r')) {
      text.push_back(u'\\');
      text.push_back(c == u'\n' ? u'n' : u'r');
    } else {
      text.push_back(c);
    }
    node = &root;
  }
  return text;
}

int DecompressStrings(const Tree& tree, const std::vector<std::uint8_t>& bits, const std::vector<IdOffsetPair>& pairs,
                      bool escapeLineBreaks, EntryList& entries) {
  entries.clear();
  std::u16string id;
  for (const IdOffsetPair& pair : pairs) {
    if (!FormatId(pair.id, id)) {
      entries.clear();
      return kIdFormatFailed;
    }
    entries.emplace_back(id, DecodeString(tree, bits, pair.offset, escapeLineBreaks));
  }
  return kSuccess;
}

}  // namespace strandel

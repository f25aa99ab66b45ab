// The reference encoder: the stages of compiling, one byte per bit.
//
// Characters are counted with a set of the texts seen, every code and every
// compressed string is a sequence of bytes holding 0 or 1, the bits are
// packed into words one at a time and the file is assembled as its twelve
// pieces in memory.  It needs about eight bytes for every bit of the stream
// and is kept to judge the packed encoder by.
#include <unordered_map>

#include "reference/reference.h"

namespace strandel {

namespace {

std::uint64_t TreeValueCount(std::uint32_t characters) {
  return 2 * static_cast<std::uint64_t>(characters > 1 ? characters - 1 : 1);
}

class ReferenceEncoder final : public TalkTableEncoder {
 public:
  explicit ReferenceEncoder(const EntryList& entries) : entries_(entries) {}

  std::uint32_t CollectCharacters() override {
    table_ = strandel::CollectCharacters(entries_);
    return table_.Size();
  }
  void BuildTree() override { root_ = BuildHuffmanTree(table_); }
  TableLimit AssignCodes() override {
    reference::BitSequence path;
    path.reserve(2 * static_cast<std::size_t>(table_.Size()));
    reference::AssignCodes(root_.get(), path, codes_);
    return TableLimit::kFits;
  }
  TableLimit CompressStrings() override {
    compressed_ = reference::CompressStrings(entries_, codes_);
    std::uint64_t bits = 0;
    for (const reference::CompressedEntry& c : compressed_) bits += c.bits.size();
    return CheckTableSize(entries_.size(), TreeValueCount(table_.Size()), bits);
  }
  void CreateBinary() override {
    lists_ = reference::CreateBinary(entries_, compressed_);
    std::vector<reference::CompressedEntry>().swap(compressed_);
  }
  void SerializeTree() override { treeValues_ = strandel::SerializeTree(*root_); }
  bool Write(ByteSink& out) override {
    const reference::TalkTableImage image = reference::AssembleTalkTable(lists_, treeValues_);
    for (const auto& piece : image.pieces) {
      if (!out.Write(piece.data(), piece.size())) return false;
    }
    return true;
  }

 private:
  const EntryList& entries_;
  CharacterTable table_;
  std::unique_ptr<HuffmanNode> root_;
  reference::CodeTable codes_;
  std::vector<reference::CompressedEntry> compressed_;
  reference::BinaryLists lists_;
  std::vector<std::int32_t> treeValues_;
};

}  // namespace

std::unique_ptr<TalkTableEncoder> MakeReferenceEncoder(const EntryList& entries) {
  return std::make_unique<ReferenceEncoder>(entries);
}

// ---------------------------------------------------------------------------
// The reference encoder's codes and compression: one byte per bit.
//
// A character's code is the path from the root to its leaf: 0 for each step
// to a left child, 1 for each step to a right child.  A string is stored as
// the codes of its code units followed by the code of U+0000, which ends it.
// Identical texts are stored once: the first one goes on the end of the
// stream and every later one points at its bit offset.  Everything here is
// spelt out bit by bit, as plainly as the rules read; the packed encoder must
// give the same bytes.

namespace reference {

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

}  // namespace reference

// ---------------------------------------------------------------------------
// The reference encoder's assembly of the talk table.
//
// The string records are one (ID, bit offset) pair per entry, in entry order,
// and the words are the entries' bit sequences packed one bit at a time, least
// significant bit first, a last partial word padded with zeros.  The file is
// then built as its twelve pieces: the fixed prefix (five pieces), the root
// record and the three lists, each a count followed by its elements.  The
// file is 144 + 8E + 4 * tree values + 4W bytes.

namespace reference {

BinaryLists CreateBinary(const EntryList& entries, const std::vector<CompressedEntry>& compressed) {
  BinaryLists lists;
  lists.records.reserve(entries.size());
  std::size_t totalBits = 0;
  for (const CompressedEntry& c : compressed) totalBits += c.bits.size();
  lists.words.reserve((totalBits + 31) / 32);

  std::uint32_t word = 0;
  unsigned position = 0;
  std::size_t i = 0;
  for (const TalkEntry& entry : entries) {
    const CompressedEntry& c = compressed[i++];
    lists.records.emplace_back(ParseId(entry.id), static_cast<std::uint32_t>(c.offset));
    for (const std::uint8_t bit : c.bits) {
      word |= static_cast<std::uint32_t>(bit & 1u) << position;
      if (++position == 32) {
        lists.words.push_back(word);
        word = 0;
        position = 0;
      }
    }
  }
  if (position != 0) lists.words.push_back(word);
  return lists;
}

TalkTableImage AssembleTalkTable(const BinaryLists& lists, const std::vector<std::int32_t>& treeValues) {
  const auto records = static_cast<std::uint32_t>(lists.records.size());
  const auto values = static_cast<std::uint32_t>(treeValues.size());
  const auto words = static_cast<std::uint32_t>(lists.words.size());

  TalkTableImage image;
  auto& p = image.pieces;
  const FixedPrefix& prefix = GetFixedPrefix();
  p[0] = prefix.header;
  p[1] = prefix.htlk;
  p[2] = prefix.hstr;
  p[3] = prefix.htlkFields;
  p[4] = prefix.hstrFields;
  const ListOffsets offsets = WrittenListOffsets(records, values);
  AppendU32(p[5], offsets.strings);
  AppendU32(p[5], offsets.tree);
  AppendU32(p[5], offsets.stream);
  AppendU32(p[6], records);
  p[7].reserve(8 * static_cast<std::size_t>(records));
  for (const auto& [id, offset] : lists.records) {
    AppendU32(p[7], id);
    AppendU32(p[7], offset);
  }
  AppendU32(p[8], values);
  p[9].reserve(4 * static_cast<std::size_t>(values));
  for (const std::int32_t v : treeValues) AppendU32(p[9], static_cast<std::uint32_t>(v));
  AppendU32(p[10], words);
  p[11].reserve(4 * static_cast<std::size_t>(words));
  for (const std::uint32_t w : lists.words) AppendU32(p[11], w);
  return image;
}

std::vector<std::uint8_t> TalkTableImage::Joined() const {
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  std::vector<std::uint8_t> all;
  all.reserve(total);
  for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

}  // namespace reference

}  // namespace strandel

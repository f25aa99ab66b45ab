// The reference encoder's assembly of the talk table.
//
// The string records are one (ID, bit offset) pair per entry, in entry order,
// and the words are the entries' bit sequences packed one bit at a time, least
// significant bit first, a last partial word padded with zeros.  The file is
// then built as its twelve pieces: the fixed prefix (five pieces), the root
// record and the three lists, each a count followed by its elements.  The
// file is 144 + 8E + 4 * tree values + 4W bytes.
#include "reference/reference.h"

namespace strandel::reference {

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

}  // namespace strandel::reference

// Opening a talk table: header check and location of the three lists.
//
// The reader looks at very little of the container: the five tags, the data
// offset at byte 24 and the root record.  The string list is always taken
// directly behind the 12-byte root record (data offset 12), whatever the
// root record says about it; the tree list and the bit stream are found
// through the root record's second and third offsets.  Struct and field
// tables are not consulted, so a file whose tables differ from ours but whose
// tags and data block are right reads as usual.
//
// The file comes from outside, so every offset and count is checked against
// the buffer before anything is located: a list whose elements would reach
// past the end makes the file unreadable (kNotTalkTable).  All arithmetic is
// done in 64 bits so no sum can wrap around.
#include <cstring>

#include "tlk/tlk.h"

namespace strandel {

namespace {

constexpr std::size_t kHeaderSize = 28;       // five tags, struct count, data offset
constexpr std::size_t kDataOffsetAt = 24;
constexpr std::uint64_t kRootRecordSize = 12; // three list offsets
constexpr std::uint64_t kStringListAt = 12;   // the string list follows the root record
constexpr std::uint64_t kTreeOffsetAt = 4;    // root record fields, data-block relative
constexpr std::uint64_t kBitsOffsetAt = 8;

// Locates a list at data-block offset `at`: its 32-bit count, then `count`
// elements of `width` bytes.  False if any of it lies outside the file.
bool LocateList(const std::uint8_t* buff, std::uint64_t size, std::uint64_t data, std::uint64_t at,
                std::uint64_t width, std::uint32_t& count, const std::uint8_t*& first) {
  const std::uint64_t start = data + at;
  if (start + 4 > size) return false;
  count = ReadU32(buff + start);
  if (start + 4 + width * count > size) return false;
  first = buff + start + 4;
  return true;
}

}  // namespace

int OpenTalkTable(const std::uint8_t* buff, std::size_t size, TalkTableLists& lists) {
  lists = TalkTableLists{};
  if (buff == nullptr || size < kHeaderSize) return kNotTalkTable;
  static const char kTags[] = "GFF V4.0PC  TLK V0.5";
  if (std::memcmp(buff, kTags, 20) != 0) return kNotTalkTable;

  const std::uint64_t total = size;
  const std::uint64_t data = ReadU32(buff + kDataOffsetAt);
  if (data + kRootRecordSize > total) return kNotTalkTable;
  const std::uint64_t treeAt = ReadU32(buff + data + kTreeOffsetAt);
  const std::uint64_t bitsAt = ReadU32(buff + data + kBitsOffsetAt);

  std::uint32_t treeCount = 0;
  const std::uint8_t* tree = nullptr;
  // The tree list is read as whole pairs; an odd last value is never read
  // and so need not be present.
  if (!LocateList(buff, total, data, treeAt, 0, treeCount, tree)) return kNotTalkTable;
  if (data + treeAt + 4 + 8 * std::uint64_t{treeCount / 2} > total) return kNotTalkTable;

  if (!LocateList(buff, total, data, kStringListAt, 8, lists.pairCount, lists.pairs)) return kNotTalkTable;
  if (!LocateList(buff, total, data, bitsAt, 4, lists.wordCount, lists.words)) return kNotTalkTable;
  lists.treeValueCount = treeCount;
  lists.tree = tree;
  return kSuccess;
}

}  // namespace strandel

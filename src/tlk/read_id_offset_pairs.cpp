// Pair reading.
//
// Each record of the string list is (ID, bit offset), both 32 bits.  A record
// whose ID or offset is 0xFFFFFFFF is a null record: it names no string, and
// is dropped and counted.  The remaining pairs keep their file order.
#include "tlk/tlk.h"

namespace strandel {

namespace {
constexpr std::uint32_t kNullValue = 0xFFFFFFFFu;
}

std::vector<IdOffsetPair> ReadIdOffsetPairs(const TalkTableLists& lists, std::uint32_t& nullCount) {
  nullCount = 0;
  std::vector<IdOffsetPair> pairs;
  pairs.reserve(lists.pairCount);
  for (std::size_t i = 0; i < lists.pairCount; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * i;
    const IdOffsetPair pair{ReadU32(record), ReadU32(record + 4)};
    if (pair.id == kNullValue || pair.offset == kNullValue) {
      ++nullCount;
      continue;
    }
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace strandel

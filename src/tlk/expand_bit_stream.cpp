// Bit expansion.
//
// The compressed strings share one stream of 32-bit little-endian words;
// stream bit i is bit (i mod 32) of word (i div 32), bit 0 being the least
// significant.  Strings start at arbitrary bit positions, so the stream is
// expanded once into one byte per bit: the decoder then reads bit i as a plain
// array element.  The word count has been checked against the file size, so
// the array is at most eight times the size of the file.
#include "tlk/tlk.h"

namespace strandel {

std::vector<std::uint8_t> ExpandBitStream(const TalkTableLists& lists) {
  constexpr std::size_t kBitsPerWord = 32;
  std::vector<std::uint8_t> bits(kBitsPerWord * lists.wordCount);
  std::uint8_t* out = bits.data();
  for (std::size_t w = 0; w < lists.wordCount; ++w) {
    const std::uint32_t word = ReadU32(lists.words + 4 * w);
    for (std::size_t b = 0; b < kBitsPerWord; ++b) *out++ = static_cast<std::uint8_t>((word >> b) & 1u);
  }
  return bits;
}

}  // namespace strandel

// Placing the texts in the bit stream, and the limits of the file.
//
// The stream is the first copy of every distinct text, in entry order, each
// followed by the end-of-string code; a text's offset is the number of bits
// before it.  Only the lengths of the codes are needed for that, so the
// whole layout of the file is known, and checked against the format's
// limits, before a byte of it is written.
#include "encode/encode.h"

namespace strandel {

StreamPlan PlanStream(const EntryList& entries, const DistinctTexts& texts, const PackedCodes& codes) {
  // The stored length of every text first (the two halves of the texts side
  // by side when there are many), then the offsets as their running sum.
  StreamPlan plan;
  const std::size_t size = texts.size();
  std::vector<std::uint64_t> lengths(size);
  auto measure = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) lengths[k] = codes.StoredLength(entries[texts.FirstEntry(k)].text);
  };
  RunInHalves(size, kSideBySideTexts, measure);
  plan.offsets.resize(size);
  for (std::size_t k = 0; k < size; ++k) {
    // Past kMaxStreamBits the offsets wrap; CheckTableSize refuses such a
    // table before anything is written.
    plan.offsets[k] = static_cast<std::uint32_t>(plan.bits);
    plan.bits += lengths[k];
  }
  return plan;
}

std::uint64_t TalkTableFileSize(std::uint64_t entries, std::uint64_t treeValues, std::uint64_t bits) {
  return kFixedFileSize + 8 * entries + 4 * treeValues + 4 * ((bits + 31) / 32);
}

TableLimit CheckTableSize(std::uint64_t entries, std::uint64_t treeValues, std::uint64_t bits) {
  if (bits > kMaxStreamBits) return TableLimit::kTooManyBits;
  if (TalkTableFileSize(entries, treeValues, bits) > kMaxFileSize) return TableLimit::kFileTooLarge;
  return TableLimit::kFits;
}

}  // namespace strandel

// Character statistics and their fixed order.
//
// The tree builder breaks ties between equal weights by the order in which
// the characters come out of this table, so that order is part of the file
// format.  It is the order a small linear-hashing table ends up in: keys
// grouped by bucket, buckets ascending, keys ascending within a bucket.  With
// N distinct keys the table uses M = (N - 1) / 4 + 1 buckets (four keys per
// bucket); a key's hash h is taken modulo P, the smallest power of two that is
// at least M (and at least 2), and a bucket number at or beyond M folds back
// by P / 2, as a bucket that has not been split yet.
//
// The hash is one step of the Park-Miller minimal standard generator in
// Schrage's form (multiplier 16807, modulus 2^31 - 1), applied to the key
// XORed with 0xDEADBEEF and read as a signed 32-bit number.  Because the order
// depends only on the final set of keys, the counts are kept in a plain
// array indexed by code unit and sorted once when the table is read.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "encode/encode.h"

namespace strandel {

namespace {

constexpr std::int64_t kMultiplier = 16807;          // Park-Miller minimal standard
constexpr std::int64_t kModulus = 2147483647;        // 2^31 - 1
constexpr std::int64_t kQuotient = 127773;           // kModulus / kMultiplier
constexpr std::int64_t kRemainder = 2836;            // kModulus % kMultiplier
constexpr std::uint32_t kSeedMask = 0xDEADBEEFu;
constexpr std::uint32_t kKeysPerBucket = 4;

std::int64_t Hash(char16_t key) {
  const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(key) ^ kSeedMask);
  const std::int64_t q = v / kQuotient;  // truncates toward zero, as C does
  const std::int64_t r = v - q * kQuotient;
  std::int64_t h = kMultiplier * r - kRemainder * q;
  if (h < 0) h += kModulus;
  return h;
}

}  // namespace

std::uint32_t CharacterBucket(char16_t key, std::uint32_t size) {
  const std::uint32_t buckets = (size == 0 ? 0 : (size - 1) / kKeysPerBucket) + 1;
  std::uint32_t span = 2;
  while (span < buckets) span *= 2;
  auto bucket = static_cast<std::uint32_t>(Hash(key) & (span - 1));
  if (bucket >= buckets) bucket -= span / 2;
  return bucket;
}

namespace {

// Calls f(key) for every key with a count, in ascending order.  A block of
// counts that are all zero is passed over with one comparison, and so is a
// group of them inside a block that is not: a small text holds few code
// units, often far apart, and looking at all 65,536 counts (or all those of
// a block for each unit) one by one would cost more than counting them.
constexpr std::size_t kScanBlock = 256;
constexpr std::size_t kScanGroup = 16;
template <class F>
void ForEachCounted(const ZeroedArray<std::uint32_t>& counts, F f) {
  static constexpr std::uint32_t kZeros[kScanBlock] = {};
  const std::uint32_t* const data = counts.data();
  for (std::size_t block = 0; block < counts.size(); block += kScanBlock) {
    if (std::memcmp(data + block, kZeros, kScanBlock * sizeof kZeros[0]) == 0) continue;
    for (std::size_t group = block; group < block + kScanBlock; group += kScanGroup) {
      if (std::memcmp(data + group, kZeros, kScanGroup * sizeof kZeros[0]) == 0) continue;
      for (std::size_t k = group; k < group + kScanGroup; ++k) {
        if (data[k] != 0) f(static_cast<char16_t>(k));
      }
    }
  }
}

}  // namespace

void CharacterTable::MakeCounts() {
  static_assert(0x10000 % kScanBlock == 0 && kScanBlock % kScanGroup == 0, "the scan takes whole blocks and groups");
  counts_ = ZeroedArray<std::uint32_t>(0x10000);
}

std::uint32_t CharacterTable::Size() const {
  if (!sizeKnown_) {
    keys_.clear();
    ForEachCounted(counts_, [&](char16_t k) { keys_.push_back(k); });
    sizeKnown_ = true;
  }
  return static_cast<std::uint32_t>(keys_.size());
}

std::vector<std::pair<char16_t, std::uint32_t>> CharacterTable::Entries() const {
  struct Keyed {
    std::uint32_t bucket;
    char16_t key;
  };
  std::vector<Keyed> keys;
  const std::uint32_t size = Size();
  keys.reserve(size);
  for (const char16_t k : keys_) keys.push_back({CharacterBucket(k, size), k});
  std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    return a.bucket != b.bucket ? a.bucket < b.bucket : a.key < b.key;
  });
  std::vector<std::pair<char16_t, std::uint32_t>> out;
  out.reserve(keys.size());
  for (const Keyed& k : keys) out.emplace_back(k.key, counts_[k.key]);
  return out;
}

void CharacterTable::Add(const CharacterTable& other) {
  if (other.counts_.empty()) return;
  std::uint32_t* counts = Counts();
  for (std::size_t k = 0; k < other.counts_.size(); ++k) counts[k] += other.counts_[k];
  sizeKnown_ = false;
}

CharacterTable CollectCharacters(const EntryList& entries, const DistinctTexts& texts) {
  // Each text is counted once, from the entry where it first appears; the
  // counts are sums, so two halves counted apart and added are the same.
  auto count = [&](CharacterTable& table, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (k + kTextsAhead < to) PrefetchText(entries[texts.FirstEntry(k + kTextsAhead)].text);
      table.CountText(entries[texts.FirstEntry(k)].text);
      table.Count(u'\0');  // the end-of-string character closing the stored copy
    }
  };
  CharacterTable table;
  const std::size_t size = texts.size();
  if (size < kSideBySideTexts) {
    count(table, 0, size);
    return table;
  }
  CharacterTable second;
  const std::size_t half = size / 2;
  RunSideBySide([&] { count(table, 0, half); }, [&] { count(second, half, size); });
  table.Add(second);
  return table;
}

// The plain form, with a set of the texts seen so far; the reference encoder
// counts this way.
CharacterTable CollectCharacters(const EntryList& entries) {
  CharacterTable table;
  std::unordered_set<std::u16string_view> seen;
  for (const TalkEntry& entry : entries) {
    if (!seen.insert(entry.text).second) continue;
    table.CountText(entry.text);
    table.Count(u'\0');
  }
  return table;
}

}  // namespace strandel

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

CharacterTable::CharacterTable() : counts_(0x10000, 0) {}

std::uint32_t CharacterTable::Size() const {
  if (!sizeKnown_) {
    size_ = static_cast<std::uint32_t>(std::count_if(counts_.begin(), counts_.end(), [](std::uint32_t n) { return n != 0; }));
    sizeKnown_ = true;
  }
  return size_;
}

std::vector<std::pair<char16_t, std::uint32_t>> CharacterTable::Entries() const {
  struct Keyed {
    std::uint32_t bucket;
    char16_t key;
  };
  std::vector<Keyed> keys;
  const std::uint32_t size = Size();
  keys.reserve(size);
  for (std::uint32_t k = 0; k < counts_.size(); ++k) {
    if (counts_[k] != 0) keys.push_back({CharacterBucket(static_cast<char16_t>(k), size), static_cast<char16_t>(k)});
  }
  std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    return a.bucket != b.bucket ? a.bucket < b.bucket : a.key < b.key;
  });
  std::vector<std::pair<char16_t, std::uint32_t>> out;
  out.reserve(keys.size());
  for (const Keyed& k : keys) out.emplace_back(k.key, counts_[k.key]);
  return out;
}

void CharacterTable::Add(const CharacterTable& other) {
  for (std::size_t k = 0; k < counts_.size(); ++k) counts_[k] += other.counts_[k];
  sizeKnown_ = false;
}

CharacterTable CollectCharacters(const EntryList& entries, const DistinctTexts& texts) {
  // Each text is counted once, from the entry where it first appears; the
  // counts are sums, so two halves counted apart and added are the same.
  auto count = [&](CharacterTable& table, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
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

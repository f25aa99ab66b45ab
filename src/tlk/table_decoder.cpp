// The table-driven decoder: building its lookup table and running it.
//
// The table is built by walking the tree from the root once for every
// pattern of `bits_` stream bits, so it is exact for any tree that passed the
// check: leaves at any depth (the root's own children included), a single
// node, subtrees shared by several parents, all 65,536 code units, and codes
// as long as the node count allows (those go on node by node after the
// table's bits).  Two codes share an entry when both lie within the pattern
// and both are ordinary code units whose bytes fit together (in UTF-16LE, two
// units that the layout does not escape): the common case then writes four
// bytes per lookup.
#include <algorithm>
#include <unordered_map>

#include "tlk/table_decoder.h"

namespace strandel::detail {

namespace {
constexpr std::size_t kUnits = 0x10000;
constexpr std::size_t kStoreBytes = 4;  // every write of a code's bytes stores four and keeps its count
static_assert(kStoreBytes >= DecodeSink::kMaxUnitBytes, "a store covers the longest code unit");

// A window is a 64-bit load at a byte boundary shifted by up to 7 bits: its
// lowest 57 bits are stream bits.
constexpr unsigned kWindowBits = 57;
// Lookups made from one window before the next load: as many as its bits
// allow, each taking at most TableDecoder::kPrimaryBits.
constexpr int kRunLookups = static_cast<int>(kWindowBits / TableDecoder::kPrimaryBits);
static_assert(kRunLookups >= 1, "a window holds at least one lookup");
constexpr std::size_t kRunBytes = kRunLookups * kStoreBytes;  // room for a run's stores
}  // namespace

TableDecoder::TableDecoder(const Tree& tree, const std::vector<std::uint32_t>& below, const DecodeSink& sink,
                           const std::uint8_t* stream, std::uint32_t words)
    : tree_(tree),
      stream_(stream),
      streamBytes_(4 * std::uint64_t{words}),
      streamBits_(32 * std::uint64_t{words}),
      unitBytes_(kUnits, 0),
      unitCount_(kUnits, 0) {
  if (tree.empty()) return;  // nothing to decode (CheckTree allows it only without records)

  // The bytes of every code unit a leaf holds, asked of the sink once each.
  for (const TreeNode& node : tree) {
    for (const std::int32_t child : {node.first, node.second}) {
      if (child >= 0) continue;
      const char16_t unit = LeafUnit(child);
      if (unit == 0 || unitCount_[unit] != 0) continue;
      std::uint8_t bytes[kStoreBytes] = {};
      const std::size_t count = std::clamp<std::size_t>(sink.UnitBytes(unit, bytes), 1, DecodeSink::kMaxUnitBytes);
      std::memcpy(&unitBytes_[unit], bytes, kStoreBytes);
      unitCount_[unit] = static_cast<std::uint8_t>(count);
    }
  }

  // Twice the longest code lets two codes share an entry; no more is needed.
  const std::uint32_t depth = below.back();
  bits_ = static_cast<unsigned>(std::clamp<std::uint64_t>(2 * std::uint64_t{depth}, 1, kPrimaryBits));
  table_.resize(std::size_t{1} << bits_);
  const auto root = static_cast<std::uint32_t>(tree.size() - 1);

  // From `start`, the bits of `pattern` from bit `from` up to bit `width`:
  // true and the leaf met with its length, or false and the node where the
  // pattern ends.
  const auto walkFrom = [&](std::uint32_t start, unsigned width, std::uint32_t pattern, unsigned from,
                            std::int32_t& leaf, unsigned& length, std::uint32_t& node) {
    node = start;
    for (unsigned b = from; b < width; ++b) {
      const std::int32_t child = (pattern >> b) & 1u ? tree[node].second : tree[node].first;
      if (child < 0) {
        leaf = child;
        length = b + 1 - from;
        return true;
      }
      node = static_cast<std::uint32_t>(child);
    }
    return false;
  };
  const auto walk = [&](std::uint32_t pattern, unsigned from, std::int32_t& leaf, unsigned& length,
                        std::uint32_t& node) { return walkFrom(root, bits_, pattern, from, leaf, length, node); };

  // The second-level table of `node`: one code per entry, or the node to go
  // on from.  Returns where it starts in second_.
  std::unordered_map<std::uint32_t, std::uint32_t> secondOf;
  const auto secondTable = [&](std::uint32_t node, unsigned width) {
    const auto [found, added] = secondOf.try_emplace(node, static_cast<std::uint32_t>(second_.size()));
    if (!added) return found->second;
    const std::size_t base = second_.size();
    second_.resize(base + (std::size_t{1} << width));
    for (std::uint32_t pattern = 0; pattern < (1u << width); ++pattern) {
      Entry& f = second_[base + pattern];
      std::int32_t leaf = 0;
      unsigned length = 0;
      std::uint32_t reached = 0;
      if (!walkFrom(node, width, pattern, 0, leaf, length, reached)) {
        f.kind = kWalk;
        f.bits = static_cast<std::uint8_t>(width);
        std::memcpy(f.bytes, &reached, sizeof reached);
        continue;
      }
      const char16_t unit = LeafUnit(leaf);
      f.bits = f.firstBits = static_cast<std::uint8_t>(length);
      f.kind = unit == 0 ? kEnd : kEmit;
      std::memcpy(f.bytes, &unitBytes_[unit], kStoreBytes);
      f.count = static_cast<std::uint8_t>(unitCount_[unit] | unitCount_[unit] << 4);
    }
    return found->second;
  };

  for (std::uint32_t pattern = 0; pattern < table_.size(); ++pattern) {
    Entry& e = table_[pattern];
    std::int32_t leaf = 0;
    unsigned length = 0;
    std::uint32_t node = 0;
    if (!walk(pattern, 0, leaf, length, node)) {
      // The node has a longer code below it (it is not a leaf), so its
      // table has an index of one bit or more.
      const auto width = static_cast<unsigned>(std::min<std::uint32_t>(kSecondaryBits, below[node]));
      const std::uint32_t base = secondTable(node, width);
      e.kind = kSecond;
      e.bits = static_cast<std::uint8_t>(bits_);
      e.firstBits = static_cast<std::uint8_t>(width);
      std::memcpy(e.bytes, &base, sizeof base);
      continue;
    }
    const char16_t unit = LeafUnit(leaf);
    e.bits = static_cast<std::uint8_t>(length);
    if (unit == 0) {
      e.kind = kEnd;
      continue;
    }
    e.kind = kEmit;
    e.firstBits = e.bits;
    const std::uint8_t first = unitCount_[unit];
    std::memcpy(e.bytes, &unitBytes_[unit], kStoreBytes);
    e.count = static_cast<std::uint8_t>(first | first << 4);

    // A second code within the pattern, if it is an ordinary unit that fits.
    std::int32_t leaf2 = 0;
    unsigned length2 = 0;
    if (!walk(pattern, length, leaf2, length2, node)) continue;
    const char16_t unit2 = LeafUnit(leaf2);
    if (unit2 == 0 || first + unitCount_[unit2] > kStoreBytes) continue;
    std::uint8_t both[kStoreBytes * 2] = {};
    std::memcpy(both, &unitBytes_[unit], kStoreBytes);
    std::memcpy(both + first, &unitBytes_[unit2], kStoreBytes);
    std::memcpy(e.bytes, both, kStoreBytes);
    e.count = static_cast<std::uint8_t>((first + unitCount_[unit2]) | first << 4);
    e.bits = static_cast<std::uint8_t>(length + length2);
  }
}

bool TableDecoder::Walk(std::uint32_t node, std::uint64_t& pos, std::uint8_t*& at) const {
  // The bits come from 64-bit windows as in the table lookups; a window's
  // bits past the end of the stream are zero, and are never used.
  std::uint64_t window = Peek(pos);
  unsigned used = 0;
  for (;;) {
    if (pos >= streamBits_) return false;  // a code cut off by the end of the stream
    if (used == kWindowBits) {
      window = Peek(pos);
      used = 0;
    }
    const auto bit = static_cast<unsigned>(window >> used) & 1u;
    ++used;
    ++pos;
    const std::int32_t child = bit != 0 ? tree_[node].second : tree_[node].first;
    if (child >= 0) {
      node = static_cast<std::uint32_t>(child);
      continue;
    }
    const char16_t unit = LeafUnit(child);
    if (unit == 0) return false;
    std::memcpy(at, &unitBytes_[unit], kStoreBytes);
    at += unitCount_[unit];
    return true;
  }
}

std::uint64_t TableDecoder::Decode(std::uint64_t pos, OutputCursor& out) const {
  // Locals, not members: the compiler must otherwise assume that every byte
  // stored may change them.
  const Entry* const table = table_.data();
  const std::uint64_t mask = (std::uint64_t{1} << bits_) - 1;
  const std::uint64_t end = streamBits_;
  const std::uint8_t* const stream = stream_;
  std::uint8_t* at = out.at;
  std::uint8_t* limit = out.limit;
  while (pos < end) {
    if (static_cast<std::size_t>(limit - at) < kRunBytes) {
      out.at = at;
      out.Ensure(kRunBytes);
      at = out.at;
      limit = out.limit;
    }
    // Far from the end of the stream: a run of lookups from one window, as
    // long as they are ordinary codes.
    if (end - pos >= 64) {
      std::uint64_t window = 0;
      std::memcpy(&window, stream + (pos >> 3), 8);
      if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap64(window);
      window >>= pos & 7;
      unsigned used = 0;
      int n = 0;
      for (; n < kRunLookups; ++n) {
        const Entry& e = table[(window >> used) & mask];
        if (e.kind != kEmit) break;
        std::memcpy(at, e.bytes, kStoreBytes);
        at += e.count & 0x0F;
        used += e.bits;
      }
      pos += used;
      if (n == kRunLookups) continue;
    }
    // One lookup, with every check: the end of a string, a long code, or
    // the last bits of the stream.
    const Entry e = table[Peek(pos) & mask];
    const std::uint64_t left = end - pos;
    if (e.kind == kEmit) {
      if (e.bits <= left) {
        std::memcpy(at, e.bytes, kStoreBytes);
        at += e.count & 0x0F;
        pos += e.bits;
        continue;
      }
      if (e.firstBits <= left) {  // the second code is cut off, the first is whole
        std::memcpy(at, e.bytes, kStoreBytes);
        at += e.count >> 4;
        pos += e.firstBits;
        continue;
      }
      pos = end;
      break;
    }
    if (e.kind == kEnd) {
      pos = e.bits <= left ? pos + e.bits : end;
      break;
    }
    // No leaf within the table's bits: on in the node's second-level table.
    if (e.bits > left) {
      pos = end;
      break;
    }
    pos += e.bits;
    std::uint32_t base = 0;
    std::memcpy(&base, e.bytes, sizeof base);
    const Entry& f = second_[base + (Peek(pos) & ((std::uint64_t{1} << e.firstBits) - 1))];
    const std::uint64_t rest = end - pos;
    if (f.bits > rest) {  // no leaf before the end of the stream
      pos = end;
      break;
    }
    pos += f.bits;
    if (f.kind == kEnd) break;
    if (f.kind == kEmit) {
      std::memcpy(at, f.bytes, kStoreBytes);
      at += f.count & 0x0F;
      continue;
    }
    // A code longer still: on from the node reached, one node per bit.
    std::uint32_t node = 0;
    std::memcpy(&node, f.bytes, sizeof node);
    if (!Walk(node, pos, at)) break;
  }
  out.at = at;
  return pos;
}

}  // namespace strandel::detail

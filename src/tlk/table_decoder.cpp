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
// bytes per lookup.  A unit the sink writes itself (a long escape, a
// surrogate whose form depends on its neighbour) ends a run of lookups and
// goes to the sink alone.
#include <algorithm>
#include <unordered_map>

#include "tlk/table_decoder.h"

namespace strandel::detail {

namespace {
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

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace

TableDecoder::TableDecoder(const Tree& tree, const std::vector<std::uint32_t>& below, DecodeSink& sink,
                           const std::uint8_t* stream, std::uint32_t words)
    : tree_(tree),
      sink_(&sink),
      stream_(stream),
      streamBytes_(4 * std::uint64_t{words}),
      streamBits_(32 * std::uint64_t{words}),
      leafBytes_(2 * tree.size(), 0),
      leafCount_(2 * tree.size(), 0) {
  if (tree.empty()) return;  // nothing to decode (CheckTree allows it only without records)

  // The bytes of the code unit every leaf holds, kept by the leaf's place in
  // the tree list rather than by code unit: the tables then grow with the
  // tree, and a small table costs little to decode (not 65,536 slots each).
  // A unit that several leaves hold (a tree the encoder never writes) is
  // asked of the sink once for each of them.
  for (std::size_t slot = 0; slot < leafCount_.size(); ++slot) {
    const std::int32_t child = ChildAt(static_cast<std::uint32_t>(slot));
    if (child >= 0) continue;
    const char16_t unit = LeafUnit(child);
    if (unit == 0) continue;
    std::uint8_t bytes[kStoreBytes] = {};
    const std::size_t written = sink.UnitBytes(unit, bytes);
    if (written == 0) {  // the sink writes it itself
      leafBytes_[slot] = unit;
      continue;
    }
    const std::size_t count = std::min(written, DecodeSink::kMaxUnitBytes);
    std::memcpy(&leafBytes_[slot], bytes, kStoreBytes);
    leafCount_[slot] = static_cast<std::uint8_t>(count);
  }

  // Twice the longest code lets two codes share an entry; no more is needed.
  const std::uint32_t depth = below.back();
  bits_ = static_cast<unsigned>(std::clamp<std::uint64_t>(2 * std::uint64_t{depth}, 1, kPrimaryBits));
  table_ = ZeroedArray<Entry>(std::size_t{1} << bits_);
  const auto root = static_cast<std::uint32_t>(tree.size() - 1);

  // From `start`, the bits of `pattern` from bit `from` up to bit `width`:
  // true and the leaf met (its slot) with its length, or false and the node
  // where the pattern ends.
  const auto walkFrom = [&](std::uint32_t start, unsigned width, std::uint32_t pattern, unsigned from,
                            std::uint32_t& leaf, unsigned& length, std::uint32_t& node) {
    node = start;
    for (unsigned b = from; b < width; ++b) {
      const std::uint32_t slot = 2 * node + ((pattern >> b) & 1u);
      const std::int32_t child = ChildAt(slot);
      if (child < 0) {
        leaf = slot;
        length = b + 1 - from;
        return true;
      }
      node = static_cast<std::uint32_t>(child);
    }
    return false;
  };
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
      std::uint32_t leaf = 0;
      unsigned length = 0;
      std::uint32_t reached = 0;
      if (!walkFrom(node, width, pattern, 0, leaf, length, reached)) {
        f.kind = kWalk;
        f.bits = static_cast<std::uint8_t>(width);
        std::memcpy(f.bytes, &reached, sizeof reached);
        continue;
      }
      const char16_t unit = LeafUnit(ChildAt(leaf));
      f.bits = f.firstBits = static_cast<std::uint8_t>(length);
      f.kind = unit == 0 ? kEnd : leafCount_[leaf] == 0 ? kSpecial : kEmit;
      std::memcpy(f.bytes, &leafBytes_[leaf], kStoreBytes);
      f.count = static_cast<std::uint8_t>(leafCount_[leaf] | leafCount_[leaf] << 4);
    }
    return found->second;
  };

  // The primary table, filled by one walk over the top bits_ levels of the
  // tree: a leaf met at depth d owns every entry whose low d bits are its
  // code, 2^(bits_ - d) of them, and a node met at depth bits_ owns the one
  // entry of its path.  Below each leaf of an ordinary unit the tree is
  // walked again from the root over the rest of the pattern, and what ends
  // that walk (a second code that fits, or none) gives the entries their
  // final form.  Every entry is written once, so the work grows with the
  // table, not with the table times the depth of the tree (a small table is
  // decoded after a small build).
  const auto fill = [&](std::uint32_t pattern, unsigned level, const Entry& e) {
    for (std::size_t q = pattern; q < table_.size(); q += std::size_t{1} << level) table_[q] = e;
  };
  // Second codes: `node` lies `level` bits into the pattern, after the first
  // code whose entry is `single`.
  const auto second = [&](auto& self, std::uint32_t node, unsigned level, std::uint32_t pattern,
                          const Entry& single) -> void {
    const TreeNode& here = tree[node];
    for (std::uint32_t side = 0; side < 2; ++side) {
      const std::uint32_t slot = 2 * node + side;
      const std::uint32_t path = pattern | side << level;
      const std::int32_t child = side != 0 ? here.one : here.zero;
      if (child >= 0) {
        if (level + 1 < bits_) {
          self(self, static_cast<std::uint32_t>(child), level + 1, path, single);
        } else {
          fill(path, level + 1, single);  // no second code within the pattern
        }
        continue;
      }
      // A second code within the pattern, if it is an ordinary unit that fits.
      const unsigned first = single.count & 0x0Fu;
      if (LeafUnit(child) == 0 || leafCount_[slot] == 0 || first + leafCount_[slot] > kStoreBytes) {
        fill(path, level + 1, single);
        continue;
      }
      Entry e = single;
      std::uint8_t both[kStoreBytes * 2] = {};
      std::memcpy(both, single.bytes, kStoreBytes);
      std::memcpy(both + first, &leafBytes_[slot], kStoreBytes);
      std::memcpy(e.bytes, both, kStoreBytes);
      e.count = static_cast<std::uint8_t>((first + leafCount_[slot]) | first << 4);
      e.bits = static_cast<std::uint8_t>(level + 1);
      fill(path, level + 1, e);
    }
  };
  // First codes: `node` lies `level` bits into the pattern.
  const auto first = [&](auto& self, std::uint32_t node, unsigned level, std::uint32_t pattern) -> void {
    const TreeNode& here = tree[node];
    for (std::uint32_t side = 0; side < 2; ++side) {
      const std::uint32_t slot = 2 * node + side;
      const std::uint32_t path = pattern | side << level;
      const std::int32_t child = side != 0 ? here.one : here.zero;
      Entry e{};
      if (child >= 0) {
        const auto next = static_cast<std::uint32_t>(child);
        if (level + 1 < bits_) {
          self(self, next, level + 1, path);
          continue;
        }
        // No leaf within the pattern.  The node has a longer code below it
        // (it is not a leaf), so its table has an index of one bit or more.
        const auto width = static_cast<unsigned>(std::min<std::uint32_t>(kSecondaryBits, below[next]));
        const std::uint32_t base = secondTable(next, width);
        e.kind = kSecond;
        e.bits = static_cast<std::uint8_t>(bits_);
        e.firstBits = static_cast<std::uint8_t>(width);
        std::memcpy(e.bytes, &base, sizeof base);
        table_[path] = e;
        continue;
      }
      e.bits = static_cast<std::uint8_t>(level + 1);
      if (LeafUnit(child) == 0 || leafCount_[slot] == 0) {
        e.kind = LeafUnit(child) == 0 ? kEnd : kSpecial;
        std::memcpy(e.bytes, &leafBytes_[slot], kStoreBytes);
        fill(path, level + 1, e);
        continue;
      }
      e.kind = kEmit;
      e.firstBits = e.bits;
      std::memcpy(e.bytes, &leafBytes_[slot], kStoreBytes);
      e.count = static_cast<std::uint8_t>(leafCount_[slot] | leafCount_[slot] << 4);
      if (level + 1 < bits_) {
        second(second, root, level + 1, path, e);
      } else {
        table_[path] = e;
      }
    }
  };
  first(first, root, 0, 0);
}

bool TableDecoder::PeekLeaf(std::uint64_t pos, std::uint32_t& slot, unsigned& length) const {
  std::uint32_t node = static_cast<std::uint32_t>(tree_.size() - 1);
  std::uint64_t window = Peek(pos);
  unsigned used = 0;
  length = 0;
  for (;;) {
    if (pos >= streamBits_) return false;
    if (used == kWindowBits) {
      window = Peek(pos);
      used = 0;
    }
    slot = 2 * node + (static_cast<unsigned>(window >> used) & 1u);
    ++used;
    ++pos;
    ++length;
    const std::int32_t child = ChildAt(slot);
    if (child < 0) return LeafUnit(child) != 0;
    node = static_cast<std::uint32_t>(child);
  }
}

void TableDecoder::Special(char16_t unit, std::uint64_t& pos, std::uint8_t*& at, OutputCursor& out) const {
  if (static_cast<std::size_t>(out.limit - at) < DecodeSink::kMaxSpecialBytes) {
    out.at = at;
    out.Ensure(DecodeSink::kMaxSpecialBytes);
    at = out.at;
  }
  std::uint32_t slot = 0;
  unsigned length = 0;
  if (IsHigh(unit) && PeekLeaf(pos, slot, length) && leafCount_[slot] == 0) {
    const char16_t next = LeafUnit(ChildAt(slot));
    if (IsLow(next)) {
      at = sink_->WritePair(unit, next, at);
      pos += length;
      return;
    }
  }
  at = sink_->WriteUnit(unit, at);
}

bool TableDecoder::Walk(std::uint32_t node, std::uint64_t& pos, std::uint8_t*& at, OutputCursor& out) const {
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
    const std::uint32_t slot = 2 * node + bit;
    const std::int32_t child = ChildAt(slot);
    if (child >= 0) {
      node = static_cast<std::uint32_t>(child);
      continue;
    }
    if (LeafUnit(child) == 0) return false;
    if (leafCount_[slot] == 0) {
      Special(LeafUnit(child), pos, at, out);
      return true;
    }
    std::memcpy(at, &leafBytes_[slot], kStoreBytes);
    at += leafCount_[slot];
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
    if (e.kind == kSpecial) {
      if (e.bits > left) {
        pos = end;
        break;
      }
      pos += e.bits;
      std::uint32_t unit = 0;
      std::memcpy(&unit, e.bytes, sizeof unit);
      Special(static_cast<char16_t>(unit), pos, at, out);
      limit = out.limit;
      continue;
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
    if (f.kind == kSpecial) {
      std::uint32_t unit = 0;
      std::memcpy(&unit, f.bytes, sizeof unit);
      Special(static_cast<char16_t>(unit), pos, at, out);
      limit = out.limit;
      continue;
    }
    // A code longer still: on from the node reached, one node per bit.
    std::uint32_t node = 0;
    std::memcpy(&node, f.bytes, sizeof node);
    const bool more = Walk(node, pos, at, out);
    limit = out.limit;
    if (!more) break;
  }
  out.at = at;
  return pos;
}

}  // namespace strandel::detail

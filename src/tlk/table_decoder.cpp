// The table-driven decoder: building its lookup table and running it.
//
// The table is built by walking the tree from the root once for every
// pattern of `bits_` stream bits, so it is exact for any tree that passed the
// check: leaves at any depth (the root's own children included), a single
// node, subtrees shared by several parents, all 65,536 code units, and codes
// as long as the node count allows (those go on node by node after the
// table's bits).  Codes share an entry as long as they lie within the
// pattern and are ordinary code units whose bytes fit together (in UTF-16LE,
// up to three units that the layout does not escape); the end of string may
// close an entry too.  The common case then writes four or six bytes per
// lookup, and a string's last lookup also ends it.  A unit the sink writes
// itself (a long escape, a surrogate whose form depends on its neighbour)
// ends a run of lookups and goes to the sink alone.
#include <algorithm>
#include <unordered_map>

#include "tlk/table_decoder.h"

namespace strandel::detail {

namespace {
constexpr std::size_t kStoreBytes = 4;  // a leaf's bytes are stored as four, their count kept
static_assert(kStoreBytes >= DecodeSink::kMaxUnitBytes, "a store covers the longest code unit");
constexpr std::size_t kEntryStore = 8;  // a lookup stores eight bytes, its entry's text bytes first

// A window is a 64-bit load at a byte boundary shifted by up to 7 bits: its
// lowest 57 bits are stream bits.
constexpr unsigned kWindowBits = 57;
// The lookups go in pairs.  The window of each pair is loaded while the pair
// before it is looked up, from where that pair starts, so that the load is
// not in the way from one lookup to the next: a window serves the two
// lookups of the pair it is loaded in (by skipping their bits) and the two
// of the next, and a second-level lookup after them.
constexpr unsigned kPairLookups = 2;
static_assert(2 * kPairLookups * TableDecoder::kPrimaryBits + TableDecoder::kSecondaryBits <= kWindowBits,
              "two pairs and a second-level lookup fit in one window");
// Room for a pair's stores: each advances by at most an entry's bytes, the
// last stores eight bytes, and a second-level lookup may follow.
constexpr std::size_t kRunBytes = kPairLookups * TableDecoder::kEntryBytes + 2 * kEntryStore;
// How far from the end of the stream a window is loaded: its eight bytes
// are there, and so are all the bits its lookups take.  Closer to the end
// the decoder goes node by node.
constexpr std::uint64_t kRunReach = 64;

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

  // Twice the longest code lets codes share an entry; more would only make
  // a small tree's table larger.
  const std::uint32_t depth = below.back();
  bits_ = static_cast<unsigned>(std::clamp<std::uint64_t>(2 * std::uint64_t{depth}, 1, kPrimaryBits));
  table_ = ZeroedArray<Entry>(std::size_t{1} << bits_);
  const auto root = static_cast<std::uint32_t>(tree.size() - 1);
  root_ = root;

  // An entry of `kind` holding the bytes of `leaf` (its slot in the tree
  // list), `count` of them, that consumes `bits`.
  const auto leafEntry = [&](Kind kind, std::uint32_t leaf, std::size_t count, unsigned bits) {
    Entry e{};
    std::memcpy(e.bytes, &leafBytes_[leaf], kStoreBytes);
    e.tag = Tag(kind, count);
    e.bits = static_cast<std::uint8_t>(bits);
    return e;
  };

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
        f = Entry{};
        f.tag = Tag(kWalk, 0);
        f.bits = static_cast<std::uint8_t>(width);
        std::memcpy(f.bytes, &reached, sizeof reached);
        continue;
      }
      const char16_t unit = LeafUnit(ChildAt(leaf));
      const Kind kind = unit == 0 ? kEnd : leafCount_[leaf] == 0 ? kSpecial : kEmit;
      f = leafEntry(kind, leaf, kind == kEmit ? leafCount_[leaf] : 0, length);
    }
    return found->second;
  };

  // The primary table, filled by one walk over the top bits_ levels of the
  // tree, code after code: a leaf met at depth d of the pattern owns every
  // entry whose low d bits are its path, 2^(bits_ - d) of them, and a node
  // met at depth bits_ owns the one entry of its path.  Below each leaf of an
  // ordinary unit that still fits, the tree is walked again from the root
  // over the rest of the pattern; whatever ends that walk (the end of
  // string, a code that does not fit, or none within the pattern) gives the
  // entries their final form.  Every entry is written once, so the work
  // grows with the table, not with the table times the depth of the tree (a
  // small table is decoded after a small build).
  const auto fill = [&](std::uint32_t pattern, unsigned level, const Entry& e) {
    for (std::size_t q = pattern; q < table_.size(); q += std::size_t{1} << level) table_[q] = e;
  };
  // `node` lies `level` bits into the pattern; `e` holds the whole codes
  // before it (none when `e.bits` is 0), which end at bit e.bits.
  const auto codes = [&](auto& self, std::uint32_t node, unsigned level, std::uint32_t pattern,
                         const Entry& e) -> void {
    const TreeNode& here = tree[node];
    const bool first = e.bits == 0;
    const std::size_t had = e.tag & kCountMask;
    for (std::uint32_t side = 0; side < 2; ++side) {
      const std::uint32_t slot = 2 * node + side;
      const std::uint32_t path = pattern | side << level;
      const std::int32_t child = side != 0 ? here.one : here.zero;
      if (child >= 0) {
        const auto next = static_cast<std::uint32_t>(child);
        if (level + 1 < bits_) {
          self(self, next, level + 1, path, e);
          continue;
        }
        if (!first) {
          table_[path] = e;  // the next code goes past the pattern
          continue;
        }
        // No leaf within the pattern.  The node has a longer code below it
        // (it is not a leaf), so its table has an index of one bit or more.
        const auto width = static_cast<unsigned>(std::min<std::uint32_t>(kSecondaryBits, below[next]));
        const std::uint32_t base = secondTable(next, width);
        Entry jump{};
        jump.tag = Tag(kSecond, 0);
        jump.bits = static_cast<std::uint8_t>(bits_);
        std::memcpy(jump.bytes, &base, sizeof base);
        jump.bytes[4] = static_cast<std::uint8_t>(width);
        table_[path] = jump;
        continue;
      }
      if (LeafUnit(child) == 0) {  // the end of string closes the entry
        Entry end = e;
        end.tag = Tag(kEnd, had);
        end.bits = static_cast<std::uint8_t>(level + 1);
        fill(path, level + 1, end);
        continue;
      }
      if (leafCount_[slot] == 0) {  // a unit the sink writes: alone, or after the entry's codes
        fill(path, level + 1, first ? leafEntry(kSpecial, slot, 0, level + 1) : e);
        continue;
      }
      if (had + leafCount_[slot] > kEntryBytes) {
        fill(path, level + 1, e);
        continue;
      }
      Entry more = e;
      std::uint8_t bytes[kEntryBytes + kStoreBytes] = {};
      std::memcpy(bytes, e.bytes, kEntryBytes);
      std::memcpy(bytes + had, &leafBytes_[slot], kStoreBytes);
      std::memcpy(more.bytes, bytes, kEntryBytes);
      more.tag = Tag(kEmit, had + leafCount_[slot]);
      more.bits = static_cast<std::uint8_t>(level + 1);
      if (level + 1 < bits_) {
        self(self, root, level + 1, path, more);
      } else {
        table_[path] = more;
      }
    }
  };
  codes(codes, root, 0, 0, Entry{});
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
  auto room = [&](std::size_t size) {
    if (static_cast<std::size_t>(limit - at) < size) {
      out.at = at;
      out.Ensure(size);
      at = out.at;
      limit = out.limit;
    }
  };
  // The bits from stream bit `from` (at least 57 of them), `from` at least
  // kRunReach bits before the end.
  const auto load = [stream](std::uint64_t from) {
    std::uint64_t window = 0;
    std::memcpy(&window, stream + (from >> 3), 8);
    if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap64(window);
    return window >> (from & 7);
  };
  // Far from the end of the stream: pairs of lookups, each entry taken
  // whole, until one that is not codes alone.  The window is shifted by each
  // entry's bits (the next index is then its low bits: a load, a shift and a
  // mask from one lookup to the next).
  while (end - pos >= kRunReach) {
    std::uint64_t window = load(pos);
    std::uint64_t word = 0;  // the last entry
    bool codes = true;       // whether every entry so far held codes alone
    do {
      room(kRunBytes);
      const std::uint64_t next = load(pos);  // the next pair's window: this pair's bits are skipped below
      word = WordOf(table[window & mask]);
      StoreBytes(at, word);
      at += (word >> 8) & kCountMask;
      window >>= word & 63;
      unsigned used = static_cast<unsigned>(word & 0xFF);
      codes = (word >> 8 & 0xFF) < kKindStep;
      if (codes) {
        word = WordOf(table[window & mask]);
        StoreBytes(at, word);
        at += (word >> 8) & kCountMask;
        window >>= word & 63;
        used += static_cast<unsigned>(word & 0xFF);
        codes = (word >> 8 & 0xFF) < kKindStep;
        if (codes) window = next >> used;
      }
      pos += used;
    } while (codes && end - pos >= kRunReach);
    if (codes) break;  // near the end of the stream
    // The entry's bytes, from its word: a unit (kSpecial) in the first two,
    // a table's start (kSecond) in the first four and its width in the fifth.
    switch (static_cast<Kind>((word >> 8 & 0xFF) / kKindStep)) {
      case kEnd:
        out.at = at;
        return pos;
      case kSpecial:
        Special(static_cast<char16_t>(word >> 16), pos, at, out);
        limit = out.limit;
        continue;
      default:
        break;
    }
    // No leaf within the table's bits: on in the node's second-level table,
    // whose bits are still in the window.
    const auto base = static_cast<std::uint32_t>(word >> 16);
    const auto width = static_cast<unsigned>(word >> 48 & 0xFF);
    const Entry& f = second_[base + (window & ((std::uint64_t{1} << width) - 1))];
    pos += f.bits;
    switch (KindOf(f)) {
      case kEmit:
        StoreBytes(at, WordOf(f));
        at += f.tag & kCountMask;
        continue;
      case kEnd:
        out.at = at;
        return pos;
      case kSpecial: {
        std::uint32_t unit = 0;
        std::memcpy(&unit, f.bytes, 2);
        Special(static_cast<char16_t>(unit), pos, at, out);
        limit = out.limit;
        continue;
      }
      default:
        break;
    }
    // A code longer still: on from the node reached, one node per bit.
    std::uint32_t node = 0;
    std::memcpy(&node, f.bytes, sizeof node);
    const bool more = Walk(node, pos, at, out);
    limit = out.limit;
    if (!more) {
      out.at = at;
      return pos;
    }
  }
  // The last bits of the stream: code by code from the root, each taken only
  // when all its bits are there.
  while (pos < end) {
    room(kRunBytes);
    const bool more = Walk(root_, pos, at, out);
    limit = out.limit;
    if (!more) break;
  }
  out.at = at;
  return pos;
}

}  // namespace strandel::detail

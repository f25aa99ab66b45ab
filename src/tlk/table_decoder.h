// Inside strandel_tlk: the pieces DecodeTalkTable is made of.  Nothing here
// is offered outside the library.
#pragma once

#include <bit>
#include <cstring>
#include <vector>

#include "tlk/tlk.h"

namespace strandel::detail {

// CheckTree, also giving for every node the root reaches the length of the
// longest code below it (`below`, indexed by node; empty unless accepted).
TlkResult CheckTreeShape(const Tree& tree, bool hasPairs, std::vector<std::uint32_t>& below);

// The decoder's writing position in the buffer of a BufferedSink (a
// ChunkCursor): the decoder fills the buffer directly (no call per code
// unit) and hands it over in chunks, showing each text's bytes to its sink
// first.  Once the sink has failed, the bytes go to a scratch chunk that is
// overwritten again and again, so decoding can go on to its end.
class OutputCursor final : public ChunkCursor<BufferedSink> {
 public:
  static_assert(kChunk >= 4 * DecodeSink::kMaxFrameBytes, "a chunk holds a record's frame with room to spare");

  // `texts`, if given, is shown each text's bytes (DecodeSink::TextPiece)
  // before they are handed to `sink`.
  explicit OutputCursor(BufferedSink& sink, DecodeSink* texts = nullptr) : ChunkCursor(sink), texts_(texts) {}

  // Makes room for `size` bytes (at most kChunk) at `at`.
  void Ensure(std::size_t size) {
    if (static_cast<std::size_t>(limit - at) < size) NextChunk();
  }
  // A record's text starts at `at`; the part of it that a refill hands over
  // is shown to `texts` first.  TextStart() is where the part still in the
  // room starts, until EndText().
  void BeginText() { text_ = at; }
  std::uint8_t* TextStart() const { return text_; }
  void EndText() { text_ = nullptr; }

  // Keeping a copy of the text being written, as `texts` leaves it: the
  // pieces a refill hands over are appended to `into` as they go, and
  // EndCapture appends the rest.  At most `room` bytes are kept: a longer
  // text is not kept at all (`into` is left as it was) and EndCapture
  // returns false.
  void BeginCapture(std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>& into, std::size_t room) {
    capture_ = &into;
    captureFrom_ = into.size();
    captureRoom_ = room;
  }
  bool EndCapture() {
    Keep(text_, at);
    auto* const into = capture_;
    capture_ = nullptr;
    if (captureRoom_ != kCaptureFailed) return true;
    into->resize(captureFrom_);
    return false;
  }


 private:
  void Keep(const std::uint8_t* begin, const std::uint8_t* end) {
    if (capture_ == nullptr || captureRoom_ == kCaptureFailed) return;
    const auto size = static_cast<std::size_t>(end - begin);
    if (size > captureRoom_) {
      captureRoom_ = kCaptureFailed;
      return;
    }
    capture_->insert(capture_->end(), begin, end);
    captureRoom_ -= size;
  }
  void NextChunk() {
    if (text_ != nullptr && texts_ != nullptr) texts_->TextPiece(text_, at);
    if (text_ != nullptr) Keep(text_, at);
    if (!Refill()) {  // the sink failed: write on into nowhere
      scratch_.resize(kChunk);
      WriteNowhere(scratch_.data());
    }
    if (text_ != nullptr) text_ = at;
  }

  DecodeSink* texts_;
  std::uint8_t* text_ = nullptr;  // the start of the text in the room, while one is written
  std::vector<std::uint8_t> scratch_;
  static constexpr std::size_t kCaptureFailed = ~std::size_t{0};
  std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>* capture_ = nullptr;  // where the text is kept
  std::size_t captureFrom_ = 0;                   // its size before
  std::size_t captureRoom_ = 0;                   // bytes it may still take, or kCaptureFailed
};

// The table-driven decoder of one tree.
//
// The stream is read as bytes, least significant bit first: an unaligned
// little-endian 64-bit load at byte pos/8, shifted right by pos%8, gives the
// next 57 or more bits of the stream with the next bit lowest.  The low
// `bits_` of that window index a primary table built once by walking the
// tree from the root for every pattern of that many bits.  An entry says
// what the pattern starts with:
//   - as many whole codes of ordinary code units as the pattern holds and
//     their bytes fit in the entry (up to three UTF-16 units): their bytes in
//     the text and the number of bits they take;
//   - the same followed by the end-of-string code (or that code alone);
//   - a code unit the sink writes itself (DecodeSink::WriteUnit): the unit
//     and its length;
//   - no leaf within the pattern: a second-level table for the node reached,
//     indexed by the bits that follow, whose entries give one code, the end
//     of string, or (for codes longer still) the node from where the decoder
//     goes on one node per bit.
// Every entry is consumed whole: its bits are taken and its bytes written
// before its kind is looked at, so the common run of lookups has one branch
// each.  Within the last 64 bits of the stream the decoder goes on one node
// per bit instead, where each code is taken only when all its bits are
// there; a code cut off by the end gives nothing.
class TableDecoder {
 public:
  // Bits of the primary table's index.  Each bit more doubles the table (8
  // bytes an entry: 32 KB at 12 bits, which stays in the fastest caches) and
  // its build time; each bit less sends more codes down the node-by-node walk
  // and packs fewer codes in one entry.  On a typical table (mostly Latin, a
  // tenth CJK) 11 bits and one code per entry measured 5 x cp, 12 bits with
  // two codes 3.4 x; up to three codes take a fifth fewer lookups again.  A
  // load gives at least 57 bits, of which a lookup consumes at most
  // kPrimaryBits, and the entry keeps bit counts in 8 bits.
  static constexpr unsigned kPrimaryBits = 12;
  static_assert(kPrimaryBits >= 1 && kPrimaryBits <= 57, "a lookup must fit in one 64-bit window");
  static_assert(kPrimaryBits < 256, "bit counts are kept in 8 bits");
  // Bits of a second-level table's index, at most; fewer where the node's
  // subtree is shallower.  Codes longer than the primary index are the rare
  // code units (a typical CJK share takes 13 to 17 bits), so their tables are
  // few and small: at most one per primary entry, 2 KB each at 8 bits.  Both
  // lookups must fit in one window.
  static constexpr unsigned kSecondaryBits = 8;
  static_assert(kPrimaryBits + kSecondaryBits <= 57, "both lookups of a long code fit in one 64-bit window");

  // `tree` has passed CheckTreeShape, which gave `below`; `stream` is the
  // bit stream's words as they stand in the file, `words` of them.
  TableDecoder(const Tree& tree, const std::vector<std::uint32_t>& below, DecodeSink& sink,
               const std::uint8_t* stream, std::uint32_t words);

  // Decodes the string at stream bit `pos` (below the end of the stream) into
  // `out`, and returns the bit position where its walk ended: just past its
  // end-of-string code, or the end of the stream.
  std::uint64_t Decode(std::uint64_t pos, OutputCursor& out) const;

  // Bits of the stream.
  std::uint64_t bits() const { return streamBits_; }

  // The text's bytes an entry holds at most.
  static constexpr std::size_t kEntryBytes = 6;

 private:
  enum Kind : std::uint8_t { kEmit, kEnd, kSpecial, kSecond, kWalk };
  // One 64-bit word.  Read as a little-endian number (WordOf), its low byte
  // is the bits it consumes, which a shift by that count takes as it is (a
  // shift count of 64 bits is read modulo 64, and entries consume at most
  // 57), and its top six bytes are the text's bytes, which every lookup
  // stores whole at the writing position (only `count` of them are kept:
  // the next store or the frame writes over the rest).
  struct Entry {
    std::uint8_t bits;                // bits consumed (kSecond: the primary index; kWalk: the table's index)
    std::uint8_t tag;                 // the count of the bytes below, plus the kind times kKindStep
    std::uint8_t bytes[kEntryBytes];  // kEmit, kEnd: the text's bytes of the codes before any end; kSpecial: the
                                      // code unit; kSecond: the first entry of its table, then its index width
                                      // (bytes[4]); kWalk: the node
  };
  static constexpr std::uint8_t kKindStep = 16;
  static constexpr std::uint8_t kCountMask = kKindStep - 1;
  static_assert(sizeof(Entry) == 8, "an entry is one 64-bit word");
  static_assert(kPrimaryBits < 64 && kSecondaryBits < 64, "an entry's bits are a shift count below 64");
  // The entry as a little-endian number: `bits` in its low byte, `tag` in
  // the next, the bytes above.
  static std::uint64_t WordOf(const Entry& e) {
    std::uint64_t word = 0;
    std::memcpy(&word, &e, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }
  // Stores the entry's bytes (the word's top six) at `at`, eight bytes in all.
  static void StoreBytes(std::uint8_t* at, std::uint64_t word) {
    std::uint64_t bytes = word >> 16;
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(at, &bytes, sizeof bytes);
  }
  static_assert(DecodeSink::kMaxUnitBytes <= kEntryBytes, "a code unit's bytes fit in an entry");
  static_assert(kEntryBytes <= kCountMask, "the count of bytes fits below the kind");
  static Kind KindOf(const Entry& e) { return static_cast<Kind>(e.tag / kKindStep); }
  static std::uint8_t Tag(Kind kind, std::size_t count) {
    return static_cast<std::uint8_t>(kind * kKindStep + count);
  }

  // The next 64 bits from stream bit `pos`, zero past the end of the stream.
  std::uint64_t Peek(std::uint64_t pos) const {
    const std::uint64_t byte = pos >> 3;
    std::uint64_t window = 0;
    if (byte + 8 <= streamBytes_) {
      std::memcpy(&window, stream_ + byte, 8);
      if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap64(window);
    } else {
      for (std::uint64_t i = streamBytes_; i > byte; --i) window = window << 8 | stream_[i - 1];
    }
    return window >> (pos & 7);
  }
  // From `node`, one node per bit, until a leaf or the end of the stream.
  // Returns false when the string ends there (end-of-string leaf or end of
  // the stream); otherwise the leaf's bytes have been written.
  bool Walk(std::uint32_t node, std::uint64_t& pos, std::uint8_t*& at, OutputCursor& out) const;
  // The leaf (its slot in the tree list) of the code at `pos` and the code's
  // length, without writing anything; false when the string ends there.
  bool PeekLeaf(std::uint64_t pos, std::uint32_t& slot, unsigned& length) const;
  // A unit the sink writes itself, whose code ended just before `pos`: a high
  // surrogate whose next code is a low surrogate the sink also writes goes
  // to WritePair with it (`pos` then moves past that code too), any other to
  // WriteUnit.  Makes the room the sink is promised first.
  void Special(char16_t unit, std::uint64_t& pos, std::uint8_t*& at, OutputCursor& out) const;

  // The value at `slot` of the tree list: node slot / 2, child slot % 2.
  std::int32_t ChildAt(std::uint32_t slot) const {
    const TreeNode& node = tree_[slot >> 1];
    return (slot & 1u) != 0 ? node.one : node.zero;
  }

  const Tree& tree_;
  DecodeSink* sink_;
  const std::uint8_t* stream_;
  std::uint64_t streamBytes_;
  std::uint64_t streamBits_;
  unsigned bits_ = 1;
  std::uint32_t root_ = 0;
  ZeroedArray<Entry> table_;  // every entry is written once
  std::vector<Entry> second_;  // every second-level table, one after the other
  // The text's bytes of the code unit of every leaf, by its slot in the tree
  // list (2 * node + child; count 0 where the slot holds a node or the end
  // of string, or a unit the sink writes itself, whose value the bytes then
  // hold).
  std::vector<std::uint32_t> leafBytes_;
  std::vector<std::uint8_t> leafCount_;
};

}  // namespace strandel::detail

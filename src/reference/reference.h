// strandel reference: the plainest forms of decoding and encoding, kept as
// the judges of the fast paths the converter runs.
//
// The reference decoder expands the stream into one byte per bit and walks
// the tree one node per bit; the reference encoder spells every code and
// every compressed string out as one byte per bit and assembles the file from
// its twelve pieces.  Both are slow and plain on purpose: the tests, the fuzz
// targets and the benchmark run every decoding and encoding check on both
// paths (CodePath) and require the same bytes, the same counts and the same
// refusals.  This library is linked into those programs only, never into
// strandel itself, so the program has one decoder and one encoder and
// nothing to switch between.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "encode/encode.h"
#include "tlk/tlk.h"

namespace strandel {

// Which decoder and encoder a check runs: the converter's own (fast) or the
// reference ones.
enum class CodePath { kFast, kReference };
inline constexpr CodePath kBothPaths[] = {CodePath::kFast, CodePath::kReference};
// "fast" or "reference", for test names and messages.
const char* NameOf(CodePath path);

// ---- Decoding on either path -------------------------------------------------

// The reference decoder behind DecodeOptions::stringDecoder: the stream
// expanded once per table, each string walked one node per bit.
std::unique_ptr<StringDecoder> MakeReferenceStringDecoder(const Tree& tree, const TalkTableLists& lists);
// `options` set to decode on `path`.
DecodeOptions DecodeOptionsFor(CodePath path, DecodeOptions options = {});

// ---- Encoding on either path -------------------------------------------------

std::unique_ptr<TalkTableEncoder> MakeReferenceEncoder(const EntryList& entries);
// The encoder of `path`: MakePackedEncoder or MakeReferenceEncoder.
std::unique_ptr<TalkTableEncoder> MakeEncoder(const EntryList& entries, CodePath path);
// Every stage with `encoder`, for callers that hold entries in memory (tests,
// fuzzers, the benchmark).  kFits when the file was handed to `out` (which
// reports its own failures), or the limit that kept it from being written.
TableLimit RunEncoder(TalkTableEncoder& encoder, ByteSink& out);
// The bytes of the file from the encoder of `path`; empty if the table breaks
// a limit.
std::vector<std::uint8_t> EncodeTalkTable(const EntryList& entries, CodePath path = CodePath::kFast);

// ---- Tables laid out by hand -----------------------------------------------

// A whole talk table laid out as the writer lays it out: the fixed prefix,
// the root record and the three lists.  `records` are (ID, bit offset) pairs.
// The tests, the fuzz targets and the benchmark build tables
// by hand with it; the encoder streams the same layout (WriteTalkTable).
std::vector<std::uint8_t> LayOutTalkTable(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records,
                                          const std::vector<std::int32_t>& treeValues,
                                          const std::vector<std::uint32_t>& words);

// ---- The reference decoder ---------------------------------------------------
//
// The plain form of decoding, kept as the judge of the table-driven decoder:
// the stream expanded into one byte per bit, and one tree node per bit.

struct IdOffsetPair {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
};

// One decoded record: its ID as signed decimal text and its text.
struct ReferenceRecord {
  std::u16string id;
  std::u16string text;
  bool operator==(const ReferenceRecord&) const = default;
};

// Bit expansion: one byte (0 or 1) per stream bit, 32 per word, LSB first.
std::vector<std::uint8_t> ExpandBitStream(const TalkTableLists& lists);
// The same into `bits`, in the memory it has: a caller that expands the
// streams of many tables one after the other (a fuzz target) keeps one
// buffer instead of a new block for every table.
void ExpandBitStream(const TalkTableLists& lists, std::vector<std::uint8_t>& bits);
// Pair reading: every record in file order, except null records (ID or
// offset 0xFFFFFFFF), which are only counted in `nullCount`.
std::vector<IdOffsetPair> ReadIdOffsetPairs(const TalkTableLists& lists, std::uint32_t& nullCount);
// The decimal ID text of a record, as a signed 32-bit number.
bool FormatId(std::uint32_t id, std::u16string& out);
// Decodes the string starting at `offset`, one node per bit.  With
// `escapeLineBreaks` (the plain text layout) LF is given as backslash-n and CR
// as backslash-r.  `walked`, if given, receives the number of bits read.  The
// tree must be free of out-of-range children; a cycle only makes the walk run
// to the end of the stream.
std::u16string DecodeString(const Tree& tree, const std::vector<std::uint8_t>& bits, std::uint32_t offset,
                            bool escapeLineBreaks, std::uint64_t* walked = nullptr);
// The same into `text` (replacing what it held, in the memory it has).
void DecodeString(const Tree& tree, const std::vector<std::uint8_t>& bits, std::uint32_t offset,
                  bool escapeLineBreaks, std::u16string& text, std::uint64_t* walked = nullptr);
// One record per pair, in order.
std::vector<ReferenceRecord> DecompressStrings(const Tree& tree, const std::vector<std::uint8_t>& bits,
                                               const std::vector<IdOffsetPair>& pairs, bool escapeLineBreaks);

// ---- The reference encoder's own forms -------------------------------------

namespace reference {

// A bit sequence: one byte (0 or 1) per bit, first bit first.
using BitSequence = std::vector<std::uint8_t>;

// One bit sequence per code unit a leaf holds; an empty one for any other
// unit (and for the root when it is itself a leaf).  Only the units there
// are have a code, so a small table makes only as many codes as it has
// leaves; they are looked up by a binary search of the units, sorted at the
// first look after an insertion (a map would make a node for every leaf).
class CodeTable {
 public:
  // The first code given for a unit stays.
  void Insert(char16_t c, const BitSequence& code) {
    keys_.push_back({c, static_cast<std::uint32_t>(codes_.size())});
    codes_.push_back(code);
    sorted_ = false;
  }
  bool Has(char16_t c) const { return Find(c) != nullptr; }
  const BitSequence& Code(char16_t c) const {
    static const BitSequence none;
    const BitSequence* found = Find(c);
    return found == nullptr ? none : *found;
  }

 private:
  struct Key {
    char16_t unit;
    std::uint32_t index;  // into codes_, in the order given
  };
  const BitSequence* Find(char16_t c) const {
    if (!sorted_) {
      // Stable, so that of two codes for one unit the first one given comes first.
      std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.unit < b.unit; });
      sorted_ = true;
    }
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), c, [](const Key& k, char16_t u) { return k.unit < u; });
    return at != keys_.end() && at->unit == c ? &codes_[at->index] : nullptr;
  }
  mutable std::vector<Key> keys_;
  mutable bool sorted_ = true;
  std::vector<BitSequence> codes_;
};

// Walks the tree, appending 0 for `left` and 1 for `right` to `path`; each
// leaf's path becomes its code.  Leaves `path` as it found it.
void AssignCodes(const HuffmanNode* node, BitSequence& path, CodeTable& codes);

// An entry's place in the stream and the bits it adds there.
struct CompressedEntry {
  std::uint64_t offset = 0;
  BitSequence bits;
};
// Each entry's bit offset and bits.  A text met before gets the first one's
// offset and no bits; the rest go on the end of the stream.  Offsets are
// counted in 64 bits so that a stream past the format's limit shows as such.
std::vector<CompressedEntry> CompressStrings(const EntryList& entries, const CodeTable& codes);

// The string records and packed words from the compressed entries.
struct BinaryLists {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;  // ID, bit offset
  std::vector<std::uint32_t> words;
};
BinaryLists CreateBinary(const EntryList& entries, const std::vector<CompressedEntry>& compressed);

// The twelve pieces of the file, in writing order: header, struct HTLK,
// struct HSTR, HTLK's fields, HSTR's fields, root record, string count,
// string records, tree value count, tree values, word count, words.
struct TalkTableImage {
  static constexpr std::size_t kPieces = 12;
  std::array<std::vector<std::uint8_t>, kPieces> pieces;
  // All pieces in one buffer.
  std::vector<std::uint8_t> Joined() const;
};
// Every byte of the talk table from the lists and the serialized tree.
TalkTableImage AssembleTalkTable(const BinaryLists& lists, const std::vector<std::int32_t>& treeValues);

}  // namespace reference

}  // namespace strandel

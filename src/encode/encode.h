// strandel encode: compiling talk entries into a talk table.
//
// The stages, in order:
//   AddIdPrefixes      (-a) prefix every non-empty text with "ID:";
//   collecting         each distinct text found once (DistinctTexts), and each
//                      code unit counted over the distinct texts, plus one
//                      end-of-string character (U+0000) per distinct text;
//   BuildHuffmanTree   the code tree, with exact tie rules;
//   codes              each character's code from the tree;
//   compressing        each distinct text's place in the bit stream, the
//                      first one first, repeats pointing at the first copy;
//   SerializeTree      the tree list of the file;
//   writing            every byte of the file.
// Each tie rule and order below is part of the output: two runs on the same
// text give the same file, byte for byte.
//
// Two encoders run these stages.  The packed encoder keeps each code as a
// (bits, length) pair and packs every distinct text straight into the 32-bit
// words while writing.  The reference encoder spells every code and every
// compressed string out as one byte per bit, the plainest form of the rules;
// it is kept as the judge of the packed one (the tests and fuzzers compare
// their bytes).  It lives in its own library (reference), linked into the
// tests, the fuzz targets and the benchmark only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "base/base.h"
#include "tlk/tlk.h"

namespace strandel {

// ---- Distinct texts, character counts and the Huffman tree ---------------

// The passes over every text (hashing them, counting their characters,
// measuring their codes) take a second thread from this many texts on (and
// CompileCuts another one for every half of it more, up to four).  Below it
// the second thread, which takes tens of microseconds to start, would cost
// more than the half it takes over.
inline constexpr std::size_t kSideBySideTexts = std::size_t{1} << 14;

// The passes over every text ask the cache for the start of the text they
// will read this many texts later.  The texts of a list made from many
// separate strings (an import's translations, each where the reader put
// it) lie apart in memory, and a pass would otherwise wait for memory at
// each one; for texts that lie one after the other in the input it costs
// next to nothing.
inline constexpr std::size_t kTextsAhead = 8;
inline void PrefetchText(std::u16string_view text) { __builtin_prefetch(text.data()); }

// How the passes of a compilation are cut up: at most `threads` threads at
// once, and another one only for every `textsPerThread` entries or texts;
// the passes over the entries and the texts take them in blocks of
// `textsPerBlock`, each thread the next block no thread has taken yet (so
// that a stretch of long texts does not leave one thread working while the
// others wait); the records are written in blocks of `recordsPerBlock`
// entries and the stream in blocks of `textsPerBlock` distinct texts, made
// on those threads and written in order.  The cuts change only the time
// taken: every cut gives the same bytes.  Fewer, larger pieces cost less to
// hand out and to put together; the defaults give a large table four
// threads, each a few blocks of the stream of about half a megabyte, and
// leave a small one on this thread.
struct CompileCuts {
  std::size_t threads = 4;
  std::size_t textsPerThread = kSideBySideTexts / 2;
  std::size_t recordsPerBlock = std::size_t{1} << 15;
  std::size_t textsPerBlock = std::size_t{1} << 13;
};

// The threads a pass over `count` entries or texts takes under `cuts`: at
// least 1, at most the cores there are.
std::size_t CompileThreads(std::size_t count, const CompileCuts& cuts);

// The blocks of `perBlock` (at least 1) that [0, count) falls into.
inline std::size_t BlocksOf(std::size_t count, std::size_t perBlock) {
  if (perBlock == 0) perBlock = 1;
  return count == 0 ? 0 : (count - 1) / perBlock + 1;
}

// Runs work(thread, block) for every block in [0, blocks) on `threads`
// threads (RunInParts), each thread taking the next block not yet taken;
// `thread` is the number of the thread (0 to threads - 1) that runs it.
void RunOverBlocks(std::size_t blocks, std::size_t threads,
                   const std::function<void(std::size_t thread, std::size_t block)>& work);

class CharacterTable;

// Each distinct text of an entry list once, numbered in the order of first
// appearance, and the number of each entry's text.  Two texts are the same
// when they hold the same code units.  The entries are looked at, not
// copied: the list must outlive this.  With `counts`, the characters of the
// distinct texts are counted into it on the way, plus one U+0000 per text
// (what CollectCharacters counts), so that each text is read once for both.
class DistinctTexts {
 public:
  explicit DistinctTexts(const EntryList& entries, CharacterTable* counts = nullptr, const CompileCuts& cuts = {});
  // Number of distinct texts.
  std::size_t size() const { return first_.size(); }
  // The number of the text of entry `entry`.  Numbers appear in entry order
  // for the first time in increasing order: 0, 1, 2, ...
  std::uint32_t IndexOf(std::size_t entry) const { return index_[entry]; }
  // The entry in which text `k` first appears.
  std::uint32_t FirstEntry(std::size_t k) const { return first_[k]; }

 private:
  LargeVector<std::uint32_t> index_;  // per entry
  LargeVector<std::uint32_t> first_;  // per distinct text
};

// Counts of UTF-16 code units.  Its iteration order is fixed by the set of
// keys alone (see character_table.cpp): it decides the leaf order of the tree
// and so the bytes of the file.
class CharacterTable {
 public:
  // Empty; the array of counts is made with the first count.
  CharacterTable() = default;
  // Adds one to the count of `key`, inserting it first if absent.
  void Count(char16_t key) {
    if (Counts()[key]++ == 0) sizeKnown_ = false;
  }
  // Counts every code unit of `text`.  The loop only adds: the number of
  // distinct keys is found again when next asked for, so the count of one
  // unit does not wait on the test of the one before.
  void CountText(std::u16string_view text) {
    std::uint32_t* counts = Counts();
    for (const char16_t c : text) ++counts[c];
    sizeKnown_ = false;
  }
  // Takes away the counts of `text`, counted before (in this table or in
  // another one added to it later): the counts are sums, kept modulo 2^32,
  // so a sum of tables that counted a text once more and took it away once
  // is the sum without it.
  void UncountText(std::u16string_view text) {
    std::uint32_t* counts = Counts();
    for (const char16_t c : text) --counts[c];
    sizeKnown_ = false;
  }
  // Adds `times` to the count of `key`.
  void CountTimes(char16_t key, std::uint32_t times) {
    Counts()[key] += times;
    sizeKnown_ = false;
  }
  // Adds every count of `other` to this table.
  void Add(const CharacterTable& other);
  // Number of distinct keys counted.
  std::uint32_t Size() const;
  std::uint32_t CountOf(char16_t key) const { return counts_.empty() ? 0 : counts_[key]; }
  // Every (key, count) pair, in the table's iteration order.
  std::vector<std::pair<char16_t, std::uint32_t>> Entries() const;

 private:
  std::uint32_t* Counts() {
    if (counts_.empty()) MakeCounts();
    return counts_.data();
  }
  void MakeCounts();

  ZeroedArray<std::uint32_t> counts_;  // indexed by code unit; empty before the first count
  // The keys counted, in ascending order, found again when asked for after a
  // count changed.
  mutable std::vector<char16_t> keys_;
  mutable bool sizeKnown_ = true;
};

// The bucket of `key` in the iteration order of a table of `size` keys.
std::uint32_t CharacterBucket(char16_t key, std::uint32_t size);

// Counts the characters of every distinct text, plus one U+0000 per text.
CharacterTable CollectCharacters(const EntryList& entries, const DistinctTexts& texts);
CharacterTable CollectCharacters(const EntryList& entries);

// A node of the encoder's code tree; every node owns its children.
class HuffmanNode {
 public:
  HuffmanNode(char16_t ch, std::uint32_t w) : character(ch), weight(w) {}
  // Internal node: `a` was taken first in the merge and becomes `left`.
  HuffmanNode(std::unique_ptr<HuffmanNode> a, std::unique_ptr<HuffmanNode> b);
  virtual ~HuffmanNode();
  HuffmanNode(const HuffmanNode&) = delete;
  HuffmanNode& operator=(const HuffmanNode&) = delete;

  bool IsLeaf() const { return !left && !right; }

  char16_t character = 0xFFFF;  // a leaf's code unit; 0xFFFF in internal nodes
  std::uint32_t weight = 0;     // a leaf's count; the sum of the children otherwise
  std::int32_t index = 0;       // scratch of the tree serializer
  std::unique_ptr<HuffmanNode> left;   // reached by bit 0
  std::unique_ptr<HuffmanNode> right;  // reached by bit 1
};

// The only ordering of nodes: lighter first, weights compared unsigned.
bool CompareNodeWeight(const HuffmanNode* a, const HuffmanNode* b);

// The tree built by repeatedly merging the two lightest roots, ties going to
// the node that stands earlier in the work list (leaves in table order, then
// internal nodes in order of creation).  Never null: the table is not empty.
std::unique_ptr<HuffmanNode> BuildHuffmanTree(const CharacterTable& table);

// The tree list: pairs of child values (internal node index, or ~character
// for a leaf), in reverse breadth-first order, the root last.  A tree that is
// a single leaf is written as one pair of that leaf twice, so the reader
// still has a root to walk.
std::vector<std::int32_t> SerializeTree(HuffmanNode& root);

// ---- Entries: their IDs, the warnings about them, ID prefixes (-a) --------

// The file's 32-bit ID for an ID text: leading white space, an optional sign
// and decimal digits, as far as they go; 0 without digits.  Values from
// -2147483648 to 4294967295 keep their 32-bit pattern; larger magnitudes are
// held at the nearest end of that range.
std::uint32_t ParseId(std::u16string_view id);

// Prefixes each non-empty text with its ID text and ":"; returns how many.
// The prefixed texts are kept by the list.
std::uint32_t AddIdPrefixes(EntryList& entries);

// Adds a warning to `warnings` for each entry that would not come back from
// the table as it stands in the text, named by its ID text and its number
// (entry 1 is the first): an ID text that is not the signed decimal form of
// a number from -2147483648 to 2147483647 (with the ID it becomes), or that
// becomes the null ID, whose record decoding skips; an ID given before (by
// its number: "+2" and "2" are the same ID); and, with `textsMayHoldNul`, a
// string holding U+0000, where the decoded string ends.  Linear in the
// entries and their ID texts (the strings are looked at only with
// `textsMayHoldNul`).  An entry is named as `ID "007" (entry 3)`, with
// `lines` (the line where each entry starts in the text, if the reader
// knows it) as `ID "007" (entry 3, line 9)`.
void CheckEntries(const EntryList& entries, bool textsMayHoldNul, Warnings& warnings,
                  const std::vector<std::size_t>* lines = nullptr);

// ---- Packed codes, the stream and the file --------------------------------

// Each character's code as a (bits, length) pair: the code's first bit, the
// one taken at the root, is the lowest bit of `bits`, which is the order in
// which the stream's words hold bits.  Length 0 where no leaf holds the unit
// (and for the root when it is itself a leaf).
class PackedCodes {
 public:
  // Codes never exceed this: a tree of 32-bit weights is at most about 46
  // levels deep.
  static constexpr std::uint32_t kMaxLength = 64;

  // The codes of the tree's leaves.  False if a leaf lies deeper than
  // kMaxLength (see TableLimit).
  bool Assign(const HuffmanNode& root);
  bool Has(char16_t c) const { return present()[c] != 0; }
  std::uint64_t Bits(char16_t c) const { return bits()[c]; }
  std::uint32_t Length(char16_t c) const { return lengths()[c]; }
  // The code units that have a code, each once, in the order their leaves
  // were reached: what a table of every code needs to look at.
  const std::vector<char16_t>& Units() const { return units_; }
  // Length of the code of `text` followed by the end-of-string code.
  std::uint64_t StoredLength(std::u16string_view text) const;

 private:
  // One block holds the three tables (each code's bits, then the lengths,
  // then whether a unit has a code), so that it is a large block, kept for
  // the codes of the next table (see AllocateLarge).
  static constexpr std::size_t kUnits = 0x10000;
  std::uint64_t* bits() const { return tables_.data(); }
  std::uint8_t* lengths() const { return reinterpret_cast<std::uint8_t*>(tables_.data() + kUnits); }
  std::uint8_t* present() const { return lengths() + kUnits; }

  ZeroedArray<std::uint64_t> tables_ = ZeroedArray<std::uint64_t>(kUnits + 2 * kUnits / sizeof(std::uint64_t));
  std::vector<char16_t> units_;
};

// Where each distinct text starts in the bit stream: the first copy of every
// text goes on the end of the stream, in entry order.
struct StreamPlan {
  std::vector<std::uint32_t> offsets;  // bit offset of each distinct text
  std::uint64_t bits = 0;              // length of the whole stream
};
StreamPlan PlanStream(const EntryList& entries, const DistinctTexts& texts, const PackedCodes& codes,
                      const CompileCuts& cuts = {});

// The limits a table must keep.  Bit offsets are 32-bit, so the stream may
// hold at most 2^32 - 1 bits (every position in it then has an offset, its
// end included); the list offsets and counts are 32-bit too, and the reader
// takes files below 4 GiB, so the whole file must stay below that as well.
// The packed encoder also needs every code to fit its 64-bit pairs, which
// any tree built from the counts of a readable text does.
enum class TableLimit { kFits, kTooManyBits, kFileTooLarge, kCodeTooLong };
inline constexpr std::uint64_t kMaxStreamBits = 0xFFFFFFFFu;
inline constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;
// The size of the file in bytes: 144 + 8E + 4 * tree values + 4W.
std::uint64_t TalkTableFileSize(std::uint64_t entries, std::uint64_t treeValues, std::uint64_t bits);
TableLimit CheckTableSize(std::uint64_t entries, std::uint64_t treeValues, std::uint64_t bits);

// Writes the whole file to `out`, front to back, in large blocks: the fixed
// prefix, the root record, the string records (each entry's parsed ID and
// its text's offset), the tree list and the bit stream, packed from the
// texts as it is written.  The blocks are made on the threads `cuts` gives
// and handed to `out` in order on this thread.  False as soon as `out`
// fails; no block is handed over after that.
bool WriteTalkTable(ByteSink& out, const EntryList& entries, const DistinctTexts& texts, const StreamPlan& plan,
                    const std::vector<std::int32_t>& treeValues, const PackedCodes& codes,
                    const CompileCuts& cuts = {});

// ---- The stages, as the converter runs them --------------------------------

// One compilation of an entry list, stage by stage.  The stages are called
// once each, in the order declared; the list must outlive the encoder.
class TalkTableEncoder {
 public:
  virtual ~TalkTableEncoder() = default;
  // Finds the distinct texts and counts their characters; returns the
  // number of distinct characters, U+0000 included.
  virtual std::uint32_t CollectCharacters() = 0;
  virtual void BuildTree() = 0;
  // kFits, or the limit the table would break.
  virtual TableLimit AssignCodes() = 0;
  // Places every distinct text in the stream; kFits, or the limit the table
  // would break.  Nothing is written in either case.
  virtual TableLimit CompressStrings() = 0;
  virtual void CreateBinary() = 0;
  virtual void SerializeTree() = 0;
  // Every byte of the file; false as soon as `out` fails.
  virtual bool Write(ByteSink& out) = 0;

 protected:
  TalkTableEncoder() = default;
  TalkTableEncoder(const TalkTableEncoder&) = default;
  TalkTableEncoder& operator=(const TalkTableEncoder&) = default;
};

// The encoder the converter runs: the packed one, its passes cut as `cuts`
// says.
std::unique_ptr<TalkTableEncoder> MakePackedEncoder(const EntryList& entries, const CompileCuts& cuts = {});

}  // namespace strandel

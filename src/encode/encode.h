// strandel encode: compiling talk entries into a talk table.
//
// The stages, in order:
//   AddIdPrefixes      (-a) prefix every non-empty text with "ID:";
//   CollectCharacters  count each code unit over the distinct texts, plus one
//                      end-of-string character (U+0000) per distinct text;
//   BuildHuffmanTree   the code tree, with exact tie rules;
//   AssignCodes        each character's code from the tree;
//   CompressStrings    each distinct text's bits, stored once;
//   SerializeTree      the tree list of the file;
//   AssembleTalkTable  every byte of the file, as the twelve written pieces.
// Each tie rule and order below is part of the output: two runs on the same
// text give the same file, byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "io/io.h"
#include "tlk/tlk.h"

namespace strandel {

// Prefixes each non-empty text with its ID text and ":"; returns how many.
std::uint32_t AddIdPrefixes(EntryList& entries);

// Counts of UTF-16 code units.  Its iteration order is fixed by the set of
// keys alone (see character_table.cpp): it decides the leaf order of the tree
// and so the bytes of the file.
class CharacterTable {
 public:
  CharacterTable();
  // Adds one to the count of `key`, inserting it first if absent.
  void Count(char16_t key);
  // Number of distinct keys counted.
  std::uint32_t Size() const { return size_; }
  std::uint32_t CountOf(char16_t key) const { return counts_[key]; }
  // Every (key, count) pair, in the table's iteration order.
  std::vector<std::pair<char16_t, std::uint32_t>> Entries() const;

 private:
  std::vector<std::uint32_t> counts_;  // indexed by code unit
  std::uint32_t size_ = 0;
};

// The bucket of `key` in the iteration order of a table of `size` keys.
std::uint32_t CharacterBucket(char16_t key, std::uint32_t size);

// Counts the characters of every distinct text, plus one U+0000 per text.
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

// One bit sequence per code unit; an empty one where no leaf holds the unit
// (and for the root when it is itself a leaf).
using BitSequence = std::vector<std::uint8_t>;
class CodeTable {
 public:
  CodeTable() : codes_(0x10000) {}
  void Insert(char16_t c, const BitSequence& code) {
    if (!present_[c]) {
      codes_[c] = code;
      present_[c] = true;
    }
  }
  bool Has(char16_t c) const { return present_[c]; }
  const BitSequence& Code(char16_t c) const { return codes_[c]; }

 private:
  std::vector<BitSequence> codes_;
  std::vector<bool> present_ = std::vector<bool>(0x10000);
};

// Walks the tree, appending 0 for `left` and 1 for `right` to `path`; each
// leaf's path becomes its code.  Leaves `path` as it found it.
void AssignCodes(const HuffmanNode* node, BitSequence& path, CodeTable& codes);

// Gives each entry its bit offset and bits.  A text met before gets the first
// one's offset and no bits; the rest go on the end of the stream.
void CompressStrings(EntryList& entries, const CodeTable& codes);

// The file's 32-bit ID for an ID text: leading white space, an optional sign
// and decimal digits, as far as they go; 0 without digits.  Values from
// -2147483648 to 4294967295 keep their 32-bit pattern; larger magnitudes are
// held at the nearest end of that range.
std::uint32_t ParseId(const std::u16string& id);

// The tree list: pairs of child values (internal node index, or ~character
// for a leaf), in reverse breadth-first order, the root last.  A tree that is
// a single leaf is written as one pair of that leaf twice, so the reader
// still has a root to walk.
std::vector<std::int32_t> SerializeTree(HuffmanNode& root);

// The twelve pieces of the file, in writing order: header, struct HTLK,
// struct HSTR, HTLK's fields, HSTR's fields, root record, string count,
// string records, tree value count, tree values, word count, words.
struct TalkTableImage {
  static constexpr std::size_t kPieces = 12;
  std::array<std::vector<std::uint8_t>, kPieces> pieces;
  // All pieces in one buffer.
  std::vector<std::uint8_t> Joined() const;
};

// The string records and packed words from the compressed entries.
struct BinaryLists {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;  // ID, bit offset
  std::vector<std::uint32_t> words;
};
BinaryLists CreateBinary(const EntryList& entries);

// Every byte of the talk table from the lists and the serialized tree.
TalkTableImage AssembleTalkTable(const BinaryLists& lists, const std::vector<std::int32_t>& treeValues);

// All stages from character counting on, for callers that hold entries in
// memory (tests, fuzzers); the converter runs them one by one with its
// progress lines.  `entries` get their bit offsets and bits.
TalkTableImage EncodeTalkTable(EntryList& entries);

// ---- Warnings about entries (-c) -------------------------------------------

// Checks the entries of one run in file order and adds a warning for each
// ID text that does not come back the same from the table (not a plain
// decimal number in the signed 32-bit range, or the null ID), each string
// holding U+0000, and each ID given again.  Linear: one hash lookup per entry.
class EntryChecks {
 public:
  static constexpr std::uint32_t kNullId = 0xFFFFFFFFu;  // a record the decoder skips

  explicit EntryChecks(Warnings& warnings) : warnings_(warnings) {}
  // The next entry (numbered from 1).
  void Check(std::u16string_view id, std::u16string_view text);

 private:
  Warnings& warnings_;
  std::size_t number_ = 0;
  std::unordered_map<std::uint32_t, std::size_t> seen_;  // ID -> first entry number
};

}  // namespace strandel

// strandel tlk: the talk table file and its decoder.
//
// A talk table is a GFF "V4.0" container of file type "TLK " and version
// "V0.5".  Behind a fixed 120-byte prefix (header, struct table, field table)
// its data block holds one root record and three lists:
//   - the string list: (ID, bit offset) records, one per string;
//   - the tree list: the Huffman code tree as pairs of signed child values;
//   - the bit-stream list: every compressed string in one stream of 32-bit
//     words, least significant bit first.
// This library defines that layout (shared with the encoder), locates the
// lists in a file held in memory without ever reading past its end, and
// decodes them into talk entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strandel {

// Result codes of the converters, also the program's exit statuses.
enum ResultCode : int {
  kSuccess = 0,
  kUsage = -1,          // too few arguments: only the usage was printed
  kOptionError = -2,    // a wrong, exclusive or missing option or path
  kReadFailed = -3,
  kWriteFailed = -4,
  kNotTalkTable = -5,   // not a talk table of version 0.5 that can be read
  kIdFormatFailed = -6,
  kParseFailed = -7,    // the text could not be parsed, or held no entry
  kOutOfMemory = -8,    // an input too large for the memory at hand
};

// One row of a talk table while the program holds it: an ID text and a text.
// Both are views; the list that holds the entry, or the buffer a parser read
// it from, keeps the code units (see EntryList).
struct TalkEntry {
  std::u16string_view id;    // the decimal ID as text
  std::u16string_view text;  // the string, in UTF-16 code units
};

// The entries of one conversion, in order, and the storage of their texts.
//
// An entry either borrows its code units from storage that the caller keeps
// alive and unchanged for as long as the list (the parsers lend the input
// buffer this way, so a large text is not copied entry by entry), or the list
// keeps its own copy.  Appending with push_back/emplace_back and copying a
// list always make own copies; only AddBorrowed borrows.  Entries live in
// chunks of fixed size that never move, so a list of millions of entries
// grows without copying the ones it holds and without spare room beyond its
// last chunk.
class EntryList {
 public:
  static constexpr std::size_t kChunkShift = 12;  // 4096 entries, 64 KiB, a chunk
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;

  template <typename Entry, typename Chunks>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TalkEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = Entry*;
    using reference = Entry&;
    Iterator() = default;
    Iterator(Chunks chunks, std::size_t index) : chunks_(chunks), index_(index) {}
    Entry& operator*() const { return chunks_[index_ >> kChunkShift][index_ & (kChunkSize - 1)]; }
    Entry* operator->() const { return &**this; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    Chunks chunks_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = Iterator<TalkEntry, const std::unique_ptr<TalkEntry[]>*>;
  using const_iterator = Iterator<const TalkEntry, const std::unique_ptr<TalkEntry[]>*>;
  using value_type = TalkEntry;

  EntryList() = default;
  explicit EntryList(std::size_t count);
  EntryList(std::initializer_list<TalkEntry> entries);
  EntryList(const EntryList& other);
  EntryList& operator=(const EntryList& other);
  // A list moved from is left empty.
  EntryList(EntryList&& other) noexcept { swap(other); }
  EntryList& operator=(EntryList&& other) noexcept {
    EntryList taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~EntryList() = default;

  // Appends an entry holding copies of its ID text and text.
  void push_back(const TalkEntry& entry) { AddBorrowed(Keep(entry.id), Keep(entry.text)); }
  void emplace_back(std::u16string_view id, std::u16string_view text) { AddBorrowed(Keep(id), Keep(text)); }
  // Appends an entry that refers to `id` and `text` where they stand.
  void AddBorrowed(std::u16string_view id, std::u16string_view text) {
    if ((size_ & (kChunkSize - 1)) == 0) AddChunk();
    (*this)[size_++] = TalkEntry{id, text};
  }
  // A copy of `units` that lives as long as the list (texts that had to
  // change, such as those given an ID prefix).
  std::u16string_view Keep(std::u16string_view units);
  // Room for `count` code units that live as long as the list; the caller
  // fills them and then takes a view of them.
  char16_t* Allocate(std::size_t count);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  void swap(EntryList& other) noexcept;
  void reserve(std::size_t) {}  // chunks are added as the list grows
  TalkEntry& operator[](std::size_t i) { return chunks_[i >> kChunkShift][i & (kChunkSize - 1)]; }
  const TalkEntry& operator[](std::size_t i) const { return chunks_[i >> kChunkShift][i & (kChunkSize - 1)]; }
  TalkEntry& back() { return (*this)[size_ - 1]; }
  const TalkEntry& back() const { return (*this)[size_ - 1]; }
  iterator begin() { return {chunks_.data(), 0}; }
  iterator end() { return {chunks_.data(), size_}; }
  const_iterator begin() const { return {chunks_.data(), 0}; }
  const_iterator end() const { return {chunks_.data(), size_}; }

 private:
  void AddChunk();

  std::vector<std::unique_ptr<TalkEntry[]>> chunks_;
  std::size_t size_ = 0;
  std::vector<std::unique_ptr<char16_t[]>> blocks_;  // own copies; a block never moves
  char16_t* free_ = nullptr;                         // unused end of the newest block
  std::size_t room_ = 0;                             // code units left there
};

// ---- Layout -------------------------------------------------------------

// Little-endian 32-bit access; the format has no big-endian variant.
inline std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 24));
}

// Size of the part every written talk table shares: header (28 bytes), two
// struct entries (32), five field entries (60).
inline constexpr std::size_t kFixedPrefixSize = 120;
// Bytes of a written file besides its lists' elements: the prefix, the root
// record (12) and the three list counts (12).
inline constexpr std::size_t kFixedFileSize = 144;

// The five pieces of the fixed prefix, as the writer emits them: header (28),
// struct HTLK (16), struct HSTR (16), HTLK's fields (36), HSTR's fields (24).
struct FixedPrefix {
  std::vector<std::uint8_t> header, htlk, hstr, htlkFields, hstrFields;
};
const FixedPrefix& GetFixedPrefix();

// The three lists of a talk table held in memory.  Every pointer and count
// has been checked against the file's size: all elements lie inside it.
struct TalkTableLists {
  std::uint32_t pairCount = 0;           // records of the string list
  const std::uint8_t* pairs = nullptr;   // 8 bytes each: ID, bit offset
  std::uint32_t treeValueCount = 0;      // values of the tree list (2 per node)
  const std::uint8_t* tree = nullptr;    // 4 bytes each, signed
  std::uint32_t wordCount = 0;           // words of the bit stream
  const std::uint8_t* words = nullptr;   // 4 bytes each
};

// Checks the five header tags and locates the three lists.  kSuccess, or
// kNotTalkTable when a tag differs or when the file is too short for its
// header or for any offset or count it states.
int OpenTalkTable(const std::uint8_t* buff, std::size_t size, TalkTableLists& lists);

// ---- Decoding -----------------------------------------------------------

// One internal node of the code tree: child values reached by bit 0 (first)
// and bit 1 (second).  A value of 0 or more is a node index; a negative value
// v is a leaf holding the code unit ~v (low 16 bits); 0 ends the string.
struct TreeNode {
  std::int32_t first = 0;
  std::int32_t second = 0;
};
using Tree = std::vector<TreeNode>;  // the root is the last node

struct IdOffsetPair {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
};

// Tree loading: node i takes values 2i and 2i+1; an odd last value is unused.
Tree LoadTree(const TalkTableLists& lists);
// Bit expansion: one byte (0 or 1) per stream bit, 32 per word, LSB first.
std::vector<std::uint8_t> ExpandBitStream(const TalkTableLists& lists);
// Pair reading: every record in file order, except null records (ID or
// offset 0xFFFFFFFF), which are only counted in `nullCount`.
std::vector<IdOffsetPair> ReadIdOffsetPairs(const TalkTableLists& lists, std::uint32_t& nullCount);
// Whether the tree can be walked: an empty tree is refused when there is a
// string to decode, and every child index must name an existing node.
bool CheckTree(const Tree& tree, bool hasPairs);
// The decimal ID text of a record, as a signed 32-bit number.
bool FormatId(std::uint32_t id, std::u16string& out);
// Decodes the string starting at `offset`.  With `escapeLineBreaks` (the
// plain text layout) LF is given as backslash-n and CR as backslash-r.  The
// tree must have passed CheckTree.
std::u16string DecodeString(const Tree& tree, const std::vector<std::uint8_t>& bits, std::uint32_t offset,
                            bool escapeLineBreaks);
// One entry per pair, in order.  kSuccess or kIdFormatFailed.
int DecompressStrings(const Tree& tree, const std::vector<std::uint8_t>& bits, const std::vector<IdOffsetPair>& pairs,
                      bool escapeLineBreaks, EntryList& entries);

}  // namespace strandel

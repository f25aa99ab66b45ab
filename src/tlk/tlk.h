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

// One row of a talk table while the program holds it.  Copying an entry
// copies only its ID text and text: the bit offset and the bit sequence belong
// to one compression run and start over in a copy.
struct TalkEntry {
  std::uint32_t offset = 0;       // position of the compressed string in the bit stream
  std::u16string id;              // the decimal ID as text
  std::u16string text;            // the string, in UTF-16 code units
  std::vector<std::uint8_t> bits; // compressed string, one byte (0 or 1) per bit

  TalkEntry() = default;
  TalkEntry(std::u16string id_text, std::u16string body) : id(std::move(id_text)), text(std::move(body)) {}
  TalkEntry(const TalkEntry& other) : id(other.id), text(other.text) {}
  TalkEntry& operator=(const TalkEntry& other) {
    if (this != &other) {
      offset = 0;
      id = other.id;
      text = other.text;
      bits.clear();
    }
    return *this;
  }
  TalkEntry(TalkEntry&&) noexcept = default;
  TalkEntry& operator=(TalkEntry&&) noexcept = default;
};
using EntryList = std::vector<TalkEntry>;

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

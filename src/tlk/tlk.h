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
// decodes every record straight into a sink that lays the text out.  Every
// refusal comes with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <string>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/base.h"

namespace strandel {

// ---- Entries ----------------------------------------------------------------

// One row of a talk table while the program holds it: an ID text and a text.
// Both are views; the list that holds the entry, or the buffer a parser read
// it from, keeps the code units (see EntryList).
struct TalkEntry {
  std::u16string_view id;    // the decimal ID as text
  std::u16string_view text;  // the string, in UTF-16 code units
};
static_assert(std::is_trivially_destructible_v<TalkEntry>, "entry lists never destroy their entries");

// The entries of one conversion, in order, and the storage of their texts.
//
// An entry either borrows its code units from storage that the caller keeps
// alive and unchanged for as long as the list (the parsers lend the input
// buffer this way, so a large text is not copied entry by entry), or the list
// keeps its own copy.  Appending with push_back/emplace_back and copying a
// list always make own copies; only AddBorrowed borrows.  Entries live in
// chunks of fixed size that never move, so a list of millions of entries
// grows without copying the ones it holds.  The first chunk is a block of
// its own; later ones are cut from slabs of kSlabChunks chunks, large enough
// for huge pages (see LargeBlock), so a long list does not pay a page fault
// for every few kilobytes of entries.
class EntryList {
 public:
  // 2048 entries, 64 KiB, a chunk: the first chunk of every list, so a short
  // list (a parser's result on a small text) costs one ordinary heap block.
  static constexpr std::size_t kChunkShift = 11;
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
  using iterator = Iterator<TalkEntry, TalkEntry* const*>;
  using const_iterator = Iterator<const TalkEntry, TalkEntry* const*>;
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
  void push_back(const TalkEntry& entry) { AddBorrowed(StoreCopy(entry.id), StoreCopy(entry.text)); }
  void emplace_back(std::u16string_view id, std::u16string_view text) { AddBorrowed(StoreCopy(id), StoreCopy(text)); }
  // Appends an entry that refers to `id` and `text` where they stand.
  void AddBorrowed(std::u16string_view id, std::u16string_view text) {
    if ((size_ & (kChunkSize - 1)) == 0) AddChunk();
    // A chunk is raw memory until each of its entries is appended.
    ::new (static_cast<void*>(&(*this)[size_])) TalkEntry{id, text};
    ++size_;
  }
  // A copy of `units` that lives as long as the list (texts that had to
  // change, such as those given an ID prefix).
  std::u16string_view StoreCopy(std::u16string_view units);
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

  static constexpr std::size_t kSlabChunks = 32;  // 2 MiB: one whole huge page
  static_assert(kSlabChunks * kChunkSize * sizeof(TalkEntry) >= kLargeAllocation,
                "a slab should be large enough for huge pages");

  std::vector<TalkEntry*> chunks_;
  std::vector<LargeBlock> slabs_;  // own the chunks
  std::size_t slabRoom_ = 0;       // chunks not yet handed out in the newest slab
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
// The size of a written table with no records, no tree values and no
// stream words: the prefix, the root record (12) and the three list counts
// (12); each element of a list adds to it.
inline constexpr std::size_t kEmptyTableSize = 144;

// The five pieces of the fixed prefix, as the writer emits them: header (28),
// struct HTLK (16), struct HSTR (16), HTLK's fields (36), HSTR's fields (24).
struct FixedPrefix {
  std::vector<std::uint8_t> header, htlk, hstr, htlkFields, hstrFields;
};
const FixedPrefix& GetFixedPrefix();

// The data block starts with the root record: the offsets, counted from the
// start of the data block, of the string list, the tree list and the
// bit-stream list.  A written table puts the three lists one after the other
// right behind the 12-byte root record, each a count followed by its
// elements: E string records of 8 bytes, then V tree values of 4, then the
// words.  The one place these offsets are spelled out: the encoder, the
// reference encoder and every table built by hand take them from here.
struct ListOffsets {
  std::uint32_t strings = 0;
  std::uint32_t tree = 0;
  std::uint32_t stream = 0;
};
inline ListOffsets WrittenListOffsets(std::uint32_t records, std::uint32_t treeValues) {
  ListOffsets lists;
  lists.strings = 12;
  lists.tree = lists.strings + 4 + 8 * records;
  lists.stream = lists.tree + 4 + 4 * treeValues;
  return lists;
}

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

// ---- Refusals -------------------------------------------------------------

// Why a file cannot be decoded.  Every status but kOk makes the -d converter
// refuse the file (result -5) and print the description.
enum class TlkStatus {
  kOk,
  kTooShort,         // shorter than the 28-byte header
  kWrongMagic,       // not a "GFF " "V4.0" "PC  " container
  kWrongType,        // a container of another file type than "TLK "
  kWrongVersion,     // a talk table of another version than "V0.5"
  kPastEnd,          // the root record or a list reaches past the end of the file
  kNoTree,           // strings to decode, but no node in the code tree
  kNodeOutOfRange,   // a child value names a node the tree does not have
  kTreeCycle,        // a path from the root comes back to a node it passed
  kWalkLimit,        // decoding walked more bits than any written table needs
};

// The outcome of opening or decoding: a status, the file offset it concerns
// (the tag, count or list that failed; 0 where no place applies) and a
// sentence for people ("the tree list (6 values at byte 144) reaches past
// the end of the file (150 bytes)").  The description is empty on kOk.
struct TlkResult {
  TlkStatus status = TlkStatus::kOk;
  std::uint64_t offset = 0;
  std::string description;

  explicit operator bool() const { return status == TlkStatus::kOk; }
};

// Checks the five header tags and locates the three lists, never reading
// outside [buff, buff + size).  On a refusal `lists` is left empty.
TlkResult OpenTalkTable(const std::uint8_t* buff, std::size_t size, TalkTableLists& lists);

// Warnings about shapes the encoder never writes, which the reader reads all
// the same (the table is decoded exactly as without them): parts of the data
// block that share bytes (the root record and the three lists; a string list
// running into the list after it is shorter than its count), and records
// whose bit offset is not inside the stream (their strings read as empty).
// `lists` is what OpenTalkTable located in the `size` bytes at `buff`.
void WarnAboutTableShape(const std::uint8_t* buff, std::size_t size, const TalkTableLists& lists,
                         Warnings& warnings);

// ---- The code tree ---------------------------------------------------------

// One internal node of the code tree: the child value a walk takes on a 0
// bit (`zero`, the node's first tree value) and on a 1 bit (`one`, its
// second).  A value of 0 or more is a node index; a negative value v is a
// leaf holding the code unit ~v (low 16 bits); the unit 0 ends the string.
struct TreeNode {
  std::int32_t zero = 0;
  std::int32_t one = 0;
};
using Tree = std::vector<TreeNode>;  // the root is the last node

// The code unit of a leaf value (negative): the low 16 bits of its complement.
inline char16_t LeafUnit(std::int32_t leaf) {
  return static_cast<char16_t>(~static_cast<std::uint32_t>(leaf) & 0xFFFFu);
}

// Tree loading: node i takes values 2i and 2i+1; an odd last value is unused.
Tree LoadTree(const TalkTableLists& lists);

// The tree check, run before any string is decoded.  Refused: an empty tree
// when there is a string to decode (kNoTree), a child index naming no node
// (kNodeOutOfRange, any node), and a path from the root that comes back to a
// node it passed (kTreeCycle; a code tree has none, and a walk through a loop
// would read the rest of the stream as one endless code).  Nodes that the root
// does not reach are not walked.  On success `depth`, if given, receives the
// length of the longest code: the most bits a walk from the root reads before
// it meets a leaf (0 for an empty tree).
TlkResult CheckTree(const Tree& tree, bool hasPairs, std::uint32_t* depth = nullptr);

// ---- Decoding ---------------------------------------------------------------

// Where DecodeTalkTable puts the records: the text layouts implement it.  The
// decoder writes straight into the buffer of `out()`: first what the layout
// puts before a record's text, then the bytes of each decoded code unit, then
// what follows the text.  Only the sink knows the layout and the output
// encoding; the decoder asks it once per code unit of the tree how that unit
// is written, and copies those bytes from then on.
class DecodeSink {
 public:
  // Room the decoder guarantees at `at` for WriteBefore and for WriteAfter.
  static constexpr std::size_t kMaxFrameBytes = 256;
  // The most bytes one code unit may become through UnitBytes.
  static constexpr std::size_t kMaxUnitBytes = 4;
  // Room the decoder guarantees at `at` for WriteUnit and for WritePair.
  static constexpr std::size_t kMaxSpecialBytes = 64;

  virtual BufferedSink& out() = 0;
  // Writes the bytes `unit` becomes in the text (never U+0000, which ends a
  // string) and returns their number, 1 to kMaxUnitBytes; the decoder asks
  // once per unit of the tree and copies those bytes from then on.  0 says
  // that the sink writes the unit itself, each time it stands in a string
  // (WriteUnit): for a form longer than kMaxUnitBytes, one that depends on
  // the unit after it, or one the sink wants to count.
  virtual std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const = 0;
  // A unit for which UnitBytes gave 0, written at `at`; returns the end of
  // what was written (at most kMaxSpecialBytes).  A high surrogate followed
  // by a low surrogate in the same string, both written by the sink, comes
  // as one WritePair instead: a pair may need one form for the two (a
  // four-byte UTF-8 sequence), and the decoder, which knows which unit comes
  // next, is the one place that can tell a pair from two lone halves.
  virtual std::uint8_t* WriteUnit(char16_t unit, std::uint8_t* at) {
    (void)unit;
    return at;
  }
  virtual std::uint8_t* WritePair(char16_t high, char16_t low, std::uint8_t* at) {
    (void)high;
    (void)low;
    return at;
  }
  // Write what stands before and after a record's text at `at`, returning the
  // end of what was written (at most kMaxFrameBytes).
  virtual std::uint8_t* WriteBefore(std::uint32_t id, std::uint8_t* at) const = 0;
  virtual std::uint8_t* WriteAfter(std::uint8_t* at) const = 0;
  // Whether a record whose text is empty is left out (and counted) instead.
  virtual bool skipsEmpty() const = 0;

  // The code tree, once it has passed its check and before the first
  // UnitBytes call: every code unit a text can hold is one of its leaves.
  virtual void TreeReady(const Tree& tree) { (void)tree; }
  // The bytes of each record's text, shown to the sink in its buffer before
  // they leave it, so that it can look at them and rewrite them in place
  // (keeping their number): TextPiece with the front part of a text that
  // filled the room the decoder had (a long text may give several pieces),
  // then TextEnd with the rest (possibly empty) and the record, by its index
  // in the string list (from 0) and its ID.  A piece never splits the bytes
  // of one code unit, nor those of a pair given to WritePair.  A record left
  // out as empty gives no call.  By default the bytes stay as they are.
  //
  // Records that name the same bit offset have the same string: `shared`
  // numbers that string (from 0; kUnshared for a string only one record
  // names).  Its first record is decoded as above; each further one either
  // the same way or, as the table decoder does, by a copy of the first
  // one's bytes as they stood after its TextEnd, which then gives
  // TextRepeated instead of TextPiece and TextEnd (a copy that would be
  // empty under skipsEmpty gives neither).
  static constexpr std::uint32_t kUnshared = 0xFFFFFFFFu;
  virtual void TextPiece(std::uint8_t* begin, std::uint8_t* end) {
    (void)begin;
    (void)end;
  }
  virtual void TextEnd(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
                       std::uint8_t* end) {
    (void)record;
    (void)id;
    (void)shared;
    (void)begin;
    (void)end;
  }
  virtual void TextRepeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared) {
    (void)record;
    (void)id;
    (void)shared;
  }
  // Whether a copy's bytes are written before its TextRepeated.  A sink
  // that takes the text of a repeat from its first record itself (a
  // digest, a place among the strings asked for) says false: the table
  // decoder then keeps no bytes of shared strings, and a repeat gives
  // TextRepeated alone, with nothing written, not even its frame.  Such a
  // sink must not leave out empty texts.
  virtual bool takesRepeatedBytes() const { return true; }

 protected:
  DecodeSink() = default;
  ~DecodeSink() = default;
  DecodeSink(const DecodeSink&) = default;
  DecodeSink& operator=(const DecodeSink&) = default;
};

// The decoder's sink for callers that want the strings themselves, not a
// text layout: each code unit goes into the buffer as its two UTF-16LE bytes
// with nothing around it, and the buffer is never written anywhere.  The
// subclasses take every string's bytes in TextPiece and TextEnd, before the
// buffer is reused; the class itself serves a decoding whose text no one
// wants.
class UnitSink : public DecodeSink {
 public:
  // The bytes go nowhere: the buffer stays at its first size (each larger
  // one would be fresh memory, faulted in, for nothing).
  UnitSink() : buffered_(discard_, BufferedSink::kFirstBlockSize) {}
  BufferedSink& out() override { return buffered_; }
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override {
    bytes[0] = static_cast<std::uint8_t>(unit & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(unit >> 8);
    return 2;
  }
  std::uint8_t* WriteBefore(std::uint32_t, std::uint8_t* at) const override { return at; }
  std::uint8_t* WriteAfter(std::uint8_t* at) const override { return at; }
  bool skipsEmpty() const override { return false; }

 protected:
  static char16_t UnitAt(const std::uint8_t* at) { return static_cast<char16_t>(at[0] | at[1] << 8); }
  // The units of a piece of the buffer, [begin, end), appended to `text`.
  static void AppendUnits(std::u16string& text, const std::uint8_t* begin, const std::uint8_t* end) {
    const std::size_t had = text.size();
    text.resize(had + static_cast<std::size_t>(end - begin) / 2);
    for (std::size_t i = had; i < text.size(); ++i, begin += 2) text[i] = UnitAt(begin);
  }

 private:
  class DiscardSink final : public ByteSink {
   public:
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
  };

  DiscardSink discard_;
  BufferedSink buffered_;
};

// The walk limit.  The encoder writes each distinct string once, one after
// the other, and every record with that string names its bit offset: the
// walks from the distinct offsets of a written table add up to the stream
// at most, however many records share them.  So each distinct offset is
// walked once (the table decoder copies the bytes of a string for every
// further record that names it) and only those walks count.  A crafted table
// can make every record walk the whole stream (records at neighbouring
// offsets of a stream without end codes), which gives text quadratic in the
// file size.  Decoding stops, refused, once the bits walked from distinct
// offsets pass kWalkBitsPerStreamBit x the stream's bits plus
// kWalkAllowance: eight times what any written table walks, so that tables
// of other writers that let strings overlap somewhat still pass, and the
// allowance, a megabit, lets small tables of that kind through too.
inline constexpr std::uint64_t kWalkBitsPerStreamBit = 8;
inline constexpr std::uint64_t kWalkAllowance = std::uint64_t{1} << 20;
// The limit of the longest stream a file can state (2^32 - 1 words), and the
// bits walked up to it plus one more record's walk, fit in 64 bits.
static_assert((kWalkBitsPerStreamBit + 1) * (32 * std::uint64_t{0xFFFFFFFF}) + kWalkAllowance >
                  kWalkBitsPerStreamBit * (32 * std::uint64_t{0xFFFFFFFF}),
              "the walk count cannot wrap around");

// The bytes of shared strings the table decoder keeps for copying, at most:
// enough for the repeated strings of any ordinary table, small beside the
// input.  A string that does not fit is decoded again for each record that
// names it, which gives the same bytes and does not count against the walk
// limit again.
inline constexpr std::size_t kSharedBytesKept = std::size_t{16} << 20;

// A decoder of single strings that DecodeTalkTable can run in place of its
// table decoder (see DecodeOptions::stringDecoder).  It is made once per
// table, after the tree passed its check.
class StringDecoder {
 public:
  virtual ~StringDecoder() = default;
  // The bits of the stream.
  virtual std::uint64_t StreamBits() const = 0;
  // The code units of the string from bit `pos` up to its end-of-string code
  // or the end of the stream, into `text` (replacing what it held); returns
  // the number of bits walked.
  virtual std::uint64_t Decode(std::uint64_t pos, std::u16string& text) const = 0;

 protected:
  StringDecoder() = default;
  StringDecoder(const StringDecoder&) = default;
  StringDecoder& operator=(const StringDecoder&) = default;
};
using StringDecoderMaker = std::unique_ptr<StringDecoder> (*)(const Tree& tree, const TalkTableLists& lists);

struct DecodeOptions {
  bool walkLimit = true;  // false: --no-walk-limit
  // The limit's terms; tests lower them to reach the limit with small tables.
  std::uint64_t walkBitsPerStreamBit = kWalkBitsPerStreamBit;
  std::uint64_t walkAllowance = kWalkAllowance;
  // Tests lower it to reach it with small strings.
  std::size_t sharedBytesKept = kSharedBytesKept;
  // Decode each string with another decoder instead of the lookup tables:
  // the tests, the fuzz targets and the benchmark name the reference
  // decoder's maker here (the reference library) to judge the table decoder
  // by.  Every other step (the counts, the tree check, shared strings, the
  // walk limit, the sink) stays the same.  Null: the table decoder.
  StringDecoderMaker stringDecoder = nullptr;
};

// Counts of one decoding run.
struct DecodeReport {
  std::uint32_t records = 0;      // records decoded (the null ones left out)
  std::uint32_t nullRecords = 0;  // records with ID or offset 0xFFFFFFFF
  std::uint32_t ignored = 0;      // records left out because their text was empty
  std::uint64_t bitsWalked = 0;   // from each distinct bit offset once
};

// Points in DecodeTalkTable at which the caller may report progress.
class DecodeProgress {
 public:
  // The string list has been counted (records and null records are set).
  virtual void Counted(const DecodeReport& report) = 0;
  // The tree passed its check; the first record is decoded next.
  virtual void TreeAccepted() = 0;

 protected:
  DecodeProgress() = default;
  ~DecodeProgress() = default;
  DecodeProgress(const DecodeProgress&) = default;
  DecodeProgress& operator=(const DecodeProgress&) = default;
};

// The bits DecodeTalkTable may walk from distinct offsets of `lists` under
// `options` (the stream's 32 bits a word): past them it refuses the table.
// The largest count when the limit is off.
std::uint64_t WalkBudgetOf(const TalkTableLists& lists, const DecodeOptions& options);

// The decoder: counts the string list, loads and checks the tree, then
// decodes every record that is not null, in file order, into `sink`.  A
// string ends at the end-of-string leaf or at the end of the stream (a code
// cut off by the end gives nothing); a bit offset at or past the end of the
// stream gives an empty text.  Refusals: those of CheckTree, and kWalkLimit
// (then part of the text may have reached the sink; the caller discards it).
// A failing sink does not stop decoding: the counts stay exact, and the
// caller learns of the failure from the sink.
TlkResult DecodeTalkTable(const TalkTableLists& lists, DecodeSink& sink, const DecodeOptions& options,
                          DecodeReport& report, DecodeProgress* progress = nullptr);

// The same decoding for sinks that collect the strings by record rather
// than lay out a text (none of them leaves out empty texts): the string
// list cut into as many consecutive parts as there are sinks, part k
// (records [k * n / parts, (k + 1) * n / parts) of n) decoded into sinks[k]
// on a thread of its own once the tree has passed its check.  Each sink is
// given exactly the calls DecodeTalkTable gives for its records but one: a
// record of a shared string whose first record lies in an earlier part
// gives TextRepeated with nothing written, the bytes of that first record
// having gone to another sink (the caller takes them from there once all
// parts have ended).  The counts, the refusals and their descriptions are
// DecodeTalkTable's: the walks are the same, the walk limit applies to
// their sum, and a table that passes it in one part or in all of them
// together is decoded once more on this thread, into no sink, to name the
// record at which it passed.
TlkResult DecodeTalkTableInParts(const TalkTableLists& lists, std::span<DecodeSink* const> sinks,
                                 const DecodeOptions& options, DecodeReport& report);

// The records `wanted` marks (by their place in the string list; those past
// its end are not), as DecodeTalkTable gives them but without the others:
// a shared string is decoded for the first wanted record that names it and
// copied for the later ones.  The counts of the string list and the tree
// check are DecodeTalkTable's; only the walks taken count against the walk
// limit, so a table that passed it whole passes it here.
TlkResult DecodeTalkTableRecords(const TalkTableLists& lists, const std::vector<bool>& wanted, DecodeSink& sink,
                                 const DecodeOptions& options, DecodeReport& report);

// The records `wanted` marks, as DecodeTalkTableRecords gives them, in parts
// on threads, one sink each: the wanted records cut into as many runs of
// consecutive records as there are sinks, each with about the same count of
// wanted ones.  As in DecodeTalkTableInParts, a record of a shared string
// whose first wanted record lies in an earlier part gives TextRepeated with
// nothing written.  The counts and the tree check are DecodeTalkTable's;
// each part keeps the walk limit on its own walks (their sum is no more
// than those of one decoding of the whole list), and the first part to pass
// it gives the refusal.
TlkResult DecodeTalkTableRecordsInParts(const TalkTableLists& lists, const std::vector<bool>& wanted,
                                        std::span<DecodeSink* const> sinks, const DecodeOptions& options,
                                        DecodeReport& report);

// A table decoded range by range, for a caller that takes its strings a
// few thousand records at a time and is done with them before the next (an
// export joins and writes each range of a source with the same IDs of its
// translation): memory follows the ranges in hand, not the table.
// Prepare does what DecodeTalkTable does before its first record (the
// counts, the tree check, the shared strings); each RangeDecoder then
// decodes ranges into a sink of its own, and several of them may run on
// threads at the same time over one prepared table.
class TableInRanges {
 public:
  TableInRanges();
  ~TableInRanges();
  TableInRanges(const TableInRanges&) = delete;
  TableInRanges& operator=(const TableInRanges&) = delete;
  // DecodeTalkTable's refusals before its first record.  `lists` (and the
  // file they point into) must outlive the decoding.
  TlkResult Prepare(const TalkTableLists& lists, const DecodeOptions& options);

  struct State;  // the prepared table, the decoder's own

 private:
  friend class RangeDecoder;
  std::unique_ptr<State> state_;
};

class RangeDecoder {
 public:
  // `table` has been prepared; calls sink.TreeReady.
  RangeDecoder(const TableInRanges& table, DecodeSink& sink);
  ~RangeDecoder();
  RangeDecoder(const RangeDecoder&) = delete;
  RangeDecoder& operator=(const RangeDecoder&) = delete;
  // Records [from, to) of the string list into the sink, with the calls
  // DecodeTalkTable gives for them, but that a shared string is decoded for
  // its first record in the range (and copied for the later ones there)
  // whatever ranges met it before: each range stands alone.  So a string
  // shared across ranges is walked once per range, and the walks of all the
  // ranges of a table together are at least those of DecodeTalkTable:
  // refused with kWalkLimit once they pass the limit (the description names
  // no record; a caller that needs DecodeTalkTable's decodes the table
  // whole), so a table DecodeTalkTable refuses is refused here too.
  TlkResult Decode(std::uint32_t from, std::uint32_t to);

  struct Impl;  // the decoder and its scratch, the decoder's own

 private:
  const TableInRanges& table_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace strandel

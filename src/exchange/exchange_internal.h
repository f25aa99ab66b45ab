// What the exchange formats share inside this library: an output buffer in
// front of the sink, UTF-8 of code units and back, places in a file and the
// warnings every writer gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"

namespace strandel::exchange_internal {

// Gathers a writer's bytes and hands them to the sink a quarter megabyte at
// a time; once the sink failed, Put keeps failing.
class Output {
 public:
  explicit Output(ByteSink& sink) : sink_(sink) { buffer_.reserve(kBlock + 4096); }
  void Put(std::string_view bytes) {
    if (bytes.size() >= kBlock) {
      // A block formatted elsewhere goes to the sink as it stands, after
      // what the buffer holds: no copy of it.
      Flush();
      if (ok_) ok_ = sink_.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kBlock) Flush();
  }
  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kBlock) Flush();
  }
  std::string& buffer() { return buffer_; }
  // Flushes when the buffer is full; for writers that append to buffer().
  void Check() {
    if (buffer_.size() >= kBlock) Flush();
  }
  bool Flush() {
    if (ok_ && !buffer_.empty()) {
      ok_ = sink_.Write(reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size());
    }
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 18;
  ByteSink& sink_;
  std::string buffer_;
  bool ok_ = true;
};

// The entries of a file written in blocks (src/exchange/write_in_blocks.cpp).
// `write(begin, end, text, warnings)` appends the bytes of entries [begin,
// end) to `text` and their warnings to `warnings`, touching nothing else
// that is shared.  A long file is cut into blocks of consecutive entries
// formatted on several threads at once, each block into a string and a
// collector of its own; this thread hands the blocks' bytes to `out` and
// their warnings to `warnings` in the entries' order, so that the file and
// the warnings are exactly those of one pass.  Only a few blocks are held at
// a time: memory stays independent of the number of entries.  A short file
// is written on this thread.  A failed sink shows in `out`'s Flush.
using BlockWriter = std::function<void(std::size_t begin, std::size_t end, std::string& text, Warnings& warnings)>;
void WriteInBlocks(std::size_t count, Output& out, Warnings& warnings, const BlockWriter& write);
// The most threads WriteInBlocks formats on (1: all on this thread; 0, the
// default: two, or one on a machine of one core) and the entries of
// a block (0: the default).  The tests compare one thread's bytes with
// those of several, on small blocks that cut a small file into many.
void SetBlockWriting(std::size_t threads, std::size_t entriesPerBlock);

// The same with the thread's number (0 to threads - 1) given to `write`,
// blocks of `perBlock` entries on up to `threads` threads (at least one),
// and `ordered`, when given, shown each block's bytes in order just before
// they go to `out`.
using WorkerBlockWriter = BlockFormat;
void WriteInBlocksOn(std::size_t count, std::size_t perBlock, std::size_t threads, Output& out, Warnings& warnings,
                     const WorkerBlockWriter& write, const std::function<void(std::string& text)>& ordered);
// The threads WriteInBlocks would format `count` entries on.
std::size_t BlockThreads(std::size_t count);

// One format's writer, fed entries a block at a time: the head of the
// file, each block's entries on whichever thread formats it (Entries is
// const and touches nothing shared), each block's bytes in order (Ordered,
// on the writing thread), the tail once every entry is out.
class FormatWriter {
 public:
  virtual ~FormatWriter() = default;
  virtual void Head(std::string& text, Warnings& warnings) = 0;
  virtual void Entries(std::span<const EntryView> entries, std::string& text, Warnings& warnings) const = 0;
  virtual void Ordered(std::string& text) { (void)text; }
  virtual void Tail(std::size_t entries, std::string& text, Warnings& warnings) = 0;
};
// One per format, for the head and flags of `file` (and, for CSV's column
// of previous sources, its entries).
std::unique_ptr<FormatWriter> MakePoWriter(const ExchangeFile& file, bool templateOnly);
std::unique_ptr<FormatWriter> MakeCsvWriter(const ExchangeFile& file, bool utf16);
std::unique_ptr<FormatWriter> MakeJsonWriter(const ExchangeFile& file, bool structured);
std::unique_ptr<FormatWriter> MakeXliffWriter(const ExchangeFile& file, bool version20);
// A whole file through its format's writer.
bool WriteWhole(FormatWriter& writer, const ExchangeFile& file, ByteSink& sink, Warnings& warnings);

// Four UTF-16 code units in a 64-bit word (loaded from memory as they
// stand), for writers that pass over plain text four units at a time:
// whether any is `unit`, whether any is below `bound` (at most 0x8000), and
// whether any is U+0080 or above.
inline std::uint64_t LoadFourUnits(const char16_t* units) {
  std::uint64_t word = 0;
  std::memcpy(&word, units, 8);
  return word;
}
inline bool AnyUnitIs(std::uint64_t units, char16_t unit) {
  constexpr std::uint64_t kOnes = 0x0001000100010001ull, kHighs = 0x8000800080008000ull;
  const std::uint64_t v = units ^ (kOnes * unit);
  return ((v - kOnes) & ~v & kHighs) != 0;
}
inline bool AnyUnitBelow(std::uint64_t units, char16_t bound) {
  constexpr std::uint64_t kOnes = 0x0001000100010001ull, kHighs = 0x8000800080008000ull;
  return ((units - kOnes * bound) & ~units & kHighs) != 0;
}
inline bool AnyUnitPastAscii(std::uint64_t units) { return (units & 0xFF80FF80FF80FF80ull) != 0; }
// Whether none of four code units needs more than itself between the quotes
// of a PO or JSON string: each is ASCII, none a control (U+0000 among them),
// none the quote or the backslash.  A borrow across units can only report a
// unit that needs more when none does, which costs the slow path.
inline bool PlainInQuotes(std::uint64_t units) {
  return !AnyUnitPastAscii(units) && !AnyUnitBelow(units, 0x20) && !AnyUnitIs(units, u'"') && !AnyUnitIs(units, u'\\');
}
// Room to write a string's bytes into before they are appended, for at most
// `bytes` of them: on the stack for the usual string, which is short, from
// the heap for a long one, so that neither is allocated nor cleared for the
// usual string.  (Not a thread's buffer kept from string to string: the
// Windows toolchain's thread-local objects with destructors could be torn
// down in the wrong order at a thread's end.)
class ScratchRoom {
 public:
  explicit ScratchRoom(std::size_t bytes) {
    if (bytes > sizeof(stack_)) {
      heap_ = std::make_unique_for_overwrite<char[]>(bytes);
      data_ = heap_.get();
    }
  }
  ScratchRoom(const ScratchRoom&) = delete;
  ScratchRoom& operator=(const ScratchRoom&) = delete;
  char* data() { return data_; }

 private:
  char stack_[4096];
  std::unique_ptr<char[]> heap_;
  char* data_ = stack_;
};

// Copies the units of `text` from `i` to `at`, a byte each, eight at a time
// while `plain` holds for both of their words (most text is plain ASCII);
// returns the first unit not copied, where a unit of the next eight may need
// more than itself (or fewer than eight are left).
template <typename Plain>
std::size_t CopyPlainRun(std::u16string_view text, std::size_t i, char*& at, Plain plain) {
  while (i + 8 <= text.size() && plain(LoadFourUnits(text.data() + i)) && plain(LoadFourUnits(text.data() + i + 4))) {
    for (std::size_t k = 0; k < 8; ++k) at[k] = static_cast<char>(text[i + k]);
    at += 8;
    i += 8;
  }
  return i;
}

// What a string holds that UTF-8 text of a format may be unable to carry.
struct UnitFlags {
  bool nul = false;             // U+0000
  bool loneSurrogate = false;   // a surrogate without its other half
};

// The UTF-8 of `text`, appended to `out`.  A lone surrogate becomes the
// three bytes its value would have when `keepLone` (the generalised form
// this program reads back), else U+FFFD; U+0000 is written as its byte
// unless `dropNul`, which writes U+FFFD for it.  `flags` says what met.
void AppendUtf8(std::string& out, std::u16string_view text, bool keepLone, bool dropNul, UnitFlags& flags);

// The code point starting at `bytes[at]` of UTF-8 (base's ReadUtf8: the
// three-byte forms of surrogates taken too, as this program writes lone
// ones), stepping `at` past it; false at a malformed sequence (`at`
// unchanged).  `at` < `size`.
bool NextUtf8(const std::uint8_t* bytes, std::size_t size, std::size_t& at, char32_t& point);
// The code units of UTF-8 bytes (the three-byte forms of surrogates taken
// too), appended to `out` at their exact size; a malformed byte becomes
// U+FFFD.
void AppendUtf8Units(std::u16string& out, const std::uint8_t* bytes, std::size_t size);
// Appends a code point as UTF-16 code units (base's PutUtf16).
inline void AppendPoint(std::u16string& out, char32_t point) {
  char16_t units[2];
  out.append(units, static_cast<std::size_t>(PutUtf16(units, point) - units));
}

// A fault at a place: the status a reader answers with.
ExchangeReadStatus Fault(std::size_t line, std::size_t column, std::string reason);

// The warning naming an ID whose string the format cannot carry exactly,
// under the kind "strings <format> cannot carry exactly".  `what` names the
// part ("source", "target", "notes") and `why` what is lost.
void WarnNotCarried(Warnings& warnings, std::string_view format, std::uint32_t id, std::string_view what,
                    std::string_view why);
// The words for the units UTF-8 text loses: "U+0000", "an unpaired
// surrogate" or both; empty when none.
std::string LostUnits(const UnitFlags& flags);

// How many times `needle` occurs in the bytes: a reader's count of its
// entries before it reads them, so that the entries are allocated once
// (a vector that doubles as it grows holds up to twice what it needs, and
// three times while it moves).
std::size_t CountOccurrences(const std::uint8_t* bytes, std::size_t size, std::string_view needle);

// A PO file read in ranges side by side (po.cpp): the cuts that split it
// into about `parts` ranges, each at the start of an entry after a blank
// line (fewer where there is none), and the file read in the ranges that
// `cuts` give.  A cut that cannot be shown to be exact leaves the file to
// one pass, as does a fault anywhere: the entries and the status are those
// of one pass either way.  `keepLines` as for ReadPoKeepingLines; `inRanges`,
// when given, tells which it was.
std::vector<std::size_t> PoRangeCuts(const std::uint8_t* bytes, std::size_t size, std::size_t parts);
ExchangeReadStatus ReadPoInRanges(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts,
                                  ExchangeFile& file, bool keepLines, bool* inRanges);

// The same for a taker (ReadPoInto): the ranges read on up to `threads`
// threads, each range's entries handed over as its piece once it is read;
// when the ranges cannot be shown to be exact or any finds a fault, the
// taker is told Restart and the file is read again in one pass, handed over
// every `perPiece` entries (and its status is the answer).
ExchangeReadStatus ReadPoInPieces(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts,
                                  std::size_t threads, std::size_t perPiece, ExchangeFile& file, EntryTaker& taker,
                                  bool* inRanges);

// ---- Slots of the entries a reader reads ------------------------------------
//
// A file read in ranges side by side puts each range's entries into slots
// of the file's list made beforehand, as many as the range can hold; the
// slots a range leaves empty are closed up once every range is read.

// Where a reader puts its entries: one slot after the other, or null when
// there is no room left, which ends the reading.  The slots here are fresh
// (as ExchangeEntry() is); a reader that sets every field of an entry may
// use slots of its own again.
class EntrySlots {
 public:
  virtual ExchangeEntry* Next() = 0;

 protected:
  EntrySlots() = default;
  ~EntrySlots() = default;
  EntrySlots(const EntrySlots&) = default;
  EntrySlots& operator=(const EntrySlots&) = default;
};

// At the end of a whole file's list, growing.
class FileSlots final : public EntrySlots {
 public:
  explicit FileSlots(ExchangeFile& file) : file_(file) {}
  ExchangeEntry* Next() override { return &file_.entries.emplace_back(); }

 private:
  ExchangeFile& file_;
};

// Slots made beforehand: a range's share of the list.
class SpanSlots final : public EntrySlots {
 public:
  explicit SpanSlots(std::span<ExchangeEntry> slots) : slots_(slots) {}
  ExchangeEntry* Next() override { return used_ < slots_.size() ? &slots_[used_++] : nullptr; }
  std::size_t used() const { return used_; }

 private:
  std::span<ExchangeEntry> slots_;
  std::size_t used_ = 0;
};

// `count` fresh slots in `entries` (emptied first), their memory first
// touched in `parts` side by side: a long file's list is hundreds of
// megabytes, and one thread faulting it in took longer than its reading.
void MakeSlots(LargeVector<ExchangeEntry>& entries, std::size_t count, std::size_t parts);
// The entries of range k, at first[k] to first[k] + used[k], moved down to
// follow those of the range before, and the list cut after the last.
void CloseUpSlots(LargeVector<ExchangeEntry>& entries, std::span<const std::size_t> first,
                  std::span<const std::size_t> used);

// A reader's whole file handed over as one piece (ReadExchangeInto): what
// a format that cannot read in pieces does.
using WholeReader = ExchangeReadStatus (*)(const std::uint8_t*, std::size_t, ExchangeFile&, Warnings&);
ExchangeReadStatus ReadWholeInto(WholeReader read, const std::uint8_t* bytes, std::size_t size, ExchangeFile& file,
                                 EntryTaker& taker, Warnings& warnings);

// Skips a UTF-8 byte-order mark.
inline std::size_t SkipUtf8Bom(const std::uint8_t* bytes, std::size_t size) {
  return size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
}

}  // namespace strandel::exchange_internal

// CSV and TSV: one record per entry under a header record naming the
// columns "id", "source", "target", "context" and "notes".
//
// CSV follows RFC 4180 as spreadsheets read it: UTF-8 with a byte-order mark
// (without it a spreadsheet takes the bytes in the system's code page), CR LF
// between records, a cell in double quotes when it holds a comma, a quote or
// a line break (quotes doubled inside), the line breaks of a string as they
// stand.  TSV is the same with tabs between cells, written in UTF-16LE with
// a byte-order mark: the "Unicode text" spreadsheets read and write.  Other
// tools save tab-separated text as UTF-8, with a mark or without: a TSV
// file that does not start with the UTF-16LE mark is read as UTF-8, under
// the rules of CSV.
//
// The cells hold the strings' code units exactly: U+0000 and C0 controls as
// they are, and in TSV unpaired surrogates too.  UTF-8 has no unpaired
// surrogate: CSV writes one in the three bytes its value would have, which
// this program reads back and other readers may refuse (named in a warning).
//
// "context" holds the entry's state, as words: "fuzzy", "obsolete", and
// "translated" for an empty translation (a non-empty target is a
// translation by itself).  An entry whose translation was made from another
// source text (a fuzzy one after an update) has it in a sixth column,
// "previous", which is written only when some entry has one (so a plain
// export keeps its five columns); an empty cell there records none.  A cell
// that starts with "=", "+", "-" or "@" is
// one a spreadsheet runs as a formula: it is named in a warning and written
// as it is, since rewriting it would change the string.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

#include "exchange/csv_ranges.h"
#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

namespace strandel {

using exchange_internal::EntrySlots;
using exchange_internal::Fault;
using exchange_internal::FileSlots;
using exchange_internal::Output;
using exchange_internal::SkipUtf8Bom;
using exchange_internal::SpanSlots;
using exchange_internal::UnitFlags;

namespace {

constexpr std::size_t kSpreadsheetRows = 1048576;

enum class Column { kId, kSource, kTarget, kContext, kNotes, kPrevious, kOther };
constexpr std::size_t kColumns = 6;
constexpr std::u16string_view kHeaderNames[kColumns] = {u"id", u"source", u"target", u"context", u"notes", u"previous"};

bool NeedsQuotes(std::u16string_view cell, char16_t separator) {
  std::size_t i = 0;
  // Four units at a time while none of them is one that needs quotes.
  for (; i + 4 <= cell.size(); i += 4) {
    const std::uint64_t units = exchange_internal::LoadFourUnits(cell.data() + i);
    if (exchange_internal::AnyUnitIs(units, separator) || exchange_internal::AnyUnitIs(units, u'"') ||
        exchange_internal::AnyUnitIs(units, u'\n') || exchange_internal::AnyUnitIs(units, u'\r')) {
      break;
    }
  }
  for (; i < cell.size(); ++i) {
    const char16_t unit = cell[i];
    if (unit == separator || unit == u'"' || unit == u'\n' || unit == u'\r') return true;
  }
  return false;
}

bool LooksLikeFormula(std::u16string_view cell) {
  return !cell.empty() && (cell[0] == u'=' || cell[0] == u'+' || cell[0] == u'-' || cell[0] == u'@');
}

// The rows of both: cells as code units, put out as UTF-8 or UTF-16LE onto
// `text`, the warnings about them into `warnings`.
class RowWriter {
 public:
  RowWriter(std::string& text, bool utf16, bool previous, Warnings& warnings)
      : text_(text), utf16_(utf16), previous_(previous), separator_(utf16 ? u'\t' : u','), warnings_(warnings) {}

  void Header() {
    for (std::size_t i = 0; i < (previous_ ? 6 : 5); ++i) {
      if (i != 0) Unit(separator_);
      Units(kHeaderNames[i]);
    }
    Units(u"\r\n");
  }

  void Row(const EntryView& entry) {
    id_ = entry.id;
    const std::string id = FormatExchangeId(entry.id);
    for (const char c : id) Unit(static_cast<char16_t>(c));
    Unit(separator_);
    Cell(entry.source, "source");
    Unit(separator_);
    if (entry.translated) Cell(entry.target, "target");
    Unit(separator_);
    context_.clear();
    if (entry.translated && entry.target.empty()) context_ += u"translated";
    if (entry.translated && entry.fuzzy) context_ += context_.empty() ? u"fuzzy" : u" fuzzy";
    if (entry.obsolete) context_ += context_.empty() ? u"obsolete" : u" obsolete";
    Cell(context_, "context");
    Unit(separator_);
    notes_.clear();
    {
      // Notes are UTF-8 already; as units they go through the same quoting.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.notes.data());
      std::size_t at = 0;
      while (at < entry.notes.size()) {
        char32_t point = 0xFFFD;
        if (!exchange_internal::NextUtf8(bytes, entry.notes.size(), at, point)) ++at;
        exchange_internal::AppendPoint(notes_, point);
      }
    }
    Cell(notes_, "notes");
    if (previous_) {
      Unit(separator_);
      if (entry.translated && entry.hasPreviousSource) Cell(entry.previousSource, "previous");
    }
    Units(u"\r\n");
  }

 private:
  // One unit of the grammar (a separator, a quote, the ID's digits): ASCII.
  void Unit(char16_t unit) {
    if (utf16_) {
      const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
      text_.append(bytes, 2);
    } else if (unit < 0x80 && unit != 0) {
      text_.push_back(static_cast<char>(unit));
    } else {
      Units(std::u16string_view(&unit, 1));
    }
  }
  void Units(std::u16string_view units) {
    std::string& buffer = text_;
    if (utf16_) {
      const std::size_t start = buffer.size();
      buffer.resize(start + 2 * units.size());
      char* at = buffer.data() + start;
      if constexpr (std::endian::native == std::endian::little) {
        if (!units.empty()) std::memcpy(at, units.data(), 2 * units.size());  // UTF-16LE as it stands
        return;
      }
      for (const char16_t unit : units) {
        *at++ = static_cast<char>(unit & 0xFF);
        *at++ = static_cast<char>(unit >> 8);
      }
      return;
    }
    exchange_internal::AppendUtf8(buffer, units, true, false, flags_);
  }
  void Cell(std::u16string_view cell, std::string_view what) {
    if (LooksLikeFormula(cell)) {
      warnings_.Add("cells a spreadsheet would run as a formula",
                    "ID " + FormatExchangeId(id_) + ": the " + std::string(what) + " cell starts with \"" +
                        static_cast<char>(cell[0]) + "\"; a spreadsheet runs it as a formula (written as it is)");
    }
    flags_ = UnitFlags();
    if (!NeedsQuotes(cell, separator_)) {
      Units(cell);
    } else {
      Unit(u'"');
      std::size_t start = 0;
      for (std::size_t i = 0; i < cell.size(); ++i) {
        while (i + 4 <= cell.size() && !exchange_internal::AnyUnitIs(exchange_internal::LoadFourUnits(cell.data() + i), u'"')) {
          i += 4;
        }
        if (i == cell.size()) break;
        if (cell[i] == u'"') {
          Units(cell.substr(start, i + 1 - start));
          start = i;  // the quote again, doubled
        }
      }
      Units(cell.substr(start));
      Unit(u'"');
    }
    if (flags_.loneSurrogate) {
      exchange_internal::WarnNotCarried(warnings_, "CSV", id_, what,
                                        "UTF-8 has no unpaired surrogate; written in its three-byte form, which "
                                        "this program reads back and other readers may refuse");
    }
  }

  std::string& text_;
  bool utf16_;
  bool previous_;
  char16_t separator_;
  Warnings& warnings_;
  std::uint32_t id_ = 0;
  UnitFlags flags_;
  std::u16string context_, notes_;
};

class TableWriter final : public exchange_internal::FormatWriter {
 public:
  TableWriter(const ExchangeFile& file, bool utf16) : utf16_(utf16) {
    for (const ExchangeEntry& entry : file.entries) previous_ = previous_ || (entry.translated && entry.hasPreviousSource);
  }
  void Head(std::string& text, Warnings& warnings) override {
    text.append(utf16_ ? "\xFF\xFE" : "\xEF\xBB\xBF");
    RowWriter(text, utf16_, previous_, warnings).Header();
  }
  void Entries(std::span<const EntryView> entries, std::string& text, Warnings& warnings) const override {
    RowWriter rows(text, utf16_, previous_, warnings);
    for (const EntryView& entry : entries) rows.Row(entry);
  }
  void Tail(std::size_t entries, std::string&, Warnings& warnings) override {
    if (entries >= kSpreadsheetRows) {
      warnings.Add("tables longer than a spreadsheet",
                   std::to_string(entries + 1) + " rows: a spreadsheet shows the first " +
                       std::to_string(kSpreadsheetRows) + "; --split ROWS writes the table in parts");
    }
  }

 private:
  bool utf16_;
  bool previous_ = false;
};

bool WriteTable(const ExchangeFile& file, ByteSink& sink, bool utf16, Warnings& warnings) {
  TableWriter writer(file, utf16);
  return exchange_internal::WriteWhole(writer, file, sink, warnings);
}

// ---- Reading --------------------------------------------------------------
//
// One reader for both, over the file's text as it stands: its UTF-8 bytes
// (CSV, and TSV without the UTF-16LE mark) or its UTF-16LE code units (TSV).
// Every unit the grammar looks at (the separator, quotes, CR, LF) is ASCII,
// and in UTF-8 no byte of a longer sequence is, so the text is walked as it
// stands and each cell is decoded in the same walk: eight bytes (four units)
// at a time while none of them is one the grammar looks at, into a buffer
// kept from cell to cell, from which the entry's strings are made at their
// exact size.  The UTF-8 is checked in that walk too; since a file is refused
// at its first malformed byte before any other fault, wherever the other
// stands, a file the walk refuses is checked whole before the refusal is
// answered.
//
// A long file is read in ranges side by side.  A record starts just after a
// line feed outside quotes, and whether a line feed is inside quotes is told
// by the number of quotes before it: in a well-formed file a quote only
// opens a cell, closes it or stands doubled inside it, so the count is odd
// exactly inside quoted cells.  One pass counts the quotes and line feeds of
// each share of the file side by side, and each range starts at the first
// line feed of its share with an even count before it.  That choice is only
// a guess in a file that is not well formed, so it is checked after the
// fact: each range starts just after a line feed and is read as a text that
// ends where the next range starts.  The first starts where one pass starts
// after the header; a range that starts where one pass starts a record and
// is read to its end without a fault has read the records one pass reads
// there, the last ending with the line feed its text ends with, so the next
// range starts where one pass starts a record too.  So when no range finds a
// fault, the entries are those of one pass; when any finds one, the file is
// read again in one pass, whose entries and first fault (line and column)
// are then those of one pass by construction.

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Below this (after the header) a file is read in one pass: threads cost
// more than they save.  A range is about a megabyte, so that a reader
// handing its entries over range by range holds few of them at a time.
constexpr std::size_t kRangesFrom = std::size_t{1} << 20;
constexpr std::size_t kBytesPerRange = std::size_t{1} << 20;
constexpr std::size_t kMostThreads = 4;
// The fewest bytes a record end of a file read whole in ranges has on
// average (see ReadTableText): the slots made for its entries are at most
// sizeof(ExchangeEntry) / kBytesPerRecordEnd times the file's size.
constexpr std::size_t kBytesPerRecordEnd = 16;
// The entries of a piece when a file read in one pass is handed over.
constexpr std::size_t kEntriesPerPiece = 4096;

constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;
constexpr std::uint64_t kByteLows = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kByteHighs = 0x8080808080808080ull;
constexpr std::uint64_t kUnitOnes = 0x0001000100010001ull;
constexpr std::uint64_t kUnitLows = 0x7FFF7FFF7FFF7FFFull;

// The high bit of each byte of `word` that is `byte`, and no other bit: no
// borrow crosses from one byte to the next, so the bits can be counted.
inline std::uint64_t BytesAre(std::uint64_t word, std::uint8_t byte) {
  const std::uint64_t v = word ^ (kByteOnes * byte);
  return ~(((v & kByteLows) + kByteLows) | v | kByteLows);
}
// The same for the four 16-bit units of `word`.
inline std::uint64_t UnitsAre(std::uint64_t word, char16_t unit) {
  const std::uint64_t v = word ^ (kUnitOnes * unit);
  return ~(((v & kUnitLows) + kUnitLows) | v | kUnitLows);
}
// How many bytes of a word loaded from memory come before the first whose
// high bit `marks` has (marks != 0).
inline std::size_t BytesBefore(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}
inline std::uint64_t LoadWord(const std::uint8_t* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  return word;
}
// The number of high bits `marks` has, one at most in each byte.
inline std::size_t CountMarks(std::uint64_t marks) {
  return static_cast<std::size_t>(((marks >> 7) * kByteOnes) >> 56);
}

// The code units of a cell as it is read, in a buffer kept from cell to cell.
class CellUnits {
 public:
  std::u16string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  void Clear() { size_ = 0; }
  // Where `count` more units go; Added says how many were written there.
  char16_t* Room(std::size_t count) {
    if (capacity_ - size_ < count) Grow(count);
    return data_.get() + size_;
  }
  void Added(std::size_t count) { size_ += count; }
  void Add(char16_t unit) {
    *Room(1) = unit;
    ++size_;
  }

 private:
  void Grow(std::size_t count) {
    const std::size_t capacity = std::max({2 * capacity_, size_ + count, std::size_t{64}});
    auto data = std::make_unique_for_overwrite<char16_t[]>(capacity);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_ * sizeof(char16_t));
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char16_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The line a reader is on: its number (from 1) and where it starts.
struct Lines {
  std::size_t line = 1;
  std::size_t lineStart = 0;
};

enum class CellRead {
  kDone,
  kQuote,      // a quote inside a cell that does not start with one
  kUnclosed,   // the end of the text inside quotes
  kMalformed,  // malformed UTF-8
};

// The marks after each byte of `marks` (bit 7 of each byte) that an odd
// number of marks in it and the bytes before it in memory order has.
inline std::uint64_t OddAfter(std::uint64_t marks, unsigned step) {
  if constexpr (std::endian::native == std::endian::little) {
    for (unsigned shift = step; shift < 64; shift *= 2) marks ^= marks << shift;
  } else {
    for (unsigned shift = step; shift < 64; shift *= 2) marks ^= marks >> shift;
  }
  return marks;
}

// What a pass over a share of the text finds for the cuts and for the
// room of its entries: whether it holds an odd number of quotes, its line
// feeds after an even and after an odd number of its quotes (those after
// the parity the share starts with end records), and the first of each.
struct ShareMarks {
  bool oddQuotes = false;
  std::size_t lineFeeds[2] = {0, 0};
  std::size_t firstLineFeed[2] = {kNone, kNone};
  // One unit of the text at `at`.
  void Step(char16_t unit, std::size_t at, std::size_t& parity) {
    if (unit == u'"') parity ^= 1;
    if (unit == u'\n') {
      if (firstLineFeed[parity] == kNone) firstLineFeed[parity] = at;
      ++lineFeeds[parity];
    }
  }
  // Eight bytes from `at` (a byte or a unit each `step` / 8 of them) whose
  // quotes and line feeds `quotes` and `feeds` mark (bit 7 of each byte, or
  // bit 15 of each unit shifted down to bit 7 of its low byte).
  void Word(std::uint64_t quotes, std::uint64_t feeds, unsigned step, std::size_t at, std::size_t& parity) {
    // The line feeds after an odd number of quotes since the share's start.
    std::uint64_t odd = quotes == 0 ? 0 : OddAfter(quotes, step);
    if (parity != 0) odd = ~odd;
    const std::uint64_t after[2] = {feeds & ~odd, feeds & odd};
    for (std::size_t p = 0; p < 2; ++p) {
      if (after[p] == 0) continue;
      if (firstLineFeed[p] == kNone) firstLineFeed[p] = at + BytesBefore(after[p]) / (step / 8);
      lineFeeds[p] += CountMarks(after[p]);
    }
    parity ^= CountMarks(quotes) & 1;
  }
};

// CSV (and TSV without the UTF-16LE mark): UTF-8 bytes, checked as they are
// decoded (lone surrogates in their three-byte form taken, as this program
// writes them).
class Utf8Text {
 public:
  static constexpr std::size_t kUnitBytes = 1;
  Utf8Text(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::size_t size() const { return size_; }
  char16_t operator[](std::size_t i) const { return bytes_[i]; }
  // The same text ending at `size`.
  Utf8Text Prefix(std::size_t size) const { return Utf8Text(bytes_, size); }
  // The column (from 1) of `at` on a line that starts at `lineStart`, in characters.
  std::size_t Column(std::size_t lineStart, std::size_t at) const {
    std::size_t column = 1;
    for (std::size_t i = lineStart; i < at; ++i) column += (bytes_[i] & 0xC0) != 0x80 ? 1 : 0;
    return column;
  }

  // A cell outside quotes from `at`: its units appended to `cell`, `at` on
  // the separator, CR or LF that ends it (or at the end of the text); at a
  // quote or a malformed byte, `at` on it.
  CellRead Plain(std::size_t& at, char16_t separator, CellUnits& cell) const {
    const auto ends = static_cast<std::uint8_t>(separator);
    std::size_t i = at;
    for (;;) {
      while (i + 8 <= size_) {
        const std::uint64_t word = LoadWord(bytes_ + i);
        const std::uint64_t marks = (word & kByteHighs) | BytesAre(word, ends) | BytesAre(word, '"') |
                                    BytesAre(word, '\r') | BytesAre(word, '\n');
        if (marks != 0) {
          const std::size_t plain = BytesBefore(marks);
          Widen(i, plain, cell);
          i += plain;
          break;
        }
        Widen(i, 8, cell);
        i += 8;
      }
      if (i >= size_) break;
      const std::uint8_t byte = bytes_[i];
      if (byte < 0x80) {
        if (byte == ends || byte == '\r' || byte == '\n') break;
        if (byte == '"') {
          at = i;
          return CellRead::kQuote;
        }
        cell.Add(byte);
        ++i;
        continue;
      }
      if (!Sequence(i, cell)) {
        at = i;
        return CellRead::kMalformed;
      }
    }
    at = i;
    return CellRead::kDone;
  }

  // The inside of a quoted cell from `at`, past its opening quote: its units
  // appended to `cell` (a doubled quote as one), `at` past the closing quote;
  // line feeds counted in `lines`.  At the end of the text, or at a
  // malformed byte with `at` on it, the cell is refused.
  CellRead Quoted(std::size_t& at, CellUnits& cell, Lines& lines) const {
    std::size_t i = at;
    for (;;) {
      while (i + 8 <= size_) {
        const std::uint64_t word = LoadWord(bytes_ + i);
        const std::uint64_t marks = (word & kByteHighs) | BytesAre(word, '"') | BytesAre(word, '\n');
        if (marks != 0) {
          const std::size_t plain = BytesBefore(marks);
          Widen(i, plain, cell);
          i += plain;
          break;
        }
        Widen(i, 8, cell);
        i += 8;
      }
      if (i >= size_) {
        at = i;
        return CellRead::kUnclosed;
      }
      const std::uint8_t byte = bytes_[i];
      if (byte == '"') {
        if (i + 1 < size_ && bytes_[i + 1] == '"') {
          cell.Add(u'"');
          i += 2;
          continue;
        }
        at = i + 1;
        return CellRead::kDone;
      }
      if (byte < 0x80) {
        cell.Add(byte);
        ++i;
        if (byte == '\n') {
          ++lines.line;
          lines.lineStart = i;
        }
        continue;
      }
      if (!Sequence(i, cell)) {
        at = i;
        return CellRead::kMalformed;
      }
    }
  }

  // The marks of [from, to), for the cuts.
  ShareMarks Marks(std::size_t from, std::size_t to) const {
    ShareMarks marks;
    std::size_t i = from, parity = 0;
    for (; i + 8 <= to; i += 8) {
      const std::uint64_t word = LoadWord(bytes_ + i);
      const std::uint64_t quotes = BytesAre(word, '"'), feeds = BytesAre(word, '\n');
      if ((quotes | feeds) != 0) marks.Word(quotes, feeds, 8, i, parity);
    }
    for (; i < to; ++i) marks.Step(bytes_[i], i, parity);
    marks.oddQuotes = parity != 0;
    return marks;
  }

 private:
  void Widen(std::size_t from, std::size_t count, CellUnits& cell) const {
    if (count == 0) return;
    char16_t* to = cell.Room(8);
    for (std::size_t k = 0; k < count; ++k) to[k] = bytes_[from + k];
    cell.Added(count);
  }
  bool Sequence(std::size_t& i, CellUnits& cell) const {
    const Utf8Sequence sequence = ReadUtf8(bytes_ + i, size_ - i);
    if (sequence.fault != Utf8Fault::kNone) return false;
    char16_t* to = cell.Room(2);
    cell.Added(static_cast<std::size_t>(PutUtf16(to, sequence.point) - to));
    i += sequence.length;
    return true;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
};

// TSV: the UTF-16LE code units after the byte-order mark, read from the
// bytes; any unit is taken.
class Utf16LeText {
 public:
  static constexpr std::size_t kUnitBytes = 2;
  Utf16LeText(const std::uint8_t* bytes, std::size_t units) : bytes_(bytes), size_(units) {}
  std::size_t size() const { return size_; }
  char16_t operator[](std::size_t i) const {
    return static_cast<char16_t>(bytes_[2 * i] | bytes_[2 * i + 1] << 8);
  }
  Utf16LeText Prefix(std::size_t units) const { return Utf16LeText(bytes_, units); }
  std::size_t Column(std::size_t lineStart, std::size_t at) const {
    std::size_t column = 1;
    for (std::size_t i = lineStart; i < at; ++i) {
      column += IsLowSurrogate((*this)[i]) && i > lineStart && IsHighSurrogate((*this)[i - 1]) ? 0 : 1;
    }
    return column;
  }

  CellRead Plain(std::size_t& at, char16_t separator, CellUnits& cell) const {
    std::size_t i = at;
    for (;;) {
      if constexpr (std::endian::native == std::endian::little) {
        while (i + 4 <= size_) {
          const std::uint64_t word = LoadWord(bytes_ + 2 * i);
          const std::uint64_t marks =
              UnitsAre(word, separator) | UnitsAre(word, u'"') | UnitsAre(word, u'\r') | UnitsAre(word, u'\n');
          if (marks != 0) {
            const std::size_t plain = BytesBefore(marks) / 2;
            Copy(i, plain, cell);
            i += plain;
            break;
          }
          Copy(i, 4, cell);
          i += 4;
        }
      }
      if (i >= size_) break;
      const char16_t unit = (*this)[i];
      if (unit == separator || unit == u'\r' || unit == u'\n') break;
      if (unit == u'"') {
        at = i;
        return CellRead::kQuote;
      }
      cell.Add(unit);
      ++i;
    }
    at = i;
    return CellRead::kDone;
  }

  CellRead Quoted(std::size_t& at, CellUnits& cell, Lines& lines) const {
    std::size_t i = at;
    for (;;) {
      if constexpr (std::endian::native == std::endian::little) {
        while (i + 4 <= size_) {
          const std::uint64_t word = LoadWord(bytes_ + 2 * i);
          const std::uint64_t marks = UnitsAre(word, u'"') | UnitsAre(word, u'\n');
          if (marks != 0) {
            const std::size_t plain = BytesBefore(marks) / 2;
            Copy(i, plain, cell);
            i += plain;
            break;
          }
          Copy(i, 4, cell);
          i += 4;
        }
      }
      if (i >= size_) {
        at = i;
        return CellRead::kUnclosed;
      }
      const char16_t unit = (*this)[i];
      if (unit == u'"') {
        if (i + 1 < size_ && (*this)[i + 1] == u'"') {
          cell.Add(u'"');
          i += 2;
          continue;
        }
        at = i + 1;
        return CellRead::kDone;
      }
      cell.Add(unit);
      ++i;
      if (unit == u'\n') {
        ++lines.line;
        lines.lineStart = i;
      }
    }
  }

  ShareMarks Marks(std::size_t from, std::size_t to) const {
    ShareMarks marks;
    std::size_t i = from, parity = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four units at a time, each unit's mark moved to the low byte.
      for (; i + 4 <= to; i += 4) {
        const std::uint64_t word = LoadWord(bytes_ + 2 * i);
        const std::uint64_t quotes = UnitsAre(word, u'"') >> 8, feeds = UnitsAre(word, u'\n') >> 8;
        if ((quotes | feeds) != 0) marks.Word(quotes, feeds, 16, i, parity);
      }
    }
    for (; i < to; ++i) marks.Step((*this)[i], i, parity);
    marks.oddQuotes = parity != 0;
    return marks;
  }

 private:
  void Copy(std::size_t from, std::size_t count, CellUnits& cell) const {
    if (count == 0) return;
    // UTF-16LE as it stands on a little-endian machine.
    std::memcpy(cell.Room(4), bytes_ + 2 * from, 2 * count);
    cell.Added(count);
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
};

// The columns of a file, from its header: which column each cell is in,
// and the cell of each column (kNone when the header has no such column).
struct Columns {
  std::vector<Column> header;
  std::size_t index[kColumns] = {kNone, kNone, kNone, kNone, kNone, kNone};
};

// The buffers a reader decodes a record's cells into: one a column, and one
// for the cells of other columns, which are read and checked but not kept.
struct RecordCells {
  CellUnits column[kColumns];
  CellUnits other;
};

// Into slots of a vector kept from range to range, grown as needed.
class GrowingOut final : public EntrySlots {
 public:
  explicit GrowingOut(std::vector<ExchangeEntry>& slots) : slots_(slots) {}
  ExchangeEntry* Next() override {
    if (used_ == slots_.size()) slots_.emplace_back();
    return &slots_[used_++];
  }
  std::size_t used() const { return used_; }

 private:
  std::vector<ExchangeEntry>& slots_;
  std::size_t used_ = 0;
};

// To a taker, a piece of kEntriesPerPiece entries at a time (the last once
// the reading ends, through Finish), in slots that grow with the first
// piece (a short file needs few) and are used again for the next.
class PiecesOut final : public EntrySlots {
 public:
  explicit PiecesOut(EntryTaker& taker) : taker_(taker) {}
  ExchangeEntry* Next() override {
    if (used_ == kEntriesPerPiece) {
      taker_.Take(piece_++, std::span<ExchangeEntry>(slots_.data(), used_));
      used_ = 0;
    }
    if (used_ == slots_.size()) slots_.emplace_back();
    return &slots_[used_++];
  }
  void Finish() {
    if (used_ != 0) taker_.Take(piece_++, std::span<ExchangeEntry>(slots_.data(), used_));
    used_ = 0;
  }

 private:
  EntryTaker& taker_;
  std::vector<ExchangeEntry> slots_;
  std::size_t used_ = 0;
  std::size_t piece_ = 0;
};

// An ID cell as a number: ASCII, then as ParseExchangeId reads it (which
// takes no more than eleven characters).
bool IdOfCell(std::u16string_view cell, std::uint32_t& id) {
  if (cell.size() > 11) return false;
  char narrow[11];
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] > 0x7F) return false;
    narrow[i] = static_cast<char>(cell[i]);
  }
  return ParseExchangeId(std::string_view(narrow, cell.size()), id);
}

template <class Text>
class TableReader {
 public:
  // Reading `text` from `at`, the start of a record, the cells decoded
  // into `cells`.
  TableReader(const Text& text, char16_t separator, std::size_t at, RecordCells& cells)
      : text_(text), separator_(separator), at_(at), cells_(cells) {
    lines_.lineStart = at;
  }

  std::size_t at() const { return at_; }
  const ExchangeReadStatus& status() const { return status_; }

  // The first record: the columns by their names, in any order.
  bool ReadHeader(Columns& columns) {
    // Each name kept as it stands once the next cell starts, the buffer used
    // again for that one: a header of many cells costs a string each.
    std::vector<std::u16string> names;
    std::vector<Place> places;
    std::size_t count = 0;
    bool firstEmpty = false;
    CellUnits& name = cells_.other;
    const auto select = [&](std::size_t i, const Place& place) -> CellUnits& {
      if (i != 0) names.emplace_back(name.view());
      places.push_back(place);
      return name;
    };
    if (!ReadRecord(select, count, firstEmpty)) return false;
    names.emplace_back(name.view());
    if (count == 1 && firstEmpty && at_ >= text_.size()) return Refuse(Fault(1, 1, "no header record"));
    for (std::size_t i = 0; i < count; ++i) {
      Column column = Column::kOther;
      for (std::size_t k = 0; k < kColumns; ++k) {
        if (names[i] == kHeaderNames[k]) column = static_cast<Column>(k);
      }
      if (column != Column::kOther) {
        if (columns.index[static_cast<std::size_t>(column)] != kNone) {
          return FailAt(places[i], "the header names a column twice");
        }
        columns.index[static_cast<std::size_t>(column)] = i;
      }
      columns.header.push_back(column);
    }
    if (columns.index[0] == kNone) return Refuse(Fault(1, 1, "the header record has no \"id\" column"));
    return true;
  }

  // The records from here to the end of the text, each entry filled in a
  // slot of `out`.  False at a fault, or when `out` has no room left.
  bool ReadEntries(const Columns& columns, EntrySlots& out) {
    const std::size_t headerCells = columns.header.size();
    const std::size_t idCell = columns.index[0];
    while (at_ < text_.size()) {
      // A column the record has no cell for is empty.
      for (CellUnits& cell : cells_.column) cell.Clear();
      Place idPlace, excessPlace, lastPlace;
      const auto select = [&](std::size_t i, const Place& place) -> CellUnits& {
        lastPlace = place;
        if (i == idCell) idPlace = place;
        if (i < headerCells) {
          const Column column = columns.header[i];
          if (column != Column::kOther) return cells_.column[static_cast<std::size_t>(column)];
        } else if (i == headerCells) {
          excessPlace = place;
        }
        return cells_.other;
      };
      std::size_t count = 0;
      bool firstEmpty = false;
      if (!ReadRecord(select, count, firstEmpty)) return false;
      if (count == 1 && firstEmpty) continue;  // an empty line
      if (count > headerCells) return FailAt(excessPlace, "more cells than the header names");
      std::uint32_t id = 0;
      if (idCell >= count || !IdOfCell(Units(Column::kId), id)) {
        return FailAt(idCell < count ? idPlace : lastPlace, "the id cell is not an ID (a decimal number)");
      }
      ExchangeEntry* entry = out.Next();
      if (entry == nullptr) return Refuse(Fault(0, 0, "more records than room for them"));
      Fill(*entry, id);
    }
    return true;
  }

 private:
  // Where a cell starts.  Its column is counted only for a fault: counted for
  // every cell, from the start of its line, a record of many cells would cost
  // the square of its length.
  struct Place {
    std::size_t line = 0;
    std::size_t lineStart = 0;
    std::size_t at = 0;
  };

  std::u16string_view Units(Column column) const { return cells_.column[static_cast<std::size_t>(column)].view(); }

  bool Refuse(ExchangeReadStatus status) {
    status_ = std::move(status);
    return false;
  }
  bool FailAt(const Place& place, std::string reason) {
    return Refuse(Fault(place.line, text_.Column(place.lineStart, place.at), std::move(reason)));
  }
  bool Fail(std::size_t at, std::string reason) {
    return Refuse(Fault(lines_.line, text_.Column(lines_.lineStart, at), std::move(reason)));
  }

  // One record from at_: cell i decoded into select(i, its place), the
  // number of cells in `count` and whether the first is empty in
  // `firstEmpty`; at_ ends past its line break (or at the end of the text).
  template <class Select>
  bool ReadRecord(const Select& select, std::size_t& count, bool& firstEmpty) {
    const std::size_t size = text_.size();
    for (std::size_t i = 0;; ++i) {
      const Place place{lines_.line, lines_.lineStart, at_};
      CellUnits& cell = select(i, place);
      cell.Clear();
      if (at_ < size && text_[at_] == u'"') {
        ++at_;
        const CellRead read = text_.Quoted(at_, cell, lines_);
        // The place of the opening quote, on its own line.
        if (read == CellRead::kUnclosed) return FailAt(place, "a quoted cell without its closing quote");
        if (read == CellRead::kMalformed) return Fail(at_, "malformed UTF-8");
        if (at_ < size && text_[at_] != separator_ && text_[at_] != u'\r' && text_[at_] != u'\n') {
          return Fail(at_, "text after the closing quote of a cell");
        }
      } else {
        const CellRead read = text_.Plain(at_, separator_, cell);
        if (read == CellRead::kQuote) return Fail(at_, "a quote inside a cell that does not start with one");
        if (read == CellRead::kMalformed) return Fail(at_, "malformed UTF-8");
      }
      if (i == 0) firstEmpty = cell.size() == 0;
      count = i + 1;
      if (at_ >= size) return true;
      const char16_t unit = text_[at_];
      if (unit == separator_) {
        ++at_;
        continue;
      }
      if (unit == u'\r') {
        if (at_ + 1 >= size || text_[at_ + 1] != u'\n') {
          return Fail(at_, "a carriage return outside quotes without a line feed after it");
        }
        ++at_;
      }
      ++at_;  // the line feed
      ++lines_.line;
      lines_.lineStart = at_;
      return true;
    }
  }

  // Every field of `entry` from the record's cells.
  void Fill(ExchangeEntry& entry, std::uint32_t id) const {
    entry.id = id;
    entry.source.assign(Units(Column::kSource));
    entry.hasSource = true;
    entry.target.assign(Units(Column::kTarget));
    entry.translated = !entry.target.empty();
    entry.fuzzy = false;
    entry.obsolete = false;
    const std::u16string_view context = Units(Column::kContext);
    std::size_t start = 0;
    while (start < context.size()) {
      std::size_t end = context.find(u' ', start);
      if (end == std::u16string_view::npos) end = context.size();
      const std::u16string_view word = context.substr(start, end - start);
      if (word == u"translated") entry.translated = true;
      if (word == u"fuzzy") entry.fuzzy = true;
      if (word == u"obsolete") entry.obsolete = true;
      start = end + 1;
    }
    entry.fuzzy = entry.fuzzy && entry.translated;
    entry.notes.clear();
    if (const std::u16string_view notes = Units(Column::kNotes); !notes.empty()) {
      UnitFlags flags;
      exchange_internal::AppendUtf8(entry.notes, notes, true, false, flags);
    }
    const std::u16string_view previous = Units(Column::kPrevious);
    entry.hasPreviousSource = entry.translated && !previous.empty();
    if (entry.hasPreviousSource) {
      entry.previousSource.assign(previous);
    } else {
      entry.previousSource.clear();
    }
    entry.comments.clear();
    entry.flags.clear();
    entry.poLines = {};
    entry.targetInPoLines = false;
  }

  const Text& text_;
  char16_t separator_;
  std::size_t at_;
  Lines lines_;
  RecordCells& cells_;
  ExchangeReadStatus status_;
};

// The ranges of a text read side by side: where each starts (the first
// where the entries start, after the header; each ends where the next
// starts, the last at the end) and the line feeds in each that end a
// record when the text is well formed (those after an even number of
// quotes): every record of a range but the last ends with one of them, so
// that is the room its entries need.  Where the guess is wrong the file is
// not well formed, and a range that finds no room for an entry fails as it
// does at a fault.
struct Ranges {
  std::vector<std::size_t> starts;
  std::vector<std::size_t> recordEnds;
};

// The ranges of about `parts` shares of [from, end): a range at the first
// line feed of each share (after the first) with an even number of quotes
// before it since `from`; the shares counted on up to `threads` threads.
template <class Text>
Ranges PlanRanges(const Text& text, std::size_t from, std::size_t parts, std::size_t threads) {
  const std::size_t size = text.size();
  parts = std::max<std::size_t>(1, std::min(parts, size - from));
  std::vector<ShareMarks> marks(parts);
  const auto share = [&](std::size_t k) { return from + (size - from) / parts * k; };
  const auto count = [&](std::size_t worker) {
    for (std::size_t k = worker; k < parts; k += threads) {
      marks[k] = text.Marks(share(k), k + 1 == parts ? size : share(k + 1));
    }
  };
  threads = std::max<std::size_t>(1, std::min(threads, parts));
  if (threads > 1) {
    RunInParts(threads, count);
  } else {
    count(0);
  }
  Ranges ranges;
  ranges.starts.push_back(from);
  std::vector<std::size_t> endsBefore{0};  // the record ends between `from` and each start
  std::size_t parity = 0, ends = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    // The first line feed after an even number of quotes since `from` ends
    // the first record of the share: the one record end before the cut.
    const std::size_t lineFeed = marks[k].firstLineFeed[parity];
    if (k != 0 && lineFeed != kNone && lineFeed + 1 < size) {
      ranges.starts.push_back(lineFeed + 1);
      endsBefore.push_back(ends + 1);
    }
    ends += marks[k].lineFeeds[parity];
    parity ^= marks[k].oddQuotes ? 1 : 0;
  }
  endsBefore.push_back(ends);
  for (std::size_t r = 0; r + 1 < endsBefore.size(); ++r) {
    ranges.recordEnds.push_back(endsBefore[r + 1] - endsBefore[r]);
  }
  return ranges;
}

// The line feeds of [from, to), the start of a record, that end records
// when the text is well formed.
template <class Text>
std::size_t RecordEndsIn(const Text& text, std::size_t from, std::size_t to) {
  return text.Marks(from, to).lineFeeds[0];
}

// Each range read on one of up to `threads` threads, its entries into its
// own slots of the file's list (`taker` null) or handed to `taker` as piece
// r; false when a range found a fault (what was read is then of no use).
template <class Text>
bool ReadRanges(const Text& text, char16_t separator, const Columns& columns, const Ranges& ranges,
                std::size_t threads, ExchangeFile& file, EntryTaker* taker) {
  const std::size_t count = ranges.starts.size();
  // Every record of a range ends with a line feed, but the last range's
  // last record, which may end at the end of the file.
  const auto room = [&](std::size_t r) { return ranges.recordEnds[r] + (r + 1 == count ? 1 : 0); };
  std::vector<std::size_t> first(count + 1, 0);
  for (std::size_t r = 0; r < count; ++r) first[r + 1] = first[r] + room(r);
  if (taker == nullptr) exchange_internal::MakeSlots(file.entries, first[count], threads);
  std::vector<std::size_t> used(count, 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  RunInParts(threads, [&](std::size_t) {
    RecordCells cells;
    std::vector<ExchangeEntry> slots;  // a taker's: its entries are handed over range by range
    for (std::size_t r = next++; r < count && !failed; r = next++) {
      const Text part = text.Prefix(r + 1 == count ? text.size() : ranges.starts[r + 1]);
      TableReader<Text> reader(part, separator, ranges.starts[r], cells);
      if (taker == nullptr) {
        SpanSlots out(std::span<ExchangeEntry>(file.entries.data() + first[r], room(r)));
        if (!reader.ReadEntries(columns, out)) {
          failed = true;
          return;
        }
        used[r] = out.used();
      } else {
        GrowingOut out(slots);
        if (!reader.ReadEntries(columns, out)) {
          failed = true;
          return;
        }
        taker->Take(r, std::span<ExchangeEntry>(slots.data(), out.used()));
      }
    }
  });
  if (failed) return false;
  if (taker == nullptr) {
    // The slots the ranges left empty (empty lines, line feeds inside
    // quotes) closed up.
    exchange_internal::CloseUpSlots(file.entries, first, used);
  }
  return true;
}

// The whole text read: the header, then the records in ranges side by side
// where the text is long (or where `cuts` say, for the tests: positions in
// the text), else in one pass.  The entries go to `file`'s list, or to
// `taker` in pieces.
template <class Text>
ExchangeReadStatus ReadTableText(const Text& text, char16_t separator, const std::vector<std::size_t>* cuts,
                                 std::size_t cutThreads, ExchangeFile& file, EntryTaker* taker, bool* inRanges) {
  file = ExchangeFile();
  RecordCells cells;
  TableReader<Text> reader(text, separator, 0, cells);
  Columns columns;
  if (!reader.ReadHeader(columns)) return reader.status();
  file.hasSources = columns.index[static_cast<std::size_t>(Column::kSource)] != kNone;
  file.hasTargets = columns.index[static_cast<std::size_t>(Column::kTarget)] != kNone;
  const std::size_t begin = reader.at();
  Ranges ranges;
  std::size_t threads = 1;
  bool taken = true;  // whether every cut can be taken
  if (cuts != nullptr) {
    ranges.starts.push_back(begin);
    for (const std::size_t cut : *cuts) {
      if (cut <= begin) continue;
      if (cut <= ranges.starts.back() || cut >= text.size() || text[cut - 1] != u'\n') taken = false;
      ranges.starts.push_back(cut);
    }
    for (std::size_t r = 0; taken && r < ranges.starts.size(); ++r) {
      const std::size_t end = r + 1 == ranges.starts.size() ? text.size() : ranges.starts[r + 1];
      ranges.recordEnds.push_back(RecordEndsIn(text, ranges.starts[r], end));
    }
    threads = std::min(ranges.starts.size(), cutThreads == 0 ? kMostThreads : cutThreads);
  } else if (text.size() - begin >= kRangesFrom) {
    threads = ThreadsFor(text.size() - begin, kBytesPerRange, kMostThreads);
    if (threads > 1) ranges = PlanRanges(text, begin, (text.size() - begin) / kBytesPerRange, threads);
    // Read whole, the ranges' entries go to slots of the file's list made
    // before they are read, one for each record end; most of those of a file
    // of many empty lines (or records that make no entry) would be made for
    // nothing, so one with few bytes a record end is read in one pass,
    // which makes an entry only for a record that has one.
    std::size_t ends = 0;
    for (const std::size_t inRange : ranges.recordEnds) ends += inRange;
    if (taker == nullptr && ends > (text.size() - begin) * Text::kUnitBytes / kBytesPerRecordEnd) ranges = Ranges();
  }
  if (taken && ranges.starts.size() > 1) {
    if (ReadRanges(text, separator, columns, ranges, threads, file, taker)) {
      if (inRanges != nullptr) *inRanges = true;
      return {};
    }
    if (taker != nullptr) taker->Restart();
    LargeVector<ExchangeEntry>().swap(file.entries);
  }
  // One pass, on from the header.
  if (taker != nullptr) {
    PiecesOut out(*taker);
    if (!reader.ReadEntries(columns, out)) return reader.status();
    out.Finish();
    return {};
  }
  // Room for a well-formed file's records.
  file.entries.reserve(RecordEndsIn(text, begin, text.size()) + 1);
  FileSlots out(file);
  if (!reader.ReadEntries(columns, out)) return reader.status();
  return {};
}

// The first malformed UTF-8 of a table after an optional byte-order mark
// (lone surrogates in their three-byte form taken, as this program writes
// them), as the refusal of the file, `hint` after its reason.
ExchangeReadStatus CheckUtf8(const std::uint8_t* bytes, std::size_t size, std::string_view hint) {
  std::size_t line = 1, column = 1;
  for (std::size_t at = exchange_internal::SkipUtf8Bom(bytes, size); at < size;) {
    if (bytes[at] < 0x80) {
      if (bytes[at] == '\n') {
        ++line;
        column = 0;
      }
      ++at;
      ++column;
      continue;
    }
    char32_t point = 0;
    if (!exchange_internal::NextUtf8(bytes, size, at, point)) {
      return Fault(line, column, "malformed UTF-8" + std::string(hint));
    }
    ++column;
  }
  return {};
}

// Cuts given by the tests: byte offsets into the file, and the threads to
// read the ranges on.
struct Cuts {
  std::span<const std::size_t> at;
  std::size_t threads = 0;
};

// The cuts given as byte offsets into the file, as positions in its text
// starting at byte `start` with `unitBytes` bytes a unit; one that falls
// within a unit is given as 0, which no range starts at.
std::vector<std::size_t> CutsInText(std::span<const std::size_t> cuts, std::size_t start, std::size_t unitBytes) {
  std::vector<std::size_t> positions;
  for (const std::size_t cut : cuts) {
    positions.push_back(cut <= start || (cut - start) % unitBytes != 0 ? 0 : (cut - start) / unitBytes);
  }
  return positions;
}

// A table in UTF-8 after an optional byte-order mark, refused at its first
// malformed byte before any other fault; `hint` follows that reason.
ExchangeReadStatus ReadUtf8Table(const std::uint8_t* bytes, std::size_t size, char16_t separator,
                                 std::string_view hint, const Cuts* cuts,
                                 ExchangeFile& file, EntryTaker* taker, bool* inRanges) {
  const std::size_t start = exchange_internal::SkipUtf8Bom(bytes, size);
  const Utf8Text text(bytes + start, size - start);
  std::vector<std::size_t> positions;
  if (cuts != nullptr) positions = CutsInText(cuts->at, start, 1);
  const ExchangeReadStatus status = ReadTableText(text, separator, cuts != nullptr ? &positions : nullptr,
                                                  cuts != nullptr ? cuts->threads : 0, file, taker, inRanges);
  if (!status.ok) {
    ExchangeReadStatus check = CheckUtf8(bytes, size, hint);
    if (!check.ok) return check;
  }
  return status;
}

// CSV or TSV, by the marks a file starts with.
ExchangeReadStatus ReadTable(exchange_internal::TableKind kind, const std::uint8_t* bytes, std::size_t size,
                             const Cuts* cuts, ExchangeFile& file, EntryTaker* taker,
                             bool* inRanges) {
  if (inRanges != nullptr) *inRanges = false;
  if (kind == exchange_internal::TableKind::kCsv) {
    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
      return Fault(1, 1, "a UTF-16 byte-order mark: a CSV file is read as UTF-8 (a UTF-16LE file with tabs between "
                         "cells is read as .tsv)");
    }
    return ReadUtf8Table(bytes, size, u',', "", cuts, file, taker, inRanges);
  }
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    const Utf16LeText text(bytes + 2, size / 2 - 1);
    if (size % 2 != 0) {
      // The byte left over stands after the last whole unit.
      std::size_t line = 1, lineStart = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
          ++line;
          lineStart = i + 1;
        }
      }
      return Fault(line, text.Column(lineStart, text.size()), "an odd number of bytes, which UTF-16LE text never has");
    }
    std::vector<std::size_t> positions;
    if (cuts != nullptr) positions = CutsInText(cuts->at, 2, 2);
    return ReadTableText(text, u'\t', cuts != nullptr ? &positions : nullptr, cuts != nullptr ? cuts->threads : 0,
                         file, taker, inRanges);
  }
  if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return Fault(1, 1, "a UTF-16BE byte-order mark: a TSV file is read as UTF-16LE (with its byte-order mark) or "
                       "as UTF-8");
  }
  // No mark of UTF-16: UTF-8, with its mark or without, as other tools save
  // tab-separated text.  A header starts with a column name, so a NUL among
  // the first two bytes is UTF-16 that lost its mark.
  if (SkipUtf8Bom(bytes, size) == 0 && size >= 2 && (bytes[0] == 0 || bytes[1] == 0)) {
    return Fault(1, 1, "UTF-16 without a byte-order mark: a TSV file is read as UTF-16LE with its byte-order mark, "
                       "or as UTF-8");
  }
  return ReadUtf8Table(bytes, size, u'\t',
                       " (a TSV file is read as UTF-16LE when it starts with that byte-order mark, else as UTF-8)",
                       cuts, file, taker, inRanges);
}

// The cuts PlanRanges makes of a whole text, as byte offsets.
template <class Text>
std::vector<std::size_t> CutsOf(const Text& text, std::size_t start, std::size_t unitBytes, std::size_t parts) {
  std::vector<std::size_t> cuts;
  if (text.size() == 0) return cuts;
  const Ranges ranges = PlanRanges(text, 0, parts, ThreadsFor(text.size(), kBytesPerRange, kMostThreads));
  for (std::size_t r = 1; r < ranges.starts.size(); ++r) cuts.push_back(start + unitBytes * ranges.starts[r]);
  return cuts;
}

}  // namespace

namespace exchange_internal {

std::unique_ptr<FormatWriter> MakeCsvWriter(const ExchangeFile& file, bool utf16) {
  return std::make_unique<TableWriter>(file, utf16);
}

std::vector<std::size_t> TableRangeCuts(TableKind kind, const std::uint8_t* bytes, std::size_t size,
                                        std::size_t parts) {
  if (kind == TableKind::kTsv && size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return CutsOf(Utf16LeText(bytes + 2, size / 2 - 1), 2, 2, parts);
  }
  const std::size_t start = SkipUtf8Bom(bytes, size);
  return CutsOf(Utf8Text(bytes + start, size - start), start, 1, parts);
}

ExchangeReadStatus ReadTableInRanges(TableKind kind, const std::uint8_t* bytes, std::size_t size,
                                     std::span<const std::size_t> cuts, std::size_t threads, ExchangeFile& file,
                                     EntryTaker* taker, bool* inRanges) {
  const Cuts given{cuts, threads};
  return ReadTable(kind, bytes, size, &given, file, taker, inRanges);
}

}  // namespace exchange_internal

bool WriteCsv(const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  return WriteTable(file, out, false, warnings);
}

bool WriteTsv(const ExchangeFile& file, ByteSink& out, Warnings& warnings) { return WriteTable(file, out, true, warnings); }

ExchangeReadStatus ReadCsv(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings) {
  (void)warnings;
  return ReadTable(exchange_internal::TableKind::kCsv, bytes, size, nullptr, file, nullptr, nullptr);
}

ExchangeReadStatus ReadTsv(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings) {
  (void)warnings;
  return ReadTable(exchange_internal::TableKind::kTsv, bytes, size, nullptr, file, nullptr, nullptr);
}

// Each range handed over as a piece as soon as it is read: the file's whole
// list of entries never exists.
ExchangeReadStatus ReadCsvInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                               Warnings& warnings) {
  (void)warnings;
  const ExchangeReadStatus status =
      ReadTable(exchange_internal::TableKind::kCsv, bytes, size, nullptr, file, &taker, nullptr);
  LargeVector<ExchangeEntry>().swap(file.entries);
  return status;
}

ExchangeReadStatus ReadTsvInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                               Warnings& warnings) {
  (void)warnings;
  const ExchangeReadStatus status =
      ReadTable(exchange_internal::TableKind::kTsv, bytes, size, nullptr, file, &taker, nullptr);
  LargeVector<ExchangeEntry>().swap(file.entries);
  return status;
}

}  // namespace strandel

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
#include <bit>
#include <cstring>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

namespace strandel {

using exchange_internal::Fault;
using exchange_internal::Output;
using exchange_internal::SkipUtf8Bom;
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

// The text a reader walks, unit by unit, with no copy of the file.  CSV (and
// TSV without the UTF-16LE mark) is UTF-8 (checked before it is read): every byte the grammar looks at (the
// separator, quotes, CR, LF) is ASCII and no byte of a longer sequence is,
// so the bytes are walked as they stand and each cell's are decoded once.
class Utf8Text {
 public:
  Utf8Text(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::size_t size() const { return size_; }
  char16_t operator[](std::size_t i) const { return bytes_[i]; }
  // The code units of [from, to), appended to `cell`.
  void Append(std::u16string& cell, std::size_t from, std::size_t to) const {
    exchange_internal::AppendUtf8Units(cell, bytes_ + from, to - from);
  }
  // The column (from 1) of `at` on a line that starts at `lineStart`, in characters.
  std::size_t Column(std::size_t lineStart, std::size_t at) const {
    std::size_t column = 1;
    for (std::size_t i = lineStart; i < at; ++i) column += (bytes_[i] & 0xC0) != 0x80 ? 1 : 0;
    return column;
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
};

// TSV: the UTF-16LE code units after the byte-order mark, read from the bytes.
class Utf16LeText {
 public:
  Utf16LeText(const std::uint8_t* bytes, std::size_t units) : bytes_(bytes), size_(units) {}
  std::size_t size() const { return size_; }
  char16_t operator[](std::size_t i) const {
    return static_cast<char16_t>(bytes_[2 * i] | bytes_[2 * i + 1] << 8);
  }
  void Append(std::u16string& cell, std::size_t from, std::size_t to) const {
    const std::size_t start = cell.size();
    cell.resize(start + to - from);
    for (std::size_t i = from; i < to; ++i) cell[start + i - from] = (*this)[i];
  }
  std::size_t Column(std::size_t lineStart, std::size_t at) const {
    std::size_t column = 1;
    for (std::size_t i = lineStart; i < at; ++i) {
      column += IsLowSurrogate((*this)[i]) && i > lineStart && IsHighSurrogate((*this)[i - 1]) ? 0 : 1;
    }
    return column;
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
};

template <class Text>
class TableReader {
 public:
  TableReader(const Text& text, char16_t separator, ExchangeFile& file)
      : text_(text), separator_(separator), file_(file) {}

  ExchangeReadStatus Read() {
    file_ = ExchangeFile();
    // At most one record a line.
    std::size_t lineFeeds = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) lineFeeds += text_[i] == u'\n' ? 1 : 0;
    file_.entries.reserve(lineFeeds);
    std::vector<std::u16string> cells;
    std::vector<CellPlace> places;
    if (!ReadRecord(cells, places)) return status_;
    if (cells.size() == 1 && cells[0].empty() && at_ >= text_.size()) return Fault(1, 1, "no header record");
    // The columns by their names in the header, in any order.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      Column column = Column::kOther;
      for (std::size_t k = 0; k < kColumns; ++k) {
        if (cells[i] == kHeaderNames[k]) column = static_cast<Column>(k);
      }
      if (column != Column::kOther) {
        if (index_[static_cast<std::size_t>(column)] != kNone) {
          return FaultAt(places[i], "the header names a column twice");
        }
        index_[static_cast<std::size_t>(column)] = i;
      }
      header_.push_back(column);
    }
    if (index_[0] == kNone) return Fault(1, 1, "the header record has no \"id\" column");
    file_.hasSources = index_[static_cast<std::size_t>(Column::kSource)] != kNone;
    file_.hasTargets = index_[static_cast<std::size_t>(Column::kTarget)] != kNone;
    while (at_ < text_.size()) {
      if (!ReadRecord(cells, places)) return status_;
      if (cells.size() == 1 && cells[0].empty()) continue;  // an empty line
      if (cells.size() > header_.size()) {
        return FaultAt(places[header_.size()], "more cells than the header names");
      }
      ExchangeEntry& entry = file_.entries.emplace_back();
      const std::size_t idIndex = index_[0];
      if (idIndex >= cells.size() || !Id(cells[idIndex], entry.id)) {
        const std::size_t place = idIndex < cells.size() ? idIndex : cells.size() - 1;
        return FaultAt(places[place], "the id cell is not an ID (a decimal number)");
      }
      std::u16string empty;
      auto take = [&](Column column) -> std::u16string& {
        const std::size_t i = index_[static_cast<std::size_t>(column)];
        return i < cells.size() ? cells[i] : empty;
      };
      // The cells grew by doubling; the entries keep them at their size.
      entry.source = std::move(take(Column::kSource));
      entry.source.shrink_to_fit();
      entry.target = std::move(take(Column::kTarget));
      entry.target.shrink_to_fit();
      entry.translated = !entry.target.empty();
      const std::u16string& context = take(Column::kContext);
      std::size_t start = 0;
      while (start < context.size()) {
        std::size_t end = context.find(u' ', start);
        if (end == std::u16string::npos) end = context.size();
        const std::u16string_view word = std::u16string_view(context).substr(start, end - start);
        if (word == u"translated") entry.translated = true;
        if (word == u"fuzzy") entry.fuzzy = true;
        if (word == u"obsolete") entry.obsolete = true;
        start = end + 1;
      }
      entry.fuzzy = entry.fuzzy && entry.translated;
      UnitFlags flags;
      exchange_internal::AppendUtf8(entry.notes, take(Column::kNotes), true, false, flags);
      entry.previousSource = std::move(take(Column::kPrevious));
      entry.hasPreviousSource = entry.translated && !entry.previousSource.empty();
      if (!entry.hasPreviousSource) entry.previousSource.clear();
    }
    return status_;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  static bool Id(const std::u16string& cell, std::uint32_t& id) {
    std::string narrow;
    for (const char16_t unit : cell) {
      if (unit > 0x7F) return false;
      narrow.push_back(static_cast<char>(unit));
    }
    return ParseExchangeId(narrow, id);
  }

  std::size_t Column16(std::size_t at) const { return text_.Column(lineStart_, at); }

  // Where a cell starts.  Its column is counted only for a fault: counted for
  // every cell, from the start of its line, a record of many cells would cost
  // the square of its length.
  struct CellPlace {
    std::size_t line;
    std::size_t lineStart;
    std::size_t at;
  };

  ExchangeReadStatus FaultAt(const CellPlace& place, std::string reason) const {
    return Fault(place.line, text_.Column(place.lineStart, place.at), std::move(reason));
  }

  bool Fail(std::size_t at, std::string reason) {
    status_ = Fault(line_, Column16(at), std::move(reason));
    return false;
  }

  void NewLine(std::size_t next) {
    ++line_;
    lineStart_ = next;
  }

  // One record from at_: its cells, with the place of each; at_ ends past
  // its line break (or at the end of the text).
  bool ReadRecord(std::vector<std::u16string>& cells, std::vector<CellPlace>& places) {
    cells.clear();
    places.clear();
    const std::size_t size = text_.size();
    for (;;) {
      std::u16string& cell = cells.emplace_back();
      places.push_back({line_, lineStart_, at_});
      if (at_ < size && text_[at_] == u'"') {
        ++at_;
        for (;;) {
          if (at_ >= size) {
            // The place of the opening quote, on its own line.
            status_ = FaultAt(places.back(), "a quoted cell without its closing quote");
            return false;
          }
          const char16_t unit = text_[at_];
          if (unit == u'"') {
            if (at_ + 1 < size && text_[at_ + 1] == u'"') {
              cell.push_back(u'"');
              at_ += 2;
              continue;
            }
            ++at_;
            break;
          }
          if (unit == u'\n') {
            cell.push_back(unit);
            ++at_;
            NewLine(at_);
            continue;
          }
          // The units up to the next quote or line feed, in one piece.
          std::size_t run = at_ + 1;
          while (run < size && text_[run] != u'"' && text_[run] != u'\n') ++run;
          text_.Append(cell, at_, run);
          at_ = run;
        }
        if (at_ < size && text_[at_] != separator_ && text_[at_] != u'\r' && text_[at_] != u'\n') {
          return Fail(at_, "text after the closing quote of a cell");
        }
      } else {
        const std::size_t start = at_;
        while (at_ < size && text_[at_] != separator_ && text_[at_] != u'\r' && text_[at_] != u'\n') {
          if (text_[at_] == u'"') return Fail(at_, "a quote inside a cell that does not start with one");
          ++at_;
        }
        text_.Append(cell, start, at_);
      }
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
      NewLine(at_);
      return true;
    }
  }

  const Text& text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
  char16_t separator_;
  ExchangeFile& file_;
  ExchangeReadStatus status_;
  std::size_t index_[kColumns] = {kNone, kNone, kNone, kNone, kNone, kNone};
  std::vector<Column> header_;
};

// A table in UTF-8 after an optional byte-order mark: the bytes are
// checked to be UTF-8 first (lone surrogates in their three-byte form taken,
// as this program writes them), and the file is refused at the first that
// is not; `hint` follows that reason.
ExchangeReadStatus ReadUtf8Table(const std::uint8_t* bytes, std::size_t size, char16_t separator,
                                 std::string_view hint, ExchangeFile& file) {
  const std::size_t start = exchange_internal::SkipUtf8Bom(bytes, size);
  std::size_t line = 1, column = 1;
  for (std::size_t at = start; at < size;) {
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
  const Utf8Text text(bytes + start, size - start);
  TableReader<Utf8Text> reader(text, separator, file);
  return reader.Read();
}

}  // namespace

namespace exchange_internal {

std::unique_ptr<FormatWriter> MakeCsvWriter(const ExchangeFile& file, bool utf16) {
  return std::make_unique<TableWriter>(file, utf16);
}

}  // namespace exchange_internal

bool WriteCsv(const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  return WriteTable(file, out, false, warnings);
}

bool WriteTsv(const ExchangeFile& file, ByteSink& out, Warnings& warnings) { return WriteTable(file, out, true, warnings); }

ExchangeReadStatus ReadCsv(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings) {
  (void)warnings;
  if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    return Fault(1, 1, "a UTF-16 byte-order mark: a CSV file is read as UTF-8 (a UTF-16LE file with tabs between "
                       "cells is read as .tsv)");
  }
  return ReadUtf8Table(bytes, size, u',', "", file);
}

ExchangeReadStatus ReadTsv(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings) {
  (void)warnings;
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
    TableReader<Utf16LeText> reader(text, u'\t', file);
    return reader.Read();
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
                       file);
}

ExchangeReadStatus ReadCsvInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                               Warnings& warnings) {
  return exchange_internal::ReadWholeInto(ReadCsv, bytes, size, file, taker, warnings);
}

ExchangeReadStatus ReadTsvInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                               Warnings& warnings) {
  return exchange_internal::ReadWholeInto(ReadTsv, bytes, size, file, taker, warnings);
}

}  // namespace strandel

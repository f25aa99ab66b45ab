// JSON: an object keyed by ID, in table order.
//
// The flat form is what translation platforms take for one language:
// {"12": "text", ...}, the sources of a file without targets, else the
// translated targets.  The structured form keeps every field of an entry:
// {"12": {"source": ..., "target": ..., "fuzzy": true, "notes": ...}}.
//
// JSON's \u escapes name UTF-16 code units, so every string is carried
// exactly: U+0000, controls and unpaired surrogates as escapes, everything
// else as UTF-8.  One entry a line, so that a diff of two exports shows the
// entries that changed, and so that a long file can be read in ranges side
// by side, each starting at a line (see Reading).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"
#include "exchange/json_ranges.h"

namespace strandel {

using exchange_internal::Fault;
using exchange_internal::EntrySlots;
using exchange_internal::FileSlots;
using exchange_internal::Output;
using exchange_internal::SpanSlots;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The longest form of one code unit: a \u escape.
constexpr std::size_t kMostBytesPerUnit = 6;

char* PutEscape(char* at, char16_t unit) {
  *at++ = '\\';
  *at++ = 'u';
  *at++ = kHex[unit >> 12];
  *at++ = kHex[(unit >> 8) & 0xF];
  *at++ = kHex[(unit >> 4) & 0xF];
  *at++ = kHex[unit & 0xF];
  return at;
}

// The string written into room for the longest form of every unit, then
// appended as long as it came.
void AppendString(std::string& out, std::u16string_view text) {
  exchange_internal::ScratchRoom room(2 + kMostBytesPerUnit * text.size());
  char* at = room.data();
  *at++ = '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    i = exchange_internal::CopyPlainRun(text, i, at, exchange_internal::PlainInQuotes);
    if (i == text.size()) break;
    const char16_t unit = text[i];
    // Printable ASCII without a quote or a backslash goes in as it is.
    if (unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\') {
      *at++ = static_cast<char>(unit);
      continue;
    }
    switch (unit) {
      case u'"':
        *at++ = '\\';
        *at++ = '"';
        continue;
      case u'\\':
        *at++ = '\\';
        *at++ = '\\';
        continue;
      case u'\b':
        *at++ = '\\';
        *at++ = 'b';
        continue;
      case u'\f':
        *at++ = '\\';
        *at++ = 'f';
        continue;
      case u'\n':
        *at++ = '\\';
        *at++ = 'n';
        continue;
      case u'\r':
        *at++ = '\\';
        *at++ = 'r';
        continue;
      case u'\t':
        *at++ = '\\';
        *at++ = 't';
        continue;
      default:
        break;
    }
    if (unit < 0x20) {
      at = PutEscape(at, unit);
    } else if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      at += PutUtf8(at, CombineSurrogates(unit, text[i + 1]));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      at = PutEscape(at, unit);
    } else {
      at += PutUtf8(at, unit);
    }
  }
  *at++ = '"';
  out.append(room.data(), static_cast<std::size_t>(at - room.data()));
}

// Notes are UTF-8 already; a malformed byte becomes U+FFFD.
std::u16string NotesUnits(std::string_view notes) {
  std::u16string units;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(notes.data());
  std::size_t at = 0;
  while (at < notes.size()) {
    char32_t point = 0xFFFD;
    if (!exchange_internal::NextUtf8(bytes, notes.size(), at, point)) ++at;
    exchange_internal::AppendPoint(units, point);
  }
  return units;
}

void AppendKey(std::string& out, std::uint32_t id, bool first) {
  out.append(first ? "\n  \"" : ",\n  \"");
  out.append(FormatExchangeId(id));
  out.append("\": ");
}

// Whether a flat file writes the entry: one string per ID and nothing beside
// it, so an obsolete entry is left out, and so is an untranslated one when
// the file holds the translations.
bool FlatWrites(bool hasTargets, const EntryView& entry) {
  return !entry.obsolete && (!hasTargets || entry.translated);
}

// Both forms.  Every entry is written after a comma; the first comma of
// the file, which stands before its first entry, is taken off as the blocks
// go out in order (Ordered), so that a block need not know whether the
// blocks before it wrote anything.
class JsonWriter final : public exchange_internal::FormatWriter {
 public:
  JsonWriter(const ExchangeFile& file, bool structured) : hasTargets_(file.hasTargets), structured_(structured) {}
  void Head(std::string& text, Warnings&) override { text.push_back('{'); }
  void Entries(std::span<const EntryView> entries, std::string& text, Warnings& warnings) const override {
    for (const EntryView& entry : entries) {
      if (structured_) {
        Structured(entry, text);
      } else {
        Flat(entry, text, warnings);
      }
    }
  }
  void Ordered(std::string& text) override {
    if (any_ || text.empty()) return;
    text.erase(0, 1);
    any_ = true;
  }
  void Tail(std::size_t, std::string& text, Warnings&) override { text.append(any_ ? "\n}\n" : "}\n"); }

 private:
  void Flat(const EntryView& entry, std::string& text, Warnings& found) const {
    // An entry's state has no place, so what would be lost is named (an
    // update of a translation writes both).
    if (entry.obsolete) {
      found.Add("obsolete entries a flat JSON file leaves out",
                "ID " + FormatExchangeId(entry.id) +
                    ": a flat JSON file has no obsolete entries; left out (json-structured keeps it)");
      return;
    }
    if (!FlatWrites(hasTargets_, entry)) return;
    if (hasTargets_ && entry.fuzzy) {
      found.Add("fuzzy translations a flat JSON file writes as translations",
                "ID " + FormatExchangeId(entry.id) +
                    ": a flat JSON file cannot mark a translation fuzzy; written as a translation "
                    "(json-structured keeps the mark)");
    }
    AppendKey(text, entry.id, false);
    AppendString(text, hasTargets_ ? entry.target : entry.source);
  }

  static void Structured(const EntryView& entry, std::string& text) {
    AppendKey(text, entry.id, false);
    text.append("{\"source\": ");
    AppendString(text, entry.source);
    if (entry.translated) {
      text.append(", \"target\": ");
      AppendString(text, entry.target);
      if (entry.fuzzy) text.append(", \"fuzzy\": true");
    }
    if (entry.obsolete) text.append(", \"obsolete\": true");
    if (entry.hasPreviousSource) {
      text.append(", \"previousSource\": ");
      AppendString(text, entry.previousSource);
    }
    if (!entry.notes.empty()) {
      text.append(", \"notes\": ");
      AppendString(text, NotesUnits(entry.notes));
    }
    text.push_back('}');
  }

  bool hasTargets_;
  bool structured_;
  bool any_ = false;  // an entry has gone out
};

}  // namespace

namespace exchange_internal {

std::unique_ptr<FormatWriter> MakeJsonWriter(const ExchangeFile& file, bool structured) {
  return std::make_unique<JsonWriter>(file, structured);
}

}  // namespace exchange_internal

bool WriteJson(const ExchangeFile& file, ByteSink& sink, Warnings& warnings) {
  JsonWriter writer(file, false);
  return exchange_internal::WriteWhole(writer, file, sink, warnings);
}

bool WriteJsonStructured(const ExchangeFile& file, ByteSink& sink, Warnings& warnings) {
  JsonWriter writer(file, true);
  return exchange_internal::WriteWhole(writer, file, sink, warnings);
}

// ---- Reading --------------------------------------------------------------
//
// Hand-written, so that every string comes out as the very code units its
// escapes name, U+0000 and unpaired surrogates included.  A string is
// decoded once, into scratch room the reader keeps from string to string,
// and copied from there into the entry at its exact length: one allocation a
// string, sized once.  Plain ASCII, which is most of any file, goes a block
// of sixteen bytes at a time (eight where there is no SSE2).  The IDs and
// the field names this program writes are read straight from the bytes.
//
// A long file is read in ranges side by side.  Each range after the first
// starts at a line that opens a member ("123": after a line break and its
// indentation), where a one-pass reader that had come so far would stand
// between two entries at the object's top level, outside any string.
// Whether it does is only known after the fact: the range before must have
// ended exactly there, just past the comma after a member at the top level,
// and every range must hold its entries in the form the first one has.
// When any of that fails, or any range meets a fault, the file is read again
// in one pass, so that the entries and the first fault with its line and
// column are those of one pass by construction.

namespace {

constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

// Below this a file is read in one pass: threads cost more than they save.
constexpr std::size_t kRangesFrom = std::size_t{1} << 20;
// Each range about this long: long enough for a thread's start to be paid
// many times over, short enough that the entries of the ranges being read
// hold little memory when they are handed over range by range.
constexpr std::size_t kBytesPerRange = std::size_t{1} << 20;
constexpr std::size_t kMostThreads = 4;
// The entries of one piece of a file read in one pass into a taker.
constexpr std::size_t kPieceEntries = 4096;

bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool IsIndent(std::uint8_t b) { return b == ' ' || b == '\t'; }

// The place of the key of the line that starts at `line`, when that line
// opens a member as this program writes one: indentation (spaces and tabs),
// an ID between quotes, blanks, a colon; else kNoPlace.
std::size_t MemberKeyOfLine(const std::uint8_t* bytes, std::size_t size, std::size_t line) {
  std::size_t at = line;
  while (at < size && IsIndent(bytes[at])) ++at;
  const std::size_t key = at;
  if (at >= size || bytes[at] != '"') return kNoPlace;
  ++at;
  if (at < size && bytes[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < size && IsDigit(bytes[at])) ++at;
  if (at == digits || at >= size || bytes[at] != '"') return kNoPlace;
  ++at;
  while (at < size && IsIndent(bytes[at])) ++at;
  return at < size && bytes[at] == ':' ? key : kNoPlace;
}

// Whether `at` is the key of a line that opens a member: where a range may
// start.
bool IsMemberKey(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
  if (at == 0 || at >= size) return false;
  std::size_t line = at;
  while (line > 0 && IsIndent(bytes[line - 1])) --line;
  return line > 0 && bytes[line - 1] == '\n' && MemberKeyOfLine(bytes, size, line) == at;
}

// Where the first member of the file stands, if it has one: past a
// byte-order mark, blanks, the opening brace and blanks.
std::size_t FirstMember(const std::uint8_t* bytes, std::size_t size) {
  std::size_t at = exchange_internal::SkipUtf8Bom(bytes, size);
  const auto blank = [&] {
    while (at < size && (IsIndent(bytes[at]) || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  };
  blank();
  if (at < size && bytes[at] == '{') ++at;
  blank();
  return at;
}

// The most entries the range [begin, end) can hold if each stands on a line
// of its own: the keys of lines that open a member within it, the first
// member of the file besides when it is not at a line's start.  A range
// that holds more is read in one pass with the file.
std::size_t MostEntries(const std::uint8_t* bytes, std::size_t size, std::size_t begin, std::size_t end) {
  std::size_t count = 0;
  if (begin == 0) {
    count += IsMemberKey(bytes, size, FirstMember(bytes, size)) ? 0 : 1;
  } else if (IsMemberKey(bytes, size, begin)) {
    ++count;  // the range starts at a key, whose line started before it
  }
  std::size_t at = begin;
  while (at < end) {
    const void* found = std::memchr(bytes + at, '\n', end - at);
    if (found == nullptr) break;
    const std::size_t line = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes) + 1;
    const std::size_t key = MemberKeyOfLine(bytes, size, line);
    if (key != kNoPlace && key < end) ++count;
    at = line;
  }
  return count;
}

// Plain bytes, those a string takes as they stand: ASCII, neither a
// control nor a quote nor a backslash.  PlainRun copies such bytes as code
// units from `from` to `to` in blocks, a whole block copied each time, and
// answers how many of the block were plain (all of it, or those before the
// first that is not).  On x86 a block is sixteen bytes (SSE2, part of every
// x86-64), elsewhere eight in a 64-bit word.
#if defined(__SSE2__)
constexpr std::size_t kPlainBlock = 16;

std::size_t PlainRun(const std::uint8_t* from, char16_t* to) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
  // Signed, a byte past ASCII is below 0x20 too.
  const __m128i marked =
      _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  const auto marks = static_cast<unsigned>(_mm_movemask_epi8(marked));
  return marks == 0 ? kPlainBlock : static_cast<std::size_t>(std::countr_zero(marks));
}
#else
constexpr std::size_t kPlainBlock = 8;

// A word with the top bit set in each byte that is not plain.  A borrow may
// also mark a byte above a marked one, never one below, so the lowest mark
// is exact.
std::uint64_t NotPlain(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return (word & kHighs) | ((word - kOnes * 0x20) & ~word & kHighs) | zero(word ^ (kOnes * '"')) |
         zero(word ^ (kOnes * '\\'));
}

std::size_t PlainRun(const std::uint8_t* from, char16_t* to) {
  std::uint64_t word = 0;
  std::memcpy(&word, from, 8);
  for (std::size_t k = 0; k < 8; ++k) to[k] = from[k];
  const std::uint64_t marks = NotPlain(word);
  return marks == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(marks) / 8);
}
#endif

int HexValue(std::uint8_t d) {
  if (IsDigit(d)) return d - '0';
  const std::uint8_t lower = d | 0x20;
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Entries handed to a taker a piece at a time as the pass goes.
class PieceSlots final : public EntrySlots {
 public:
  explicit PieceSlots(EntryTaker& taker) : taker_(taker) {}
  ExchangeEntry* Next() override {
    if (entries_.size() == kPieceEntries) Hand();
    return &entries_.emplace_back();
  }
  // The entries not yet handed over.
  void Hand() {
    if (entries_.empty()) return;
    taker_.Take(piece_++, std::span<ExchangeEntry>(entries_.data(), entries_.size()));
    entries_.clear();
  }

 private:
  EntryTaker& taker_;
  LargeVector<ExchangeEntry> entries_;
  std::size_t piece_ = 0;
};

class JsonReader {
 public:
  // The bytes [begin, end) of a file of which `bytes` is the start: the
  // whole file, or a range of it.  The first range starts the file; a range
  // that does not end the file ends at a member's key.
  JsonReader(const std::uint8_t* bytes, std::size_t begin, std::size_t end, bool first, bool last, EntrySlots& slots)
      : bytes_(bytes), size_(end), first_(first), last_(last), slots_(slots), at_(begin), lineStart_(begin) {}

  ExchangeReadStatus Read() {
    if (first_) {
      at_ = exchange_internal::SkipUtf8Bom(bytes_, size_);
      lineStart_ = at_;
      Blank();
      if (!Expect('{', "the file does not start with an object")) return status_;
      Blank();
      if (Peek() == '}') {
        ++at_;
        return End();
      }
    }
    for (;;) {
      if (!Member()) return status_;
      Blank();
      if (Peek() == ',') {
        ++at_;
        Blank();
        if (!last_ && at_ == size_) {
          endedAtCut_ = true;
          return status_;
        }
        continue;
      }
      if (!Expect('}', "expected \",\" or \"}\" after a value")) return status_;
      return End();
    }
  }

  // Whether the entries are objects (the structured form), as the first is.
  bool structured() const { return structured_; }
  bool sawEntry() const { return sawEntry_; }
  // Whether a range that does not end the file ended where the next starts:
  // just past the comma after a member, at the top level.
  bool endedAtCut() const { return endedAtCut_; }

 private:
  enum class Field { kSource, kTarget, kPreviousSource, kNotes, kFuzzy, kObsolete, kOther };

  int Peek() const { return at_ < size_ ? bytes_[at_] : -1; }

  ExchangeReadStatus End() {
    Blank();
    if (at_ < size_) Fail("text after the object");
    return status_;
  }

  bool Fail(std::string reason) { return FailAt(at_, std::move(reason)); }
  bool FailAt(std::size_t at, std::string reason) {
    if (!status_.ok) return false;
    std::size_t column = 1;
    for (std::size_t i = lineStart_; i < at && i < size_; ++i) column += (bytes_[i] & 0xC0) != 0x80 ? 1 : 0;
    status_ = Fault(line_, column, std::move(reason));
    return false;
  }

  bool Expect(char c, const char* reason) {
    if (Peek() != c) return Fail(at_ >= size_ ? std::string("the file ends inside the object") : reason);
    ++at_;
    return true;
  }

  void Blank() {
    while (at_ < size_) {
      const std::uint8_t c = bytes_[at_];
      if (c == '\n') {
        ++line_;
        lineStart_ = at_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++at_;
    }
  }

  // Room for `count` more units after the first `used` of the scratch.
  char16_t* Room(std::size_t used, std::size_t count) {
    if (scratch_.size() - used < count) scratch_.resize(std::max(used + count, scratch_.size() * 2 + 64));
    return scratch_.data() + used;
  }

  // The string at the current place, decoded into the scratch: its units
  // are the first `count` there.
  bool Units(std::size_t& count) {
    if (Peek() != '"') return Fail("expected a string");
    std::size_t at = at_ + 1;
    std::size_t out = 0;
    for (;;) {
      // Plain bytes a block at a time, as many kept of the last block as
      // come before the first byte that is not plain.
      while (size_ - at >= kPlainBlock) {
        const std::size_t plain = PlainRun(bytes_ + at, Room(out, kPlainBlock));
        out += plain;
        at += plain;
        if (plain != kPlainBlock) break;
      }
      if (at >= size_) return FailAt(size_, "unterminated string");
      const std::uint8_t c = bytes_[at];
      if (c == '"') {
        at_ = at + 1;
        count = out;
        return true;
      }
      if (c < 0x20) return FailAt(at, "a control character in a string (JSON writes it as an escape)");
      char16_t* to = Room(out, 2);
      if (c < 0x80 && c != '\\') {
        *to = c;
        ++out;
        ++at;
        continue;
      }
      if (c == '\\') {
        if (size_ - at < 2) return FailAt(size_, "unterminated string");
        switch (bytes_[at + 1]) {
          case '"':
          case '\\':
          case '/':
            *to = bytes_[at + 1];
            break;
          case 'b':
            *to = u'\b';
            break;
          case 'f':
            *to = u'\f';
            break;
          case 'n':
            *to = u'\n';
            break;
          case 'r':
            *to = u'\r';
            break;
          case 't':
            *to = u'\t';
            break;
          case 'u': {
            if (size_ - at < 6) return FailAt(at, "\\u needs four hexadecimal digits");
            unsigned value = 0;
            for (std::size_t k = 2; k < 6; ++k) {
              const int digit = HexValue(bytes_[at + k]);
              if (digit < 0) return FailAt(at, "\\u needs four hexadecimal digits");
              value = value * 16 + static_cast<unsigned>(digit);
            }
            *to = static_cast<char16_t>(value);
            at += 4;
            break;
          }
          default:
            return FailAt(at, "an unknown escape sequence");
        }
        ++out;
        at += 2;
        continue;
      }
      const Utf8Sequence sequence = ReadUtf8(bytes_ + at, size_ - at);
      if (sequence.fault != Utf8Fault::kNone || (sequence.point >= 0xD800 && sequence.point <= 0xDFFF)) {
        return FailAt(at, "malformed UTF-8");
      }
      at += sequence.length;
      out += static_cast<std::size_t>(PutUtf16(to, sequence.point) - to);
    }
  }

  bool String(std::u16string& text) {
    std::size_t count = 0;
    if (!Units(count)) return false;
    text.assign(scratch_.data(), count);
    return true;
  }

  // A member's key, an ID: digits between quotes read as they stand, any
  // other key decoded as a string and refused unless it is one.
  bool Key(std::uint32_t& id) {
    const std::size_t keyAt = at_;
    std::size_t end = at_ + 1;
    while (end < size_ && end - at_ < 16 && (IsDigit(bytes_[end]) || bytes_[end] == '-')) ++end;
    if (Peek() == '"' && end < size_ && bytes_[end] == '"' &&
        ParseExchangeId(std::string_view(reinterpret_cast<const char*>(bytes_ + at_ + 1), end - at_ - 1), id)) {
      at_ = end + 1;
      return true;
    }
    std::size_t count = 0;
    if (!Units(count)) return false;
    std::string narrow;
    for (std::size_t i = 0; i < count; ++i) {
      narrow.push_back(scratch_[i] < 0x80 ? static_cast<char>(scratch_[i]) : '?');
    }
    if (!ParseExchangeId(narrow, id)) {
      return FailAt(keyAt, "the key \"" + narrow.substr(0, 40) + "\" is not an ID (a decimal number)");
    }
    return true;
  }

  // The name of a field of the structured form: the names this program
  // writes compared as bytes, any other decoded.
  bool FieldName(Field& field) {
    static constexpr struct {
      std::string_view quoted;
      std::u16string_view name;
      Field field;
    } kNames[] = {{"\"source\"", u"source", Field::kSource},
                  {"\"target\"", u"target", Field::kTarget},
                  {"\"fuzzy\"", u"fuzzy", Field::kFuzzy},
                  {"\"notes\"", u"notes", Field::kNotes},
                  {"\"obsolete\"", u"obsolete", Field::kObsolete},
                  {"\"previousSource\"", u"previousSource", Field::kPreviousSource}};
    for (const auto& known : kNames) {
      if (size_ - at_ >= known.quoted.size() &&
          std::memcmp(bytes_ + at_, known.quoted.data(), known.quoted.size()) == 0) {
        at_ += known.quoted.size();
        field = known.field;
        return true;
      }
    }
    std::size_t count = 0;
    if (!Units(count)) return false;
    const std::u16string_view name(scratch_.data(), count);
    field = Field::kOther;
    for (const auto& known : kNames) {
      if (name == known.name) field = known.field;
    }
    return true;
  }

  // Any value, passed over (a field of the structured form this program
  // does not know).
  bool SkipValue(int depth) {
    if (depth > 64) return Fail("values nested too deeply");
    const int c = Peek();
    std::size_t count = 0;
    if (c == '"') return Units(count);
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at_;
      Blank();
      if (Peek() == close) {
        ++at_;
        return true;
      }
      for (;;) {
        if (c == '{') {
          if (!Units(count)) return false;
          Blank();
          if (!Expect(':', "expected \":\" after a key")) return false;
          Blank();
        }
        if (!SkipValue(depth + 1)) return false;
        Blank();
        if (Peek() == ',') {
          ++at_;
          Blank();
          continue;
        }
        return Expect(close, "expected \",\" or the end of the value");
      }
    }
    const std::size_t start = at_;
    while (at_ < size_ &&
           (std::isalnum(bytes_[at_]) != 0 || bytes_[at_] == '-' || bytes_[at_] == '+' || bytes_[at_] == '.')) {
      ++at_;
    }
    const std::string_view word(reinterpret_cast<const char*>(bytes_ + start), at_ - start);
    if (word == "true" || word == "false" || word == "null") return true;
    if (!word.empty() && (word[0] == '-' || (word[0] >= '0' && word[0] <= '9'))) return true;
    at_ = start;
    return Fail("expected a value");
  }

  bool Boolean(bool& value) {
    if (size_ - at_ >= 4 && std::memcmp(bytes_ + at_, "true", 4) == 0) {
      at_ += 4;
      value = true;
      return true;
    }
    if (size_ - at_ >= 5 && std::memcmp(bytes_ + at_, "false", 5) == 0) {
      at_ += 5;
      value = false;
      return true;
    }
    return Fail("expected true or false");
  }

  bool Member() {
    std::uint32_t id = 0;
    if (!Key(id)) return false;
    Blank();
    if (!Expect(':', "expected \":\" after a key")) return false;
    Blank();
    const bool object = Peek() == '{';
    if (!sawEntry_) {
      structured_ = object;
      sawEntry_ = true;
    } else if (object != structured_) {
      return Fail(structured_ ? "expected an object, as the first entry has"
                              : "expected a string, as the first entry has");
    }
    ExchangeEntry* slot = slots_.Next();
    if (slot == nullptr) {
      // More entries than the range was given room for: not a fault of the
      // file, but the range cannot be read so.
      status_ = Fault(0, 0, "more entries than lines");
      return false;
    }
    ExchangeEntry& entry = *slot;
    entry.id = id;
    if (!object) {
      if (!String(entry.target)) return false;
      entry.translated = true;
      return true;
    }
    ++at_;
    entry.hasSource = false;  // until a "source" member says otherwise
    Blank();
    if (Peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      Field field = Field::kOther;
      if (!FieldName(field)) return false;
      Blank();
      if (!Expect(':', "expected \":\" after a key")) return false;
      Blank();
      bool ok = true;
      std::size_t count = 0;
      switch (field) {
        case Field::kSource:
          ok = String(entry.source);
          entry.hasSource = true;
          break;
        case Field::kTarget:
          ok = String(entry.target);
          entry.translated = true;
          break;
        case Field::kPreviousSource:
          ok = String(entry.previousSource);
          entry.hasPreviousSource = true;
          break;
        case Field::kNotes:
          ok = Units(count);
          if (ok) {
            exchange_internal::UnitFlags flags;
            entry.notes.clear();
            exchange_internal::AppendUtf8(entry.notes, std::u16string_view(scratch_.data(), count), true, false, flags);
          }
          break;
        case Field::kFuzzy:
          ok = Boolean(entry.fuzzy);
          break;
        case Field::kObsolete:
          ok = Boolean(entry.obsolete);
          break;
        case Field::kOther:
          ok = SkipValue(0);
          break;
      }
      if (!ok) return false;
      Blank();
      if (Peek() == ',') {
        ++at_;
        Blank();
        continue;
      }
      if (!Expect('}', "expected \",\" or \"}\" in an entry")) return false;
      break;
    }
    entry.fuzzy = entry.fuzzy && entry.translated;
    return true;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;  // the end of what is read
  bool first_;
  bool last_;
  EntrySlots& slots_;
  ExchangeReadStatus status_;
  std::size_t at_;
  std::size_t line_ = 1;
  std::size_t lineStart_;
  bool structured_ = false;
  bool sawEntry_ = false;
  bool endedAtCut_ = false;
  LargeVector<char16_t> scratch_;  // the units of the string read last
};

// What a file read says of itself besides its entries: a flat file holds
// one language, taken as the translations.
void SetForm(ExchangeFile& file, bool structured) {
  file.hasTargets = true;
  if (!structured) file.hasSources = false;
}

ExchangeReadStatus ReadOnePass(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file) {
  file = ExchangeFile();
  // Room for one entry a line that opens a member, as this program writes
  // them (other writers' files may need a larger list later); not for every
  // line end, which a file of blank lines would make hundreds of times its
  // size.
  file.entries.reserve(MostEntries(bytes, size, 0, size));
  FileSlots slots(file);
  JsonReader reader(bytes, 0, size, true, true, slots);
  const ExchangeReadStatus status = reader.Read();
  if (status.ok) SetForm(file, reader.structured());
  return status;
}

ExchangeReadStatus ReadOnePassInPieces(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file,
                                       EntryTaker& taker) {
  file = ExchangeFile();
  PieceSlots slots(taker);
  JsonReader reader(bytes, 0, size, true, true, slots);
  const ExchangeReadStatus status = reader.Read();
  if (status.ok) {
    slots.Hand();
    SetForm(file, reader.structured());
  }
  return status;
}

// The ranges the cuts make, [bounds[k], bounds[k + 1]); empty when a cut is
// not at a member's key or not past the one before.
std::vector<std::size_t> RangeBounds(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts) {
  std::vector<std::size_t> bounds{0};
  for (const std::size_t cut : cuts) {
    if (cut <= bounds.back() || !IsMemberKey(bytes, size, cut)) return {};
    bounds.push_back(cut);
  }
  bounds.push_back(size);
  return bounds;
}

// Runs read(range, worker) for each range on up to `threads` threads, each
// taking the next range when it is done with one; no range is started once
// a read answered false, and then the answer is false.
bool EachRange(std::size_t ranges, std::size_t threads,
               const std::function<bool(std::size_t range, std::size_t worker)>& read) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> good{true};
  RunInParts(std::max<std::size_t>(1, std::min(threads, ranges)), [&](std::size_t worker) {
    while (good.load(std::memory_order_relaxed)) {
      const std::size_t range = next.fetch_add(1);
      if (range >= ranges) return;
      if (!read(range, worker)) good.store(false);
    }
  });
  return good.load();
}

// What the read of one range found.
struct RangeRead {
  bool structured = false;
  bool sawEntry = false;
  std::size_t used = 0;
};

// Whether the ranges, each read without a fault, are the file's entries:
// every range ended where the next starts and holds the form of the first.
bool RangesAgree(const std::vector<RangeRead>& reads) {
  return std::all_of(reads.begin(), reads.end(),
                     [&](const RangeRead& read) { return read.sawEntry && read.structured == reads[0].structured; });
}

// The file read in the ranges `bounds` gives, into its list; false when it
// must be read in one pass instead (`file` then to be read from nothing).
bool ReadRanges(const std::uint8_t* bytes, std::size_t size, const std::vector<std::size_t>& bounds,
                std::size_t threads, ExchangeFile& file) {
  const std::size_t ranges = bounds.size() - 1;
  // Each range's entries go to slots of their own in the file's list; the
  // gaps of a range with fewer entries than lines are closed afterwards.
  std::vector<std::size_t> counts(ranges, 0);
  EachRange(ranges, threads, [&](std::size_t k, std::size_t) {
    counts[k] = MostEntries(bytes, size, bounds[k], bounds[k + 1]);
    return true;
  });
  std::vector<std::size_t> first(ranges + 1, 0);
  for (std::size_t k = 0; k < ranges; ++k) first[k + 1] = first[k] + counts[k];
  file = ExchangeFile();
  exchange_internal::MakeSlots(file.entries, first[ranges], threads);
  std::vector<RangeRead> reads(ranges);
  const bool read = EachRange(ranges, threads, [&](std::size_t k, std::size_t) {
    SpanSlots slots(std::span<ExchangeEntry>(file.entries.data() + first[k], counts[k]));
    JsonReader reader(bytes, bounds[k], bounds[k + 1], k == 0, k + 1 == ranges, slots);
    const bool ok = reader.Read().ok && (k + 1 == ranges || reader.endedAtCut());
    reads[k] = {reader.structured(), reader.sawEntry(), slots.used()};
    return ok;
  });
  if (!read || !RangesAgree(reads)) return false;
  std::vector<std::size_t> used(ranges);
  for (std::size_t k = 0; k < ranges; ++k) used[k] = reads[k].used;
  exchange_internal::CloseUpSlots(file.entries, first, used);
  SetForm(file, reads[0].structured);
  return true;
}

// The same with each range's entries handed to `taker` as the range is
// read, its piece numbered as the range; `took` says whether any was.
bool ReadRangesInPieces(const std::uint8_t* bytes, std::size_t size, const std::vector<std::size_t>& bounds,
                        std::size_t threads, EntryTaker& taker, bool& structured, bool& took) {
  const std::size_t ranges = bounds.size() - 1;
  // Each thread's slots, made once and made fresh again after each range.
  std::vector<LargeVector<ExchangeEntry>> slotsOf(std::max<std::size_t>(1, std::min(threads, ranges)));
  std::vector<RangeRead> reads(ranges);
  std::atomic<bool> taken{false};
  const bool read = EachRange(ranges, threads, [&](std::size_t k, std::size_t worker) {
    LargeVector<ExchangeEntry>& entries = slotsOf[worker];
    const std::size_t most = MostEntries(bytes, size, bounds[k], bounds[k + 1]);
    if (entries.size() < most) entries.resize(most);
    SpanSlots slots(std::span<ExchangeEntry>(entries.data(), most));
    JsonReader reader(bytes, bounds[k], bounds[k + 1], k == 0, k + 1 == ranges, slots);
    const bool ok = reader.Read().ok && (k + 1 == ranges || reader.endedAtCut());
    reads[k] = {reader.structured(), reader.sawEntry(), slots.used()};
    if (ok) {
      taken.store(true);
      taker.Take(k, std::span<ExchangeEntry>(entries.data(), slots.used()));
    }
    for (std::size_t i = 0; i < slots.used(); ++i) entries[i] = ExchangeEntry();
    return ok;
  });
  took = taken.load();
  if (!read || !RangesAgree(reads)) return false;
  structured = reads[0].structured;
  return true;
}

// The threads a file is read on, and its cuts: none where it is read on
// one thread, which a pass does best.
std::size_t ThreadsForFile(std::size_t size) { return ThreadsFor(size, kBytesPerRange, kMostThreads); }

std::vector<std::size_t> CutsForFile(const std::uint8_t* bytes, std::size_t size, std::size_t threads) {
  if (size < kRangesFrom || threads < 2) return {};
  return exchange_internal::JsonRangeCuts(bytes, size, kBytesPerRange);
}

}  // namespace

std::vector<std::size_t> exchange_internal::JsonRangeCuts(const std::uint8_t* bytes, std::size_t size,
                                                          std::size_t bytesPerRange) {
  // Each cut at the first line that opens a member at or past its share of
  // the file and before the next share: each byte is looked at once.
  std::vector<std::size_t> cuts;
  if (bytesPerRange == 0) return cuts;
  for (std::size_t share = bytesPerRange; share < size; share += bytesPerRange) {
    std::size_t at = std::max(share, cuts.empty() ? std::size_t{1} : cuts.back() + 1);
    const bool lastShare = size - share <= bytesPerRange;
    const std::size_t stop = lastShare ? size : share + bytesPerRange;
    while (at < stop) {
      const void* found = std::memchr(bytes + at, '\n', stop - at);
      if (found == nullptr) break;
      const std::size_t line = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes) + 1;
      const std::size_t key = MemberKeyOfLine(bytes, size, line);
      if (key != kNoPlace) {
        cuts.push_back(key);
        break;
      }
      at = line;
    }
    if (lastShare) break;
  }
  return cuts;
}

ExchangeReadStatus exchange_internal::ReadJsonInRanges(const std::uint8_t* bytes, std::size_t size,
                                                       std::span<const std::size_t> cuts, std::size_t threads,
                                                       ExchangeFile& file, bool* inRanges) {
  const std::vector<std::size_t> bounds = cuts.empty() ? std::vector<std::size_t>() : RangeBounds(bytes, size, cuts);
  const bool ranges = !bounds.empty() && ReadRanges(bytes, size, bounds, threads, file);
  if (inRanges != nullptr) *inRanges = ranges;
  if (ranges) return {};
  return ReadOnePass(bytes, size, file);
}

ExchangeReadStatus exchange_internal::ReadJsonInPieces(const std::uint8_t* bytes, std::size_t size,
                                                       std::span<const std::size_t> cuts, std::size_t threads,
                                                       ExchangeFile& file, EntryTaker& taker, bool* inRanges) {
  const std::vector<std::size_t> bounds = cuts.empty() ? std::vector<std::size_t>() : RangeBounds(bytes, size, cuts);
  bool structured = false;
  bool took = false;
  const bool ranges = !bounds.empty() && ReadRangesInPieces(bytes, size, bounds, threads, taker, structured, took);
  if (inRanges != nullptr) *inRanges = ranges;
  if (ranges) {
    file = ExchangeFile();
    SetForm(file, structured);
    return {};
  }
  if (took) taker.Restart();
  return ReadOnePassInPieces(bytes, size, file, taker);
}

ExchangeReadStatus ReadJson(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings) {
  (void)warnings;
  const std::size_t threads = ThreadsForFile(size);
  const std::vector<std::size_t> cuts = CutsForFile(bytes, size, threads);
  return exchange_internal::ReadJsonInRanges(bytes, size, cuts, threads, file, nullptr);
}

ExchangeReadStatus ReadJsonInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                                Warnings& warnings) {
  (void)warnings;
  const std::size_t threads = ThreadsForFile(size);
  const std::vector<std::size_t> cuts = CutsForFile(bytes, size, threads);
  return exchange_internal::ReadJsonInPieces(bytes, size, cuts, threads, file, taker, nullptr);
}

}  // namespace strandel

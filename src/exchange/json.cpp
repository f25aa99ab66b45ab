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
// entries that changed.
#include <cctype>
#include <cstring>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

namespace strandel {

using exchange_internal::Fault;
using exchange_internal::Output;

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

namespace {

class JsonReader {
 public:
  JsonReader(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file)
      : bytes_(bytes), size_(size), file_(file) {}

  ExchangeReadStatus Read() {
    file_ = ExchangeFile();
    // One entry a line as this program writes them; other writers' files
    // may need a larger vector later.
    file_.entries.reserve(exchange_internal::CountOccurrences(bytes_, size_, "\n"));
    at_ = exchange_internal::SkipUtf8Bom(bytes_, size_);
    lineStart_ = at_;
    Blank();
    if (!Expect('{', "the file does not start with an object")) return status_;
    Blank();
    if (Peek() == '}') {
      ++at_;
    } else {
      for (;;) {
        if (!Member()) return status_;
        Blank();
        if (Peek() == ',') {
          ++at_;
          Blank();
          continue;
        }
        if (!Expect('}', "expected \",\" or \"}\" after a value")) return status_;
        break;
      }
    }
    Blank();
    if (at_ < size_) Fail("text after the object");
    if (!structured_) {
      file_.hasSources = false;
      file_.hasTargets = true;
    } else {
      file_.hasTargets = true;
    }
    return status_;
  }

 private:
  int Peek() const { return at_ < size_ ? bytes_[at_] : -1; }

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

  // The four digits after "\u", which stands at `escape`.
  bool Hex4(std::size_t escape, char16_t& unit) {
    if (size_ - at_ < 4) return FailAt(escape, "\\u needs four hexadecimal digits");
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const std::uint8_t d = bytes_[at_];
      if (std::memchr("0123456789abcdefABCDEF", d, 22) == nullptr || d == 0) {
        return FailAt(escape, "\\u needs four hexadecimal digits");
      }
      value = value * 16 + static_cast<unsigned>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
      ++at_;
    }
    unit = static_cast<char16_t>(value);
    return true;
  }

  bool String(std::u16string& text) {
    if (Peek() != '"') return Fail("expected a string");
    ++at_;
    // Room for the units the string can hold at most, made once: one for
    // each byte that starts a character up to the closing quote, two for a
    // four-byte sequence (an escape is longer than the unit it gives).
    std::size_t most = 0;
    for (std::size_t k = at_; k < size_ && bytes_[k] != '"'; ++k) {
      const std::uint8_t b = bytes_[k];
      if (b == '\\') ++k;  // the escaped byte, which may be a quote
      most += (b & 0xC0) != 0x80 ? (b >= 0xF0 ? 2 : 1) : 0;
    }
    text.reserve(text.size() + most);
    for (;;) {
      if (at_ >= size_) return Fail("unterminated string");
      const std::uint8_t c = bytes_[at_];
      if (c == '"') {
        ++at_;
        // It is kept as long as the file: room that escapes left unused
        // is given back when it is more than an eighth.
        if (text.capacity() - text.size() > text.size() / 8 + 8) text.shrink_to_fit();
        return true;
      }
      if (c < 0x20) return Fail("a control character in a string (JSON writes it as an escape)");
      if (c == '\\') {
        ++at_;
        if (at_ >= size_) return Fail("unterminated string");
        const std::uint8_t e = bytes_[at_++];
        char16_t unit = 0;
        switch (e) {
          case '"':
          case '\\':
          case '/':
            unit = e;
            break;
          case 'b':
            unit = u'\b';
            break;
          case 'f':
            unit = u'\f';
            break;
          case 'n':
            unit = u'\n';
            break;
          case 'r':
            unit = u'\r';
            break;
          case 't':
            unit = u'\t';
            break;
          case 'u':
            if (!Hex4(at_ - 2, unit)) return false;
            break;
          default:
            return FailAt(at_ - 2, "an unknown escape sequence");
        }
        text.push_back(unit);
        continue;
      }
      if (c < 0x80) {
        // Plain ASCII up to the next quote, backslash or control.
        std::size_t run = at_ + 1;
        while (run < size_ && bytes_[run] < 0x80 && bytes_[run] >= 0x20 && bytes_[run] != '"' && bytes_[run] != '\\') {
          ++run;
        }
        const std::size_t first = text.size();
        text.resize(first + run - at_);
        for (std::size_t k = at_; k < run; ++k) text[first + k - at_] = static_cast<char16_t>(bytes_[k]);
        at_ = run;
        continue;
      }
      const Utf8Sequence sequence = ReadUtf8(bytes_ + at_, size_ - at_);
      if (sequence.fault != Utf8Fault::kNone || (sequence.point >= 0xD800 && sequence.point <= 0xDFFF)) {
        return Fail("malformed UTF-8");
      }
      at_ += sequence.length;
      exchange_internal::AppendPoint(text, sequence.point);
    }
  }

  // Any value, passed over (a field of the structured form this program
  // does not know).
  bool SkipValue(int depth) {
    if (depth > 64) return Fail("values nested too deeply");
    const int c = Peek();
    if (c == '"') {
      std::u16string ignored;
      return String(ignored);
    }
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
          std::u16string key;
          if (!String(key)) return false;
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
    while (at_ < size_ && (std::isalnum(bytes_[at_]) != 0 || bytes_[at_] == '-' || bytes_[at_] == '+' ||
                           bytes_[at_] == '.')) {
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
    const std::size_t keyAt = at_;
    std::u16string key;
    if (!String(key)) return false;
    std::string narrow;
    for (const char16_t unit : key) narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    ExchangeEntry entry;
    if (!ParseExchangeId(narrow, entry.id)) {
      return FailAt(keyAt, "the key \"" + narrow.substr(0, 40) + "\" is not an ID (a decimal number)");
    }
    Blank();
    if (!Expect(':', "expected \":\" after a key")) return false;
    Blank();
    const bool object = Peek() == '{';
    if (file_.entries.empty()) {
      structured_ = object;
    } else if (object != structured_) {
      return Fail(structured_ ? "expected an object, as the first entry has" : "expected a string, as the first entry has");
    }
    if (!object) {
      if (!String(entry.target)) return false;
      entry.translated = true;
      file_.entries.push_back(std::move(entry));
      return true;
    }
    ++at_;
    entry.hasSource = false;  // until a "source" member says otherwise
    Blank();
    if (Peek() == '}') {
      ++at_;
      file_.entries.push_back(std::move(entry));
      return true;
    }
    for (;;) {
      std::u16string field;
      if (!String(field)) return false;
      Blank();
      if (!Expect(':', "expected \":\" after a key")) return false;
      Blank();
      bool ok = true;
      if (field == u"source") {
        entry.source.clear();
        ok = String(entry.source);
        entry.hasSource = true;
      } else if (field == u"target") {
        entry.target.clear();
        ok = String(entry.target);
        entry.translated = true;
      } else if (field == u"previousSource") {
        entry.previousSource.clear();
        ok = String(entry.previousSource);
        entry.hasPreviousSource = true;
      } else if (field == u"notes") {
        std::u16string notes;
        ok = String(notes);
        exchange_internal::UnitFlags flags;
        entry.notes.clear();
        exchange_internal::AppendUtf8(entry.notes, notes, true, false, flags);
      } else if (field == u"fuzzy") {
        ok = Boolean(entry.fuzzy);
      } else if (field == u"obsolete") {
        ok = Boolean(entry.obsolete);
      } else {
        ok = SkipValue(0);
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
    file_.entries.push_back(std::move(entry));
    return true;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  ExchangeFile& file_;
  ExchangeReadStatus status_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
  bool structured_ = false;
};

}  // namespace

ExchangeReadStatus ReadJson(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings) {
  (void)warnings;
  JsonReader reader(bytes, size, file);
  return reader.Read();
}

ExchangeReadStatus ReadJsonInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                                Warnings& warnings) {
  return exchange_internal::ReadWholeInto(ReadJson, bytes, size, file, taker, warnings);
}

}  // namespace strandel

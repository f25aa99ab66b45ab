// gettext PO and POT.
//
// Each entry names its ID twice: in msgctxt, which makes the entry unique
// however many strings share a source text, and in a "#:" reference, the
// field that other converters keep as the entry's location.  msgid holds the
// source, msgstr the target ("" when untranslated).  The writer lays the
// file out as gettext's own tools do without wrapping (msgcat --no-wrap):
// a string that holds a line break before its end is written as "" followed
// by one quoted line per line of it, so that those tools read the file and
// write it back byte for byte.
//
// PO is UTF-8 text of C strings: it cannot hold U+0000, nor an unpaired
// surrogate; each is written as U+FFFD and named in a warning.  An empty
// translation of a non-empty source reads back as untranslated, and gettext's
// compiler refuses an entry whose source and translation differ in a leading
// or a trailing line break: both are named too.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <span>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strandel {

using exchange_internal::Fault;
using exchange_internal::Output;
using exchange_internal::UnitFlags;

namespace {

constexpr std::string_view kFormat = "PO";

// The entries read get room for an eighth more: an update puts its result
// into the room of the file it read, new entries and all.  Room never
// touched costs address space only.
constexpr std::size_t kRoomToGrow = 8;

// The escape of each byte PO writes escaped ("n" for a line feed), or 0.
struct EscapeTable {
  char of[256] = {};
  constexpr EscapeTable() {
    of[static_cast<unsigned char>('"')] = '"';
    of[static_cast<unsigned char>('\\')] = '\\';
    of[static_cast<unsigned char>('\n')] = 'n';
    of[static_cast<unsigned char>('\t')] = 't';
    of[static_cast<unsigned char>('\r')] = 'r';
    of[static_cast<unsigned char>('\a')] = 'a';
    of[static_cast<unsigned char>('\b')] = 'b';
    of[static_cast<unsigned char>('\f')] = 'f';
    of[static_cast<unsigned char>('\v')] = 'v';
  }
};
constexpr EscapeTable kEscapes;

// The escaped form of `utf8` between quotes, appended to `out`: the bytes
// between two escapes go in as one piece.
// Whether none of eight bytes is one PO escapes: all of those are below
// 0x20 but the quote (0x22) and the backslash (0x5C).
bool NoEscapeIn(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (bytes - kOnes * 0x20) & ~bytes & kHighs;
  return (below | zeroIn(bytes ^ (kOnes * 0x22)) | zeroIn(bytes ^ (kOnes * 0x5C))) == 0;
}

void AppendQuoted(std::string& out, std::string_view utf8) {
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Eight bytes at a time past those that need no escape.
    while (i + 8 <= utf8.size()) {
      std::uint64_t bytes = 0;
      std::memcpy(&bytes, utf8.data() + i, 8);
      if (!NoEscapeIn(bytes)) break;
      i += 8;
    }
    if (i == utf8.size()) break;
    const char escape = kEscapes.of[static_cast<unsigned char>(utf8[i])];
    if (escape == 0) continue;
    out.append(utf8.data() + start, i - start);
    out.push_back('\\');
    out.push_back(escape);
    start = i + 1;
  }
  out.append(utf8.data() + start, utf8.size() - start);
  out.push_back('"');
}

// `prefix` ("", "#~ ", "#| ") `keyword` and the string, one quoted line per
// line of it when it has a line break before its end.
void AppendKeyword(std::string& out, std::string_view prefix, std::string_view keyword, std::string_view utf8) {
  out.append(prefix);
  out.append(keyword);
  out.push_back(' ');
  const std::size_t firstBreak = utf8.find('\n');
  if (firstBreak == std::string_view::npos || firstBreak + 1 == utf8.size()) {
    AppendQuoted(out, utf8);
    out.push_back('\n');
    return;
  }
  out.append("\"\"\n");
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    end = end == std::string_view::npos ? utf8.size() : end + 1;
    out.append(prefix);
    AppendQuoted(out, utf8.substr(start, end - start));
    out.push_back('\n');
    start = end;
  }
}

// The quoted PO form of one line of the code units `text`, from unit `from`
// through the next line break (or to the end), written from `at`, which has
// room for 3 * (text.size() - from) + 2 bytes; returns the end, and in
// `from` the unit after the line.  The same bytes as the UTF-8 of the units
// (U+0000 and unpaired surrogates as U+FFFD, noted in `flags`) escaped by
// AppendQuoted, in one pass without the UTF-8 in between: the writer's
// hottest loop.
char* PutQuotedLine(char* at, std::u16string_view text, std::size_t& from, UnitFlags& flags) {
  *at++ = '"';
  std::size_t i = from;
  for (; i < text.size(); ++i) {
    i = exchange_internal::CopyPlainRun(text, i, at, exchange_internal::PlainInQuotes);
    if (i == text.size()) break;
    const char16_t unit = text[i];
    if (unit < 0x80 && unit != 0) {
      const char escape = kEscapes.of[unit];
      if (escape != 0) *at++ = '\\';
      *at++ = escape != 0 ? escape : static_cast<char>(unit);
      if (unit == u'\n') {
        ++i;
        break;
      }
      continue;
    }
    char32_t point = unit;
    if (unit == 0) {
      flags.nul = true;
      point = 0xFFFD;
    } else if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      point = CombineSurrogates(unit, text[i + 1]);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      flags.loneSurrogate = true;
      point = 0xFFFD;
    }
    at += PutUtf8(at, point);
  }
  from = i;
  *at++ = '"';
  return at;
}

// AppendKeyword for a string of code units: the same lines, the units
// turned into quoted UTF-8 through `scratch` (kept from entry to entry, so
// its room is neither allocated nor cleared again), and a warning naming
// the ID when they held what PO cannot carry.
void AppendKeywordUnits(std::string& out, std::string& scratch, std::string_view prefix, std::string_view keyword,
                        std::u16string_view text, std::uint32_t id, std::string_view what, Warnings& warnings) {
  if (scratch.size() < 3 * text.size() + 2) scratch.resize(3 * text.size() + 2);
  UnitFlags flags;
  out.append(prefix);
  out.append(keyword);
  out.push_back(' ');
  // The first line, then whether there are more.
  std::size_t next = 0;
  const char* to = PutQuotedLine(scratch.data(), text, next, flags);
  if (next < text.size()) {
    out.append("\"\"\n");
    for (;;) {
      out.append(prefix);
      out.append(scratch.data(), static_cast<std::size_t>(to - scratch.data()));
      out.push_back('\n');
      if (next == text.size()) break;
      to = PutQuotedLine(scratch.data(), text, next, flags);
    }
  } else {
    out.append(scratch.data(), static_cast<std::size_t>(to - scratch.data()));
    out.push_back('\n');
  }
  const std::string lost = exchange_internal::LostUnits(flags);
  if (!lost.empty()) exchange_internal::WarnNotCarried(warnings, kFormat, id, what, lost + " written as U+FFFD");
}

// The value of the header field `name` that a file read had, or "".
std::string_view HeaderValue(const ExchangeFile& file, std::string_view name) {
  for (const auto& [field, value] : file.poHeader) {
    if (field == name) return value;
  }
  return {};
}

bool IsWrittenField(std::string_view name) {
  return name == "Project-Id-Version" || name == "PO-Revision-Date" || name == "Last-Translator" ||
         name == "Language-Team";
}

void AppendHeader(std::string& out, const ExchangeFile& file, bool templateOnly) {
  // gettext's fields in gettext's order, with what a file read had in them;
  // then the fields this program derives; then any other field it had.
  std::string header;
  for (const std::string_view name : {"Project-Id-Version", "PO-Revision-Date", "Last-Translator", "Language-Team"}) {
    header.append(name).append(": ").append(HeaderValue(file, name)).append("\n");
  }
  header += "Language: ";
  if (!templateOnly) header += file.targetLanguage;
  header +=
      "\n"
      "MIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=UTF-8\n"
      "Content-Transfer-Encoding: 8bit\n";
  if (!file.sourceLanguage.empty()) header += "X-Source-Language: " + file.sourceLanguage + "\n";
  for (const auto& [name, value] : file.poHeader) {
    if (!IsWrittenField(name)) header += name + ": " + value + "\n";
  }
  out.append("msgid \"\"\n");
  AppendKeyword(out, "", "msgstr", header);
}

// Free text as comment lines, `marker` and a blank before each.  A comment
// ends at its line break and holds no U+0000: a CR (alone or before a LF) is
// a line break here, a U+0000 is left out, and either is named.
void AppendCommentLines(std::string& out, std::string_view marker, std::string_view text, std::uint32_t id,
                        std::string_view what, Warnings& warnings) {
  bool lost = false;
  std::string line;
  auto put = [&] {
    out.append(marker);
    if (!line.empty()) out.append(" ").append(line);
    out.push_back('\n');
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      put();
    } else if (c == '\r') {
      lost = true;
      put();
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\0') {
      lost = true;
    } else {
      line.push_back(c);
    }
  }
  put();
  if (lost) {
    exchange_internal::WarnNotCarried(warnings, kFormat, id, what,
                                      "a comment line holds no CR or U+0000: a CR written as a line break, U+0000 "
                                      "left out");
  }
}

bool StartsWithBreak(std::u16string_view text) { return !text.empty() && text.front() == u'\n'; }
bool EndsWithBreak(std::u16string_view text) { return !text.empty() && text.back() == u'\n'; }

// What gettext's tools make of a translation that the writer carries:
// whether it is empty, and whether it and its source start and end with a
// line break.
void WarnAboutTarget(const EntryView& entry, std::string_view id, bool empty, bool sourceStartsWithBreak,
                     bool sourceEndsWithBreak, bool startsWithBreak, bool endsWithBreak, Warnings& warnings) {
  if (empty && !entry.source.empty()) {
    exchange_internal::WarnNotCarried(warnings, kFormat, entry.id, "target",
                                      "an empty translation reads back as untranslated");
  } else if (!empty && (sourceStartsWithBreak != startsWithBreak || sourceEndsWithBreak != endsWithBreak)) {
    warnings.Add("entries msgfmt refuses",
                 "ID " + std::string(id) +
                     ": msgfmt refuses the entry: its source and translation differ in a leading or trailing "
                     "line break");
  }
}

// Whether the string a keyword of the writer's own lines holds starts and
// ends with a line break.  `value` runs from the opening quote of the
// keyword's line through the line feed that ends its last line: an escaped
// "\n" at the start of its first piece (the line after `""` when it is
// written over several lines), and at the end of its last (an "n" after an
// odd run of backslashes, before the closing quote).
void ValueBreaks(std::string_view value, bool& startsWithBreak, bool& endsWithBreak) {
  std::string_view first = value;
  if (first.starts_with("\"\"\n") && first.size() > 3) first.remove_prefix(3);
  startsWithBreak = first.starts_with("\"\\n");
  const std::size_t quote = value.size() - 2;  // the closing quote, before the line feed
  std::size_t backslashes = 0;
  for (std::size_t i = quote - 1; i > 0 && value[i - 1] == '\\'; --i) ++backslashes;
  endsWithBreak = value[quote - 1] == 'n' && backslashes % 2 == 1;
}

// Where the msgstr line of an entry's lines as the writer lays them out
// (ExchangeEntry::poLines) starts, or npos for lines not laid out so; `id`
// is the entry's ID as written.  Such lines are "#: ID", "msgctxt \"ID\"",
// the msgid and the msgstr, each keyword's continuation lines quoted
// pieces: the msgstr line is the first after the msgid's first line that is
// not one.  Found with one memchr a line.
std::size_t MsgidLine(std::string_view id) { return 3 + id.size() + 1 + 9 + id.size() + 2; }

std::size_t MsgstrLine(std::string_view lines, std::string_view id) {
  const std::size_t msgid = MsgidLine(id);
  if (lines.size() <= msgid || lines.substr(msgid).substr(0, 7) != "msgid \"") return std::string_view::npos;
  std::size_t line = msgid;
  do {
    const void* feed = std::memchr(lines.data() + line, '\n', lines.size() - line);
    if (feed == nullptr) return std::string_view::npos;
    line = static_cast<std::size_t>(static_cast<const char*>(feed) - lines.data()) + 1;
  } while (line < lines.size() && lines[line] == '"');
  return lines.substr(line).substr(0, 8) == "msgstr \"" ? line : std::string_view::npos;
}

// Whether the source and the translation in such lines start and end with
// a line break: read from the lines, which are being copied anyway, not
// from the entry's strings elsewhere in memory.  False (nothing set) for
// lines not laid out so.
bool LinesBreaks(std::string_view lines, std::string_view id, bool& sourceStarts, bool& sourceEnds,
                 bool& targetStarts, bool& targetEnds) {
  const std::size_t msgstr = MsgstrLine(lines, id);
  if (msgstr == std::string_view::npos) return false;
  const std::size_t msgid = MsgidLine(id);
  ValueBreaks(lines.substr(msgid + 6, msgstr - (msgid + 6)), sourceStarts, sourceEnds);
  ValueBreaks(lines.substr(msgstr + 7), targetStarts, targetEnds);
  return true;
}

// Whether the lines a PO file read held for the entry (ExchangeEntry::
// poLines) are still the ones written for it: an entry of no more than an
// ID, a source and a translation, whose lines start with its reference.
bool WritesReadLines(const EntryView& entry, bool templateOnly, std::string_view id) {
  if (entry.poLines.empty() || templateOnly || entry.obsolete || entry.fuzzy || entry.hasPreviousSource ||
      !entry.comments.empty() || !entry.notes.empty() || !entry.flags.empty()) {
    return false;
  }
  const std::string_view lines = entry.poLines;
  return lines.size() > id.size() + 4 && lines.starts_with("#: ") && lines.substr(3, id.size()) == id &&
         lines[3 + id.size()] == '\n';
}

// An ID as the formats write it (FormatExchangeId: signed decimal), in a
// buffer of the caller's, without a string of its own per entry.
struct IdText {
  char digits[12];  // "-2147483648"
  std::size_t size;
  explicit IdText(std::uint32_t id)
      : size(static_cast<std::size_t>(
            std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(id)).ptr - digits)) {}
  std::string_view view() const { return {digits, size}; }
};

// One entry, with the blank line before it, appended to `text`; `utf8` is
// the caller's scratch for the entry's strings.
void AppendEntry(const EntryView& entry, bool templateOnly, std::string& text, std::string& utf8,
                 Warnings& warnings) {
  const bool translated = entry.translated && !templateOnly;
  // An obsolete entry without a translation has nothing to keep; gettext's
  // tools drop it too.
  if (entry.obsolete && !translated) return;
  const IdText idText(entry.id);
  const std::string_view id = idText.view();
  text.push_back('\n');
  if (WritesReadLines(entry, templateOnly, id)) {
    text.append(entry.poLines);
    if (translated) {
      bool sourceStarts = false, sourceEnds = false, startsWithBreak = false, endsWithBreak = false;
      if (!LinesBreaks(entry.poLines, id, sourceStarts, sourceEnds, startsWithBreak, endsWithBreak)) {
        sourceStarts = StartsWithBreak(entry.source);
        sourceEnds = EndsWithBreak(entry.source);
        if (entry.targetInPoLines) {
          ValueBreaks(entry.poLines.substr(entry.poLines.rfind("\nmsgstr ") + 8), startsWithBreak, endsWithBreak);
        }
      }
      if (!entry.targetInPoLines) {
        startsWithBreak = StartsWithBreak(entry.target);
        endsWithBreak = EndsWithBreak(entry.target);
      }
      WarnAboutTarget(entry, id, !entry.targetInPoLines && entry.target.empty(), sourceStarts, sourceEnds,
                      startsWithBreak, endsWithBreak, warnings);
    }
    return;
  }
  const std::string_view prefix = entry.obsolete ? "#~ " : "";
  if (!entry.comments.empty()) AppendCommentLines(text, "#", entry.comments, entry.id, "comments", warnings);
  if (!entry.notes.empty()) AppendCommentLines(text, "#.", entry.notes, entry.id, "notes", warnings);
  if (!entry.obsolete) text.append("#: ").append(id).push_back('\n');
  if (entry.fuzzy && translated) {
    text.append(entry.flags.empty() ? "#, fuzzy\n" : "#, fuzzy, " + std::string(entry.flags) + "\n");
  } else if (!entry.flags.empty()) {
    text.append("#, " + std::string(entry.flags) + "\n");
  }
  if (entry.hasPreviousSource && !templateOnly) {
    AppendKeywordUnits(text, utf8, entry.obsolete ? "#~| " : "#| ", "msgid", entry.previousSource, entry.id,
                       "previous source", warnings);
  }
  AppendKeyword(text, prefix, "msgctxt", id);
  AppendKeywordUnits(text, utf8, prefix, "msgid", entry.source, entry.id, "source", warnings);
  if (translated) {
    // An entry changed without DropPoLines has its translation in the
    // lines it had still.  Those lines are the writer's own, so its msgstr
    // lines are what writing the translation again gives (and what the
    // reader keeps holds nothing PO cannot carry): copied as they are, the
    // prefix of an obsolete entry before each.
    const std::size_t msgstr = entry.targetInPoLines ? MsgstrLine(entry.poLines, id) : std::string_view::npos;
    if (msgstr != std::string_view::npos) {
      const std::string_view lines = entry.poLines.substr(msgstr);
      if (prefix.empty()) {
        text.append(lines);
      } else {
        for (std::size_t at = 0; at < lines.size();) {
          const std::size_t end = lines.find('\n', at) + 1;
          text.append(prefix).append(lines.substr(at, end - at));
          at = end;
        }
      }
      bool startsWithBreak = false, endsWithBreak = false;
      ValueBreaks(lines.substr(7), startsWithBreak, endsWithBreak);
      WarnAboutTarget(entry, id, lines.substr(7) == "\"\"\n", StartsWithBreak(entry.source),
                      EndsWithBreak(entry.source), startsWithBreak, endsWithBreak, warnings);
      return;
    }
    ExchangeEntry taken;
    if (entry.targetInPoLines) {
      taken.poLines = entry.poLines;
      taken.targetInPoLines = true;
      DropPoLines(taken);
    }
    const std::u16string_view units = entry.targetInPoLines ? std::u16string_view(taken.target) : entry.target;
    AppendKeywordUnits(text, utf8, prefix, "msgstr", units, entry.id, "target", warnings);
    WarnAboutTarget(entry, id, units.empty(), StartsWithBreak(entry.source), EndsWithBreak(entry.source),
                    StartsWithBreak(units), EndsWithBreak(units), warnings);
    return;
  }
  AppendKeyword(text, prefix, "msgstr", "");
}

class PoWriter final : public exchange_internal::FormatWriter {
 public:
  PoWriter(const ExchangeFile& file, bool templateOnly) : file_(file), templateOnly_(templateOnly) {}
  void Head(std::string& text, Warnings&) override { AppendHeader(text, file_, templateOnly_); }
  void Entries(std::span<const EntryView> entries, std::string& text, Warnings& warnings) const override {
    std::string utf8;
    for (const EntryView& entry : entries) AppendEntry(entry, templateOnly_, text, utf8, warnings);
  }
  void Tail(std::size_t, std::string&, Warnings&) override {}

 private:
  const ExchangeFile& file_;
  bool templateOnly_;
};

}  // namespace

namespace exchange_internal {

std::unique_ptr<FormatWriter> MakePoWriter(const ExchangeFile& file, bool templateOnly) {
  return std::make_unique<PoWriter>(file, templateOnly);
}

}  // namespace exchange_internal

bool WritePo(const ExchangeFile& file, bool templateOnly, ByteSink& sink, Warnings& warnings) {
  PoWriter writer(file, templateOnly);
  return exchange_internal::WriteWhole(writer, file, sink, warnings);
}

// ---- Reading --------------------------------------------------------------

namespace {

// The bytes of a keyword: the reader takes the longest run of them as the
// word, so that "msgid_plural", "msgstr[0]" and "msgidx" are words of their
// own, refused by name: ASCII letters and digits, "_", "[" and "]".
struct WordTable {
  bool of[256] = {};
  constexpr WordTable() {
    for (int c = '0'; c <= '9'; ++c) of[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = true;
    of[static_cast<unsigned char>('_')] = of[static_cast<unsigned char>('[')] = of[static_cast<unsigned char>(']')] =
        true;
  }
};
constexpr WordTable kWordBytes;

#if !defined(__SSE2__)
// Whether each of eight bytes between the quotes of a string stands for
// itself and is ASCII: none below the space (a control, U+0000, the line's
// end), none past 0x7F, neither the quote nor the backslash.  A borrow
// across bytes can only report a plain byte as special, which costs the
// slow path.
bool PlainAsciiBytes(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (bytes - kOnes * 0x20) & ~bytes;
  return ((bytes | below) & kHighs) == 0 && (zeroIn(bytes ^ (kOnes * 0x22)) | zeroIn(bytes ^ (kOnes * 0x5C))) == 0;
}
#endif

// How many times "msgstr " occurs in the bytes (CountOccurrences), the
// reader's count of its entries before it reads them.  With SSE2, sixteen
// places at a time: only a place whose first and last bytes are those of
// the word is compared whole (a search for the first byte alone stops at
// every "m" of the text).
std::size_t CountMsgstr(const std::uint8_t* bytes, std::size_t size) {
  std::size_t count = 0, at = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8('m'), last = _mm_set1_epi8(' ');
  for (; size - at >= 16 + 6; at += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 6));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    for (; mask != 0; mask &= mask - 1) {
      if (std::memcmp(bytes + at + std::countr_zero(mask) + 1, "sgstr", 5) == 0) ++count;
    }
  }
#endif
  return count + exchange_internal::CountOccurrences(bytes + at, size - at, "msgstr ");
}

// A string of an entry while it is read: the code units of its bytes, made
// as they are unescaped, in room kept from entry to entry, so that the
// entry's own string is allocated once, at its size.  The bytes the
// escapes and the quoted pieces give are UTF-8 to be read as one text, with
// the one reading of UTF-8 (ReadUtf8): a character whose bytes come from
// several escapes ("\303\251") or pieces ("\xC3" "\xA9") is one character, a
// malformed sequence or a surrogate's three bytes a fault.  The fault is
// only answered once the entry is whole, at the string's keyword (bytes made
// by escapes have no place in the file): here it is only noted.
class PoUnits {
 public:
  void Clear() {
    to_ = room_.data();
    limit_ = room_.data() + room_.size();
    any_ = false;
    bad_ = false;
    have_ = 0;
  }
  // Whether the string holds any byte; whether its UTF-8 was well-formed.
  bool any() const { return any_; }
  bool good() const { return !bad_ && have_ == 0; }
  std::u16string_view view() const { return {room_.data(), static_cast<std::size_t>(to_ - room_.data())}; }
  void CopyTo(std::u16string& out) const { out.assign(view()); }

  // What ReadString gives: whether a piece held bytes, a run of ASCII bytes
  // standing for themselves (sixteen bytes loaded, or eight), one ASCII
  // byte (itself or from an escape), a byte past ASCII from an escape, and
  // the bytes past ASCII from `at` in the file (a whole sequence where it is
  // there, else its first byte), answering the byte after them.
  void Piece(bool held) { any_ = any_ || held; }
#if defined(__SSE2__)
  // Sixteen bytes of which the first `plain` are ASCII standing for
  // themselves: all sixteen widened into the room, those kept.
  void Plain16(const std::uint8_t* bytes, std::size_t plain) {
    if (plain == 0) return;
    if (have_ != 0) bad_ = true;
    if (limit_ - to_ < 16) Grow(16);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to_), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to_ + 8), _mm_unpackhi_epi8(v, zero));
    to_ += plain;
  }
#else
  void Plain(const std::uint8_t* bytes) {
    if (have_ != 0) bad_ = true;  // a sequence cut short by ASCII
    if (limit_ - to_ < 8) Grow(8);
    for (int k = 0; k < 8; ++k) to_[k] = static_cast<char16_t>(bytes[k]);
    to_ += 8;
  }
#endif
  void Ascii(std::uint8_t byte) {
    if (have_ != 0) bad_ = true;
    if (limit_ == to_) Grow(1);
    *to_++ = static_cast<char16_t>(byte);
  }
  void Value(std::uint8_t byte) {
    if (byte < 0x80) {
      Ascii(byte);
    } else {
      Feed(byte);
    }
  }
  std::size_t High(const std::uint8_t* bytes, std::size_t at, std::size_t size) {
    if (have_ == 0) {
      const Utf8Sequence sequence = ReadUtf8(bytes + at, size - at);
      if (sequence.fault == Utf8Fault::kNone) {
        Point(sequence.point);
        return at + sequence.length;
      }
    }
    Feed(bytes[at]);
    return at + 1;
  }

 private:
  // One byte past ASCII of a sequence whose bytes come one by one.
  void Feed(std::uint8_t byte) {
    if (have_ == 0) {
      need_ = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3 : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
      if (need_ == 0) {
        bad_ = true;  // a byte that starts no sequence
        return;
      }
      pending_[have_++] = byte;
      return;
    }
    if ((byte & 0xC0) != 0x80) {
      bad_ = true;  // cut short
      have_ = 0;
      return;
    }
    pending_[have_++] = byte;
    if (have_ < need_) return;
    const Utf8Sequence sequence = ReadUtf8(pending_, have_);
    have_ = 0;
    if (sequence.fault != Utf8Fault::kNone) {
      bad_ = true;
    } else {
      Point(sequence.point);
    }
  }
  void Point(char32_t point) {
    if (point >= 0xD800 && point <= 0xDFFF) {
      bad_ = true;  // PO text holds no surrogate, paired or not
      return;
    }
    if (limit_ - to_ < 2) Grow(2);
    to_ = PutUtf16(to_, point);
  }
  void Grow(std::size_t more) {
    const std::size_t used = static_cast<std::size_t>(to_ - room_.data());
    room_.resize(std::max<std::size_t>({64, 2 * room_.size(), used + more}));
    to_ = room_.data() + used;
    limit_ = room_.data() + room_.size();
  }

  std::u16string room_;
  char16_t* to_ = nullptr;
  char16_t* limit_ = nullptr;
  bool any_ = false;
  bool bad_ = false;
  std::uint8_t pending_[4] = {};
  std::uint8_t have_ = 0, need_ = 0;
};

// The bytes of a string, unescaped, for the strings read as bytes: a
// msgctxt (an ID) and the header's msgstr (its fields, kept as they are).
struct PoBytes {
  std::string& text;
  void Piece(bool) {}
#if defined(__SSE2__)
  void Plain16(const std::uint8_t* bytes, std::size_t plain) { text.append(reinterpret_cast<const char*>(bytes), plain); }
#else
  void Plain(const std::uint8_t* bytes) { text.append(reinterpret_cast<const char*>(bytes), 8); }
#endif
  void Ascii(std::uint8_t byte) { text.push_back(static_cast<char>(byte)); }
  void Value(std::uint8_t byte) { text.push_back(static_cast<char>(byte)); }
  std::size_t High(const std::uint8_t* bytes, std::size_t at, std::size_t) {
    text.push_back(static_cast<char>(bytes[at]));
    return at + 1;
  }
};

// What one quoted piece of a string held, for the writer's lines: where its
// quotes stand, whether each escape in it is one the writer writes and each
// byte it writes raw is raw, its line breaks (escaped "\n") and where the
// last one ended.
struct PoPiece {
  std::size_t open = 0, close = 0;
  bool writersEscapes = true;
  std::size_t breaks = 0;
  std::size_t lastBreakEnd = 0;
};

// The quoted pieces of a string laid out as the writer lays its UTF-8 out
// (AppendKeyword): one piece holding no line break before its end, or an
// empty first piece and then one piece for each line of the string (each
// but the last ending with its line break, none holding another), when
// the string has a line break before its end, that is, at least two lines.
struct PoShape {
  std::size_t pieces = 0;
  bool firstEmpty = false, firstSplit = false;  // the first piece: empty; a break before its end
  bool linesOk = true;                          // the pieces after the first: each a line of the string
  bool lastEndsWithBreak = false;
  void Add(const PoPiece& piece) {
    const bool endsWithBreak = piece.breaks != 0 && piece.lastBreakEnd == piece.close;
    const bool inner = piece.breaks > (endsWithBreak ? 1 : 0);
    if (pieces == 0) {
      firstEmpty = piece.close == piece.open + 1;
      firstSplit = inner;
    } else {
      if (pieces >= 2 && !lastEndsWithBreak) linesOk = false;
      if (inner || piece.close == piece.open + 1) linesOk = false;
    }
    lastEndsWithBreak = endsWithBreak;
    ++pieces;
  }
  bool Writers() const { return pieces == 1 ? !firstSplit : pieces >= 3 && firstEmpty && linesOk; }
};

// One entry while it is read.
struct PoEntry {
  // Where the entry's first keyword stands (line and column from 1), and
  // the keywords of its strings: the places of the faults found once the
  // entry is whole.
  struct Marks {
    std::size_t line = 0, column = 0;
    std::size_t idLine = 0, idColumn = 0, strLine = 0, strColumn = 0, previousLine = 0, previousColumn = 0;
    std::size_t contextLine = 0, contextColumn = 0;
    std::size_t strAt = 0;  // the byte of the msgstr keyword
    bool hasContext = false, hasId = false, hasStr = false, hasPrevious = false, hasNotes = false, hasComments = false;
    bool fuzzy = false, obsolete = false;
    // The msgstr of an entry that has neither msgctxt nor a reference by
    // the time it comes: the header's, read as bytes (`header`).
    bool strAsBytes = false;
    // The ID of a "#:" reference that is one ID alone ("#: 12"): the ID of
    // an entry whose msgctxt another tool dropped.
    bool hasReference = false;
    std::uint32_t reference = 0;
    std::size_t referenceAt = 0;  // the byte where the "#:" line of that ID starts
  } marks;
  // Whether the entry's lines, from its "#:" reference on, are so far those
  // the writer writes (read with the lines kept; see KeepLines).
  struct Layout {
    bool ok = false;
    int stage = 0;          // 1 after the reference, 2 after msgctxt, 3 in msgid, 4 in msgstr
    std::size_t next = 0;   // the byte where the entry's next line must start
    PoShape id, str;
  } layout;
  std::string context, header, notes, comments, flags;
  PoUnits id, str, previous;

  // Empty again, keeping the strings' room for the next entry.
  void Reset() {
    marks = Marks();
    layout = Layout();
    context.clear();
    header.clear();
    notes.clear();
    comments.clear();
    flags.clear();
    id.Clear();
    str.Clear();
    previous.Clear();
  }
};

class PoReader {
 public:
  PoReader(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, bool keepLines)
      : bytes_(bytes), size_(size), file_(file), keepLines_(keepLines) {
    entry_.Reset();
  }

  // A reader of the lines of bytes [begin, end) alone, as if the file
  // started at `begin` (see ReadRanges), its entries put into `slots` in
  // order; `first` for the range that starts the file.
  PoReader(const std::uint8_t* bytes, std::size_t begin, std::size_t end, ExchangeFile& file, bool keepLines,
           bool first, std::span<ExchangeEntry> slots)
      : bytes_(bytes),
        size_(end),
        file_(file),
        keepLines_(keepLines),
        begin_(begin),
        first_(first),
        slots_(slots),
        inRange_(true),
        inSlots_(true) {
    entry_.Reset();
  }

  ExchangeReadStatus Read() {
    file_ = ExchangeFile();
    file_.hasTargets = true;
    const std::size_t count = CountMsgstr(bytes_, size_);
    file_.entries.reserve(count + count / kRoomToGrow);
    return ReadLines(exchange_internal::SkipUtf8Bom(bytes_, size_));
  }

  // The entries go to `pieces` instead of the file's list: a range's all
  // (ReadRange), which the caller hands over as one piece, or, in one pass
  // (ReadInPieces), handed to `taker` every `perPiece` of them as they come,
  // so that no more than a piece of them is held at a time.
  void CollectInto(std::vector<ExchangeEntry>& pieces) {
    collect_ = &pieces;
    inSlots_ = false;
  }
  ExchangeReadStatus ReadInPieces(EntryTaker& taker, std::size_t perPiece) {
    file_ = ExchangeFile();
    file_.hasTargets = true;
    taker_ = &taker;
    perPiece_ = perPiece == 0 ? 1 : perPiece;
    collect_->reserve(std::min(perPiece_, CountMsgstr(bytes_, size_)));
    ReadLines(exchange_internal::SkipUtf8Bom(bytes_, size_));
    if (status_.ok && !collect_->empty()) HandOver();
    return status_;
  }

  // The lines of the range; whether its last entry had its msgstr before
  // the range's end, and how many slots it filled.
  ExchangeReadStatus ReadRange() { return ReadLines(first_ ? exchange_internal::SkipUtf8Bom(bytes_, size_) : begin_); }
  bool endedAfterMsgstr() const { return endedAfterMsgstr_; }
  std::size_t slotsUsed() const { return used_; }

 private:
  // What the line readers answer: the end of the line read (its line feed,
  // or the end of the bytes), or kFailed once status_ holds a fault.
  static constexpr std::size_t kFailed = ~std::size_t{0};

  ExchangeReadStatus ReadLines(std::size_t at) {
    while (at < size_) {
      ++line_;
      lineStart_ = at;
      const std::size_t end = ReadLine(at);
      if (end == kFailed) return status_;
      at = end + 1;
    }
    lineStart_ = size_;  // the last entry ends with the file
    endedAfterMsgstr_ = entry_.marks.hasStr;
    Finish();
    return status_;
  }

  enum class Field { kNone, kContext, kId, kStr, kPrevious };

  bool Fail(std::size_t at, std::string reason) {
    status_ = Fault(line_, ColumnOf(at), std::move(reason));
    return false;
  }
  std::size_t Failed(std::size_t at, std::string reason) {
    Fail(at, std::move(reason));
    return kFailed;
  }

  // The column (from 1, in characters) of byte `at` of the current line.
  std::size_t ColumnOf(std::size_t at) const {
    std::size_t column = 1;
    for (std::size_t i = lineStart_; i < at && i < size_; ++i) column += (bytes_[i] & 0xC0) != 0x80 ? 1 : 0;
    return column;
  }

  // A fault found once an entry is whole, at a place recorded while it was read.
  bool FailAt(std::size_t line, std::size_t column, std::string reason) {
    status_ = Fault(line, column, std::move(reason));
    return false;
  }

  // The entry's first keyword is at byte `at` of the current line.
  void StartEntry(std::size_t at) {
    if (entry_.marks.line != 0) return;
    entry_.marks.line = line_;
    entry_.marks.column = ColumnOf(at);
  }

  static bool IsBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

  // The line feed that ends the line holding byte `at`, or the end.
  std::size_t LineEnd(std::size_t at) const {
    const void* end = std::memchr(bytes_ + at, '\n', size_ - at);
    return end == nullptr ? size_ : static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes_);
  }

  // One line of a comment or note, the bytes from `text` to the line's end,
  // added to `out` after a line feed when it already holds a line.  The
  // writer ends a comment line at every CR and leaves U+0000 out, so that
  // gettext's tools read what it wrote; read the same way, a lone CR inside a
  // line is a line break, and a U+0000 byte is refused where it stands, as in
  // a string.  CRs before the line feed belong to the line break.
  bool AppendComment(std::string& out, bool& has, std::size_t text, std::size_t end) {
    std::size_t stop = end;
    while (stop > text && bytes_[stop - 1] == '\r') --stop;
    if (const void* nul = std::memchr(bytes_ + text, 0, stop - text); nul != nullptr) {
      return Fail(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes_),
                  "a U+0000 byte in a comment, where gettext's tools end it");
    }
    if (has) out.push_back('\n');
    const std::size_t first = out.size();
    out.append(reinterpret_cast<const char*>(bytes_ + text), stop - text);
    for (std::size_t i = first; i < out.size(); ++i) {
      if (out[i] == '\r') out[i] = '\n';
    }
    has = true;
    return true;
  }

  // The line that starts at `at`.  A string's line is read to its end by
  // the string's own reading, without a search for the line feed first.
  std::size_t ReadLine(std::size_t at) {
    while (at < size_ && IsBlank(bytes_[at])) ++at;
    if (at == size_) return size_;
    const std::uint8_t c = bytes_[at];
    if (c == '\n') return at;
    if (c == '\r' && (at + 1 == size_ || bytes_[at + 1] == '\n')) return at + 1;
    if (c == '#') {
      const std::size_t lineEnd = LineEnd(at);
      std::size_t stop = lineEnd;
      if (bytes_[stop - 1] == '\r') --stop;
      return ReadComment(at, stop, lineEnd);
    }
    const PoEntry::Marks& marks = entry_.marks;
    if (marks.obsolete && (marks.hasContext || marks.hasId) && !(marks.hasStr && c != '"')) {
      return Failed(at, "a line without \"#~\" inside an obsolete entry");
    }
    return ReadKeywordLine(at);
  }

  // A line starting "#" at `at`, its text to `end` (a CR before the line
  // feed left out), its line feed at `lineEnd`.
  std::size_t ReadComment(std::size_t at, std::size_t end, std::size_t lineEnd) {
    PoEntry::Marks& marks = entry_.marks;
    if (at + 1 < end && bytes_[at + 1] == '~') {
      // An obsolete entry: its lines are those of any entry behind "#~".
      std::size_t rest = at + 2;
      if (rest < end && bytes_[rest] == '|') return ReadPrevious(rest + 1, end, true);
      while (rest < end && IsBlank(bytes_[rest])) ++rest;
      if (rest == end) return lineEnd;
      if (marks.hasStr && !IsContinuation(rest, end) && !Finish()) return kFailed;
      entry_.layout.ok = false;  // the writer's lines of an entry hold no "#~" line
      if (!marks.obsolete && (marks.hasContext || marks.hasId)) {
        return Failed(at, "an obsolete line inside an entry that is not obsolete");
      }
      marks.obsolete = true;
      return ReadKeywordLine(rest);
    }
    if (marks.hasStr && !Finish()) return kFailed;
    // The writer's lines of an entry hold no "#" line after its reference
    // (the reference itself starts them again, below).
    entry_.layout.ok = false;
    if (at + 1 < end && bytes_[at + 1] == '.') {
      std::size_t text = at + 2;
      if (text < end && bytes_[text] == ' ') ++text;
      // A note line ends at its line break; CRs before it are the break's.
      return AppendComment(entry_.notes, marks.hasNotes, text, end) ? lineEnd : kFailed;
    }
    if (at + 1 < end && bytes_[at + 1] == ',') {
      // CRs before the line feed belong to the line break, as in a comment.
      std::size_t stop = end;
      while (stop > at + 2 && bytes_[stop - 1] == '\r') --stop;
      const std::string_view flags(reinterpret_cast<const char*>(bytes_ + at + 2), stop - at - 2);
      std::size_t start = 0;
      while (start < flags.size()) {
        std::size_t comma = flags.find(',', start);
        if (comma == std::string_view::npos) comma = flags.size();
        std::string_view flag = flags.substr(start, comma - start);
        // A flag is a word: the blanks and CRs around it are not its own
        // (written back after ", ", a CR at its end would become the line's).
        auto around = [](char c) { return IsBlank(static_cast<std::uint8_t>(c)) || c == '\r'; };
        while (!flag.empty() && around(flag.front())) flag.remove_prefix(1);
        while (!flag.empty() && around(flag.back())) flag.remove_suffix(1);
        if (flag == "fuzzy") {
          marks.fuzzy = true;
        } else if (!flag.empty()) {
          if (!entry_.flags.empty()) entry_.flags.append(", ");
          entry_.flags.append(flag);
        }
        start = comma + 1;
      }
      return lineEnd;
    }
    if (at + 1 < end && bytes_[at + 1] == '|') return ReadPrevious(at + 2, end, false);
    if (at + 1 < end && bytes_[at + 1] == ':' && !marks.hasReference) {
      std::string_view words(reinterpret_cast<const char*>(bytes_ + at + 2), end - at - 2);
      while (!words.empty() && IsBlank(static_cast<std::uint8_t>(words.front()))) words.remove_prefix(1);
      while (!words.empty() && IsBlank(static_cast<std::uint8_t>(words.back()))) words.remove_suffix(1);
      marks.hasReference = ParseExchangeId(words, marks.reference);
      marks.referenceAt = lineStart_;
      if (keepLines_ && marks.hasReference) {
        // The writer's reference: "#: ", the ID as it writes it, the line feed.
        const std::size_t idAt = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(words.data()) - bytes_);
        entry_.layout.ok = at == lineStart_ && idAt == at + 3 && idAt + words.size() == lineEnd &&
                           lineEnd < size_ && words == IdText(marks.reference).view();
        entry_.layout.stage = 1;
        entry_.layout.next = lineEnd + 1;
        return lineEnd;
      }
    }

    if (at + 1 == end || IsBlank(bytes_[at + 1])) {
      // A translator's comment: "#", a blank, the text to the line break.
      std::size_t text = at + 1;
      if (text < end && IsBlank(bytes_[text])) ++text;
      return AppendComment(entry_.comments, marks.hasComments, text, end) ? lineEnd : kFailed;
    }
    return lineEnd;  // other references
  }

  bool IsContinuation(std::size_t at, std::size_t end) const {
    while (at < end && IsBlank(bytes_[at])) ++at;
    return at < end && bytes_[at] == '"';
  }

  std::size_t ReadPrevious(std::size_t at, std::size_t end, bool obsolete) {
    PoEntry::Marks& marks = entry_.marks;
    if (marks.hasStr && !Finish()) return kFailed;
    if (obsolete) marks.obsolete = true;
    while (at < end && IsBlank(bytes_[at])) ++at;
    if (at < end && bytes_[at] == '"') {
      if (field_ != Field::kPrevious) return Failed(at, "a continued string without a keyword");
      return ReadString(at, entry_.previous);
    }
    if (StartsWith(at, end, "msgctxt")) {
      field_ = Field::kNone;  // the previous context is not kept
      ignored_.clear();
      PoBytes ignored{ignored_};
      return ReadStringAfter(at + 7, ignored);
    }
    if (!StartsWith(at, end, "msgid") || (at + 5 < end && !IsBlank(bytes_[at + 5]))) {
      if (StartsWith(at, end, "msgid_plural")) return Failed(at, "plural forms are not supported");
      return Failed(at, "\"#|\" without msgid");
    }
    marks.hasPrevious = true;
    marks.previousLine = line_;
    marks.previousColumn = ColumnOf(at);
    entry_.previous.Clear();
    field_ = Field::kPrevious;
    return ReadStringAfter(at + 5, entry_.previous);
  }

  bool StartsWith(std::size_t at, std::size_t end, std::string_view word) const {
    return end - at >= word.size() && std::memcmp(bytes_ + at, word.data(), word.size()) == 0;
  }

  std::size_t ReadKeywordLine(std::size_t at) {
    PoEntry::Marks& marks = entry_.marks;
    if (bytes_[at] == '"') {
      switch (field_) {
        case Field::kContext: {
          PoBytes context{entry_.context};
          return Laid(false, at, ReadString(at, context));
        }
        case Field::kId:
          return Laid(false, at, ReadString(at, entry_.id));
        case Field::kStr:
          if (marks.strAsBytes) {
            PoBytes header{entry_.header};
            return ReadString(at, header);
          }
          return Laid(false, at, ReadString(at, entry_.str));
        case Field::kPrevious:
        case Field::kNone:
          break;
      }
      return Failed(at, "a continued string without a keyword");
    }
    std::size_t word = at;
    while (word < size_ && kWordBytes.of[bytes_[word]]) ++word;
    const std::string_view keyword(reinterpret_cast<const char*>(bytes_ + at), word - at);
    // Compared at their known lengths, without a call to compare bytes.
    const bool isContext = keyword.size() == 7 && std::memcmp(keyword.data(), "msgctxt", 7) == 0;
    const bool isId = keyword.size() == 5 && std::memcmp(keyword.data(), "msgid", 5) == 0;
    const bool isStr = keyword.size() == 6 && std::memcmp(keyword.data(), "msgstr", 6) == 0;
    if (isContext) {
      if (marks.hasStr && !Finish()) return kFailed;
      if (marks.hasContext || marks.hasId) return Failed(at, "msgctxt inside an entry");
      marks.hasContext = true;
      marks.contextLine = line_;
      marks.contextColumn = ColumnOf(at);
      StartEntry(at);
      field_ = Field::kContext;
      PoBytes context{entry_.context};
      return Laid(true, at, ReadStringAfter(word, context));
    }
    if (isId) {
      if (marks.hasStr && !Finish()) return kFailed;
      if (marks.hasId) return Failed(at, "a second msgid in an entry");
      marks.hasId = true;
      marks.idLine = line_;
      marks.idColumn = ColumnOf(at);
      StartEntry(at);
      field_ = Field::kId;
      return Laid(true, at, ReadStringAfter(word, entry_.id));
    }
    if (isStr) {
      if (!marks.hasId) return Failed(at, "msgstr without msgid");
      if (marks.hasStr) return Failed(at, "a second msgstr in an entry");
      marks.hasStr = true;
      marks.strLine = line_;
      marks.strColumn = ColumnOf(at);
      marks.strAt = at;
      field_ = Field::kStr;
      // Neither msgctxt nor a reference can come after msgstr: without
      // them now, the entry is the header (or refused), and its msgstr is
      // kept as bytes.
      marks.strAsBytes = !marks.hasContext && !marks.hasReference;
      if (marks.strAsBytes) {
        PoBytes header{entry_.header};
        return ReadStringAfter(word, header);
      }
      return Laid(true, at, ReadStringAfter(word, entry_.str));
    }
    if (keyword == "msgid_plural" || keyword.starts_with("msgstr[")) {
      return Failed(at, "plural forms are not supported: a talk table has one string per ID");
    }
    return Failed(at, "a line that is no PO keyword, string or comment");
  }

  // The line from `at` read up to `lineEnd` (or kFailed): the keyword of
  // the field being read and its string's first piece, or a piece continuing
  // the string, noted in the entry's layout when its lines are kept.  The
  // writer's line is the keyword at the line's start, one blank, the piece
  // in its escapes, and the line feed right after the closing quote, on the
  // line after the entry's line before; the keywords come in the writer's
  // order after the reference (msgctxt, msgid, msgstr), msgctxt's string
  // in one piece.
  std::size_t Laid(bool keyword, std::size_t at, std::size_t lineEnd) {
    if (!keepLines_ || lineEnd == kFailed) return lineEnd;
    PoEntry::Layout& layout = entry_.layout;
    const PoPiece& piece = piece_;
    // The stage the line ends in, and the keyword's length.
    const int stage = field_ == Field::kContext ? 2 : field_ == Field::kId ? 3 : 4;
    const std::size_t keywordSize = field_ == Field::kContext ? 7 : field_ == Field::kId ? 5 : 6;
    layout.ok = layout.ok && lineStart_ == layout.next && at == lineStart_ && piece.writersEscapes &&
                piece.open == at + (keyword ? keywordSize + 1 : 0) && piece.close + 1 == lineEnd &&
                lineEnd < size_ && bytes_[lineEnd] == '\n' && layout.stage == (keyword ? stage - 1 : stage) &&
                (keyword || field_ != Field::kContext);
    layout.stage = stage;
    layout.next = lineEnd + 1;
    if (field_ == Field::kId) layout.id.Add(piece);
    if (field_ == Field::kStr) layout.str.Add(piece);
    return lineEnd;
  }

  template <class Text>
  std::size_t ReadStringAfter(std::size_t at, Text& text) {
    const std::size_t keywordEnd = at;
    while (at < size_ && IsBlank(bytes_[at])) ++at;
    if (at == keywordEnd || at == size_ || bytes_[at] != '"') return Failed(at, "a keyword without a quoted string");
    return ReadString(at, text);
  }

  // Whether byte `at` is the end of its line: a line feed, the end of the
  // bytes, or a CR before either.
  bool AtLineEnd(std::size_t at) const {
    return at >= size_ || bytes_[at] == '\n' || (bytes_[at] == '\r' && (at + 1 == size_ || bytes_[at + 1] == '\n'));
  }

  // A quoted string from `at` (its opening quote), unescaped onto `text`
  // as it is read; only blanks may follow it on the line.
  template <class Text>
  std::size_t ReadString(std::size_t at, Text& text) {
    piece_ = PoPiece();
    piece_.open = at;
    std::size_t i = at + 1;
    for (;;) {
      // Most text is ASCII that stands for itself: sixteen bytes at a time
      // (eight without SSE2), up to the first that needs more.
#if defined(__SSE2__)
      const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
      while (i + 16 <= size_) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + i));
        // Below the space as signed bytes: the controls and every byte past ASCII.
        const __m128i special =
            _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        const std::size_t plain = mask == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(mask));
        text.Plain16(bytes_ + i, plain);
        i += plain;
        if (mask != 0) break;
      }
#else
      while (i + 8 <= size_) {
        std::uint64_t word;
        std::memcpy(&word, bytes_ + i, 8);
        if (!PlainAsciiBytes(word)) break;
        text.Plain(bytes_ + i);
        i += 8;
      }
#endif
      if (AtLineEnd(i)) return Failed(at, "unterminated string");
      const std::uint8_t c = bytes_[i];
      if (c == '"') break;
      if (c == '\\') {
        i = ReadEscape(i, text);
        if (i == kFailed) return kFailed;
        continue;
      }
      if (c >= 0x80) {
        i = text.High(bytes_, i, size_);
        continue;
      }
      // gettext's tools end a string at U+0000, raw or escaped: refused here,
      // where its place is known.
      if (c == 0) return Failed(i, "a U+0000 byte in a string, where gettext's tools end it");
      if (kEscapes.of[c] != 0) piece_.writersEscapes = false;  // a raw control the writer escapes
      text.Ascii(c);
      ++i;
    }
    piece_.close = i;
    text.Piece(i > at + 1);
    std::size_t k = i + 1;
    while (k < size_ && IsBlank(bytes_[k])) ++k;
    if (!AtLineEnd(k)) return Failed(k, "text after the closing quote");
    return k < size_ && bytes_[k] == '\r' ? k + 1 : k;
  }

  // The escape whose backslash is at `i`, its byte put onto `text`; the
  // byte after it.
  template <class Text>
  std::size_t ReadEscape(std::size_t i, Text& text) {
    if (AtLineEnd(i + 1)) return Failed(i, "unterminated string");
    const std::uint8_t e = bytes_[i + 1];
    const std::size_t escape = i;
    i += 2;
    switch (e) {
      case 'n':
        ++piece_.breaks;
        piece_.lastBreakEnd = i;
        text.Ascii('\n');
        return i;
      case 't':
        text.Ascii('\t');
        return i;
      case 'r':
        text.Ascii('\r');
        return i;
      case 'a':
        text.Ascii('\a');
        return i;
      case 'b':
        text.Ascii('\b');
        return i;
      case 'f':
        text.Ascii('\f');
        return i;
      case 'v':
        text.Ascii('\v');
        return i;
      case '\\':
      case '"':
        text.Ascii(e);
        return i;
      case '\'':
      case '?':
        piece_.writersEscapes = false;
        text.Ascii(e);
        return i;
      case 'x': {
        unsigned value = 0;
        std::size_t digits = 0;
        const auto hex = [](std::uint8_t d) {
          return (d >= '0' && d <= '9') || ((d | 0x20) >= 'a' && (d | 0x20) <= 'f');
        };
        while (i < size_ && digits < 2 && hex(bytes_[i])) {
          const std::uint8_t d = bytes_[i++];
          value = value * 16 + static_cast<unsigned>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
          ++digits;
        }
        if (digits == 0) return Failed(i - 2, "\\x without hexadecimal digits");
        if (value == 0) return Failed(escape, "an escape of U+0000, where gettext's tools end a string");
        piece_.writersEscapes = false;
        text.Value(static_cast<std::uint8_t>(value));
        return i;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned value = static_cast<unsigned>(e - '0');
          for (int k = 0; k < 2 && i < size_ && bytes_[i] >= '0' && bytes_[i] <= '7'; ++k) {
            value = value * 8 + static_cast<unsigned>(bytes_[i++] - '0');
          }
          if (value > 0xFF) return Failed(i - 4, "an octal escape past \\377");
          if (value == 0) return Failed(escape, "an escape of U+0000, where gettext's tools end a string");
          piece_.writersEscapes = false;
          text.Value(static_cast<std::uint8_t>(value));
          return i;
        }
        return Failed(i - 2, "an unknown escape sequence");
    }
  }

  // Where the header's "charset=" of its Content-Type field stands: on a
  // line of its msgstr, before the line being read (the entry ends there);
  // the msgstr keyword's place when a line break of the strings splits it.
  TextPlace CharsetPlace(const PoEntry& entry) const {
    TextPlace place{entry.marks.strLine, entry.marks.strColumn};
    const std::size_t end = std::max(lineStart_, entry.marks.strAt);
    const std::string_view text(reinterpret_cast<const char*>(bytes_) + entry.marks.strAt, end - entry.marks.strAt);
    const std::size_t field = text.find("Content-Type:");
    const std::size_t found = field == std::string_view::npos ? field : text.find("charset=", field);
    if (found == std::string_view::npos) return place;
    std::size_t start = 0;
    for (std::size_t i = 0; i < found; ++i) {
      if (text[i] == '\n') {
        ++place.line;
        start = i + 1;
      }
    }
    place.column = 1;
    for (std::size_t i = start; i < found; ++i) place.column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? 1 : 0;
    return place;
  }

  bool ReadHeader(const PoEntry& entry) {
    // A range after the first cannot tell whether entries came before it:
    // the file is read again in one pass.
    if (sawHeader_ || HasEntries() || (inRange_ && !first_)) {
      return FailAt(entry.marks.line, entry.marks.column, "an entry without msgctxt or a \"#:\" reference naming its ID");
    }
    sawHeader_ = true;
    std::string_view header = entry.header;
    while (!header.empty()) {
      std::size_t end = header.find('\n');
      if (end == std::string_view::npos) end = header.size();
      const std::string_view field = header.substr(0, end);
      header.remove_prefix(end == header.size() ? end : end + 1);
      const std::size_t colon = field.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = field.substr(0, colon);
      std::string_view value = field.substr(colon + 1);
      while (!value.empty() && IsBlank(static_cast<std::uint8_t>(value.front()))) value.remove_prefix(1);
      while (!value.empty() && IsBlank(static_cast<std::uint8_t>(value.back()))) value.remove_suffix(1);
      if (name == "Language") file_.targetLanguage = std::string(value);
      if (name == "X-Source-Language") file_.sourceLanguage = std::string(value);
      if (name != "Language" && name != "X-Source-Language" && name != "MIME-Version" && name != "Content-Type" &&
          name != "Content-Transfer-Encoding" && name != "Plural-Forms") {
        file_.poHeader.emplace_back(std::string(name), std::string(value));
      }
      if (name == "Content-Type") {
        const std::size_t charset = value.find("charset=");
        if (charset != std::string_view::npos) {
          std::string name8(value.substr(charset + 8));
          for (char& c : name8) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (name8 != "utf-8" && name8 != "utf8" && name8 != "charset" && name8 != "us-ascii" &&
              name8 != "ascii") {
            const TextPlace place = CharsetPlace(entry);
            return FailAt(place.line, place.column,
                          "the header names the charset " + std::string(value.substr(charset + 8)) +
                              "; only UTF-8 is read");
          }
        }
      }
    }
    return true;
  }

  // The entry read so far is whole: put into the entries (or the header),
  // and the next starts empty with the room of this one.
  bool Finish() {
    field_ = Field::kNone;
    const bool ok = FinishEntry(entry_);
    entry_.Reset();
    return ok;
  }

  bool FinishEntry(PoEntry& entry) {
    PoEntry::Marks& marks = entry.marks;
    if (!marks.hasContext && !marks.hasId) {
      if (marks.hasPrevious) {
        return FailAt(marks.previousLine, marks.previousColumn, "\"#|\" lines with no entry after them");
      }
      return true;  // comments with no entry after them
    }
    if (!marks.hasStr) {
      return FailAt(marks.line, marks.column, marks.hasId ? "an entry without msgstr" : "an entry without msgid");
    }
    if (!marks.hasContext && marks.hasReference) {
      marks.hasContext = true;
      entry.context = FormatExchangeId(marks.reference);
    }
    if (!marks.hasContext) {
      if (entry.id.any() || marks.obsolete) {
        return FailAt(marks.line, marks.column, "an entry without msgctxt or a \"#:\" reference naming its ID");
      }
      return ReadHeader(entry);
    }
    // An obsolete entry without a translation keeps nothing; gettext's tools
    // drop it, and so does the writer.
    if (marks.obsolete && !entry.str.any()) return true;
    if (inSlots_ && used_ == slots_.size()) {
      // More entries than msgstr keywords followed by a space (one followed
      // by a tab): the file is read again in one pass.
      status_ = Fault(0, 0, "more entries than slots");
      return false;
    }
    if (taker_ != nullptr && collect_->size() >= perPiece_) HandOver();
    ++emitted_;
    ExchangeEntry& out = inSlots_ ? slots_[used_++] : collect_ != nullptr ? collect_->emplace_back()
                                                                           : file_.entries.emplace_back();
    if (!ParseExchangeId(entry.context, out.id)) {
      status_ = Fault(marks.contextLine, marks.contextColumn,
                      "msgctxt \"" + entry.context.substr(0, 40) + "\" is not an ID (a decimal number)");
      return false;
    }
    // The strings' faults in the order of their keywords.
    if (!entry.id.good()) return FailAt(marks.idLine, marks.idColumn, "malformed UTF-8 in the msgid of the entry");
    if (!entry.str.good()) return FailAt(marks.strLine, marks.strColumn, "malformed UTF-8 in the msgstr of the entry");
    entry.id.CopyTo(out.source);
    out.translated = entry.str.any();
    out.fuzzy = marks.fuzzy && out.translated;
    out.obsolete = marks.obsolete;
    out.notes = std::move(entry.notes);
    out.comments = std::move(entry.comments);
    out.flags = std::move(entry.flags);
    if (marks.hasPrevious) {
      if (!entry.previous.good()) {
        return FailAt(marks.previousLine, marks.previousColumn, "malformed UTF-8 in the previous msgid of the entry");
      }
      entry.previous.CopyTo(out.previousSource);
      out.hasPreviousSource = true;
    }
    // The translation of an entry whose lines are kept stays in them.
    if (!keepLines_ || !KeepLines(entry, out)) entry.str.CopyTo(out.target);
    return true;
  }

  // The entry's lines, from its "#:" reference on, when they are what the
  // writer writes for `out`.  An entry with no more than an ID, a source and
  // a translation is written as its reference, msgctxt, msgid and msgstr
  // (AppendEntry), its ID as FormatExchangeId writes it, each string's
  // UTF-8 laid out by AppendKeyword (the units come from well-formed UTF-8
  // without U+0000, whose UTF-8 the writer makes again byte for byte).  So
  // the lines are the writer's when each was the writer's line as it was
  // read (Laid), the strings' pieces are laid out as AppendKeyword lays
  // them, and the ID is written as the writer writes it.
  bool KeepLines(const PoEntry& entry, ExchangeEntry& out) {
    const PoEntry::Marks& marks = entry.marks;
    const PoEntry::Layout& layout = entry.layout;
    if (out.obsolete || out.fuzzy || out.hasPreviousSource || !out.comments.empty() || !out.notes.empty() ||
        !out.flags.empty() || !marks.hasReference || marks.reference != out.id) {
      return false;
    }
    if (!layout.ok || layout.stage != 4 || !layout.id.Writers() || !layout.str.Writers()) return false;
    if (entry.context != IdText(out.id).view()) return false;
    out.poLines = std::string_view(reinterpret_cast<const char*>(bytes_ + marks.referenceAt),
                                   layout.next - marks.referenceAt);
    out.targetInPoLines = out.translated;
    return true;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  ExchangeFile& file_;
  bool keepLines_ = false;
  std::string ignored_;   // a string read and not kept (a previous msgctxt)
  ExchangeReadStatus status_;
  PoPiece piece_;  // the last quoted piece read
  PoEntry entry_;
  Field field_ = Field::kNone;
  std::size_t line_ = 0;
  std::size_t lineStart_ = 0;
  bool sawHeader_ = false;
  // Reading a range (ReadRanges): where it starts, whether it is the
  // first, the slots of its entries.
  std::size_t begin_ = 0;
  bool first_ = true;
  std::span<ExchangeEntry> slots_;
  bool inRange_ = false;
  bool inSlots_ = false;
  std::size_t used_ = 0;
  bool endedAfterMsgstr_ = false;
  // Entries handed over in one pass (ReadInPieces), and how many so far.
  std::vector<ExchangeEntry>* collect_ = nullptr;
  EntryTaker* taker_ = nullptr;
  std::size_t perPiece_ = 0;
  std::size_t pieces_ = 0;
  std::size_t emitted_ = 0;

  void HandOver() {
    taker_->Take(pieces_++, std::span<ExchangeEntry>(collect_->data(), collect_->size()));
    collect_->clear();
  }

  bool HasEntries() const { return emitted_ != 0; }
};

// Below this a file is read in one pass: threads cost more than they save.
constexpr std::size_t kRangesFrom = std::size_t{1} << 20;
constexpr std::size_t kBytesPerRange = std::size_t{1} << 20;
constexpr std::size_t kMostRanges = 8;
// Read for a taker (ReadPoInto), a long file's ranges are smaller, so that
// the pieces held at once, one a thread, stay small beside what the taker
// keeps; in one pass, a piece is handed over every so many entries.
constexpr std::size_t kBytesPerPiece = std::size_t{1} << 19;
constexpr std::size_t kEntriesPerPiece = 4096;

// A long file is read in ranges side by side, each cut at the start of a
// line that ends the entry before it (the first line of an entry: a comment
// or reference "#" other than "#~", a msgctxt or msgid keyword), provided
// that entry has had its msgstr.  Such a line makes a one-pass reader finish
// the entry before it and start afresh, so a reader that starts at it knows
// all that one that had read the file from its start would: its entries are
// the same.  Whether the entry before a cut had its msgstr is only known once
// the range before it has been read; a range after the first cannot tell
// whether the file had entries before it (a header is only the first
// entry).  When any of this fails, or any range finds a fault, the file is
// read again in one pass: its entries, and the first fault with its line
// and column, are then those of one pass by construction.
bool CanStartRange(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
  if (at == 0 || at >= size || bytes[at - 1] != '\n') return false;
  if (bytes[at] == '#') return at + 1 == size || bytes[at + 1] != '~';
  const std::string_view rest(reinterpret_cast<const char*>(bytes + at), size - at);
  return rest.starts_with("msgctxt") || rest.starts_with("msgid");
}

// Reads the file in the ranges the cuts give; false when it must be read in
// one pass instead (`file` is then to be read again from nothing).
bool ReadRanges(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts, ExchangeFile& file,
                bool keepLines) {
  std::vector<std::size_t> bounds{0};
  for (const std::size_t cut : cuts) {
    if (cut <= bounds.back() || !CanStartRange(bytes, size, cut)) return false;
    bounds.push_back(cut);
  }
  bounds.push_back(size);
  const std::size_t parts = bounds.size() - 1;
  // Each range's entries go to slots of their own in the file's list, as
  // many as it has msgstr keywords (a cut is at a line's start, so none
  // spans two ranges); the gaps the header and the dropped entries leave
  // are closed afterwards.
  std::vector<std::size_t> first(parts + 1, 0);
  std::vector<std::size_t> counts(parts, 0);
  const auto count = [&](std::size_t k) {
    counts[k] = CountMsgstr(bytes + bounds[k], bounds[k + 1] - bounds[k]);
  };
  if (size >= kRangesFrom) {
    RunInParts(parts, count);
  } else {
    for (std::size_t k = 0; k < parts; ++k) count(k);
  }
  for (std::size_t k = 0; k < parts; ++k) first[k + 1] = first[k] + counts[k];
  file = ExchangeFile();
  file.hasTargets = true;
  exchange_internal::MakeSlots(file.entries, first[parts], parts);
  std::vector<std::size_t> used(parts, 0);
  std::vector<char> good(parts, 0);
  RunInParts(parts, [&](std::size_t k) {
    ExchangeFile other;
    const std::span<ExchangeEntry> slots(file.entries.data() + first[k], counts[k]);
    PoReader reader(bytes, bounds[k], bounds[k + 1], k == 0 ? file : other, keepLines, k == 0, slots);
    const bool ok = reader.ReadRange().ok && (k + 1 == parts || reader.endedAfterMsgstr());
    used[k] = reader.slotsUsed();
    good[k] = ok ? 1 : 0;
  });
  if (std::find(good.begin(), good.end(), 0) != good.end()) return false;
  exchange_internal::CloseUpSlots(file.entries, first, used);
  return true;
}

// Reads the file in the ranges the cuts give, on up to `threads` threads
// that each take the next range not yet read, and hands each range's
// entries to `taker` as its piece as soon as it is read: only a range's
// entries per thread are held at a time, never the whole file's.  False when
// the file must be read in one pass instead (what was taken is then of no
// use); `file` gets the header, from the first range.
bool ReadPieces(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts, std::size_t threads,
                ExchangeFile& file, EntryTaker& taker) {
  std::vector<std::size_t> bounds{0};
  for (const std::size_t cut : cuts) {
    if (cut <= bounds.back() || !CanStartRange(bytes, size, cut)) return false;
    bounds.push_back(cut);
  }
  bounds.push_back(size);
  const std::size_t parts = bounds.size() - 1;
  file = ExchangeFile();
  file.hasTargets = true;
  // Whether each range read without a fault and, but for the last, ended
  // after its last entry's msgstr; once one did not, the others stop.
  std::vector<char> good(parts, 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  RunInParts(std::min(std::max<std::size_t>(threads, 1), parts), [&](std::size_t) {
    std::vector<ExchangeEntry> entries;
    for (std::size_t k = next++; k < parts && !failed; k = next++) {
      ExchangeFile other;
      PoReader reader(bytes, bounds[k], bounds[k + 1], k == 0 ? file : other, false, k == 0, {});
      reader.CollectInto(entries);
      const bool ok = reader.ReadRange().ok && (k + 1 == parts || reader.endedAfterMsgstr());
      if (!ok) {
        failed = true;
        break;
      }
      good[k] = 1;
      taker.Take(k, std::span<ExchangeEntry>(entries.data(), entries.size()));
      entries.clear();
    }
  });
  return std::find(good.begin(), good.end(), 0) == good.end();
}

}  // namespace

std::vector<std::size_t> exchange_internal::PoRangeCuts(const std::uint8_t* bytes, std::size_t size,
                                                        std::size_t parts) {
  // Each cut at the first line after a blank line, at or past its share of
  // the file, where a range may start.
  std::vector<std::size_t> cuts;
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t at = std::max(size / parts * k, cuts.empty() ? std::size_t{1} : cuts.back() + 1);
    const std::size_t stop = k + 1 == parts ? size : size / parts * (k + 1);
    std::size_t found = 0;
    while (at < stop) {
      const void* next = std::memchr(bytes + at, '\n', size - at);
      if (next == nullptr) break;
      std::size_t line = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - bytes) + 1;
      // A blank line (LF or CR LF), then a line that may start a range.
      if (line < size && bytes[line] == '\r') ++line;
      if (line < size && bytes[line] == '\n' && CanStartRange(bytes, size, line + 1)) {
        found = line + 1;
        break;
      }
      at = line;
    }
    if (found != 0 && found < size) cuts.push_back(found);
  }
  return cuts;
}

ExchangeReadStatus exchange_internal::ReadPoInRanges(const std::uint8_t* bytes, std::size_t size,
                                                     std::span<const std::size_t> cuts, ExchangeFile& file,
                                                     bool keepLines, bool* inRanges) {
  const bool ranges = !cuts.empty() && ReadRanges(bytes, size, cuts, file, keepLines);
  if (inRanges != nullptr) *inRanges = ranges;
  if (ranges) return {};
  PoReader reader(bytes, size, file, keepLines);
  return reader.Read();
}

namespace {

ExchangeReadStatus ReadPoFile(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, bool keepLines) {
  std::vector<std::size_t> cuts;
  if (size >= kRangesFrom) {
    cuts = exchange_internal::PoRangeCuts(bytes, size, ThreadsFor(size, kBytesPerRange, kMostRanges));
  }
  return exchange_internal::ReadPoInRanges(bytes, size, cuts, file, keepLines, nullptr);
}

}  // namespace

ExchangeReadStatus ReadPo(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings) {
  (void)warnings;
  return ReadPoFile(bytes, size, file, false);
}

void DropPoLines(ExchangeEntry& entry) {
  if (entry.targetInPoLines) {
    // The lines are an entry of a PO file by themselves, read as one.
    ExchangeFile lines;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.poLines.data());
    PoReader reader(bytes, entry.poLines.size(), lines, false);
    if (reader.Read().ok && lines.entries.size() == 1) entry.target = std::move(lines.entries[0].target);
    entry.targetInPoLines = false;
  }
  entry.poLines = {};
}

ExchangeReadStatus ReadPoKeepingLines(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file,
                                      Warnings& warnings) {
  (void)warnings;
  return ReadPoFile(bytes, size, file, true);
}

ExchangeReadStatus exchange_internal::ReadPoInPieces(const std::uint8_t* bytes, std::size_t size,
                                                     std::span<const std::size_t> cuts, std::size_t threads,
                                                     std::size_t perPiece, ExchangeFile& file, EntryTaker& taker,
                                                     bool* inRanges) {
  const bool ranges = !cuts.empty() && ReadPieces(bytes, size, cuts, threads, file, taker);
  if (inRanges != nullptr) *inRanges = ranges;
  if (ranges) return {};
  if (!cuts.empty()) taker.Restart();
  std::vector<ExchangeEntry> entries;
  PoReader reader(bytes, size, file, false);
  reader.CollectInto(entries);
  return reader.ReadInPieces(taker, perPiece);
}

ExchangeReadStatus ReadPoInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                              Warnings& warnings) {
  (void)warnings;
  std::vector<std::size_t> cuts;
  if (size >= kRangesFrom) cuts = exchange_internal::PoRangeCuts(bytes, size, size / kBytesPerPiece + 1);
  return exchange_internal::ReadPoInPieces(bytes, size, cuts, ThreadsFor(size, kBytesPerRange, kMostRanges),
                                           kEntriesPerPiece, file, taker, nullptr);
}

}  // namespace strandel

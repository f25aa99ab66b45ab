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
#include <cctype>
#include <charconv>
#include <cstring>
#include <span>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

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

// One entry while it is read: the strings as UTF-8 bytes, unescaped.
struct PoEntry {
  // Where the entry's first keyword stands (line and column from 1), and
  // the keywords of its strings: the places of the faults found once the
  // entry is whole.
  std::size_t line = 0, column = 0;
  std::size_t idLine = 0, idColumn = 0, strLine = 0, strColumn = 0, previousLine = 0, previousColumn = 0;
  std::size_t strAt = 0;  // the byte of the msgstr keyword
  std::string context, id, str, previous, notes, comments, flags;
  bool hasContext = false, hasId = false, hasStr = false, hasPrevious = false, hasNotes = false, hasComments = false;
  bool fuzzy = false, obsolete = false;
  std::size_t contextLine = 0, contextColumn = 0;
  // The ID of a "#:" reference that is one ID alone ("#: 12"): the ID of
  // an entry whose msgctxt another tool dropped.
  bool hasReference = false;
  std::uint32_t reference = 0;
  std::size_t referenceAt = 0;  // the byte where the "#:" line of that ID starts

  // Empty again, keeping the strings' room for the next entry.
  void Reset() {
    context.clear();
    id.clear();
    str.clear();
    previous.clear();
    notes.clear();
    comments.clear();
    flags.clear();
    line = column = contextLine = contextColumn = 0;
    idLine = idColumn = strLine = strColumn = previousLine = previousColumn = strAt = 0;
    hasContext = hasId = hasStr = hasPrevious = hasNotes = hasComments = fuzzy = obsolete = hasReference = false;
    reference = 0;
    referenceAt = 0;
  }
};

class PoReader {
 public:
  PoReader(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, bool keepLines)
      : bytes_(bytes), size_(size), file_(file), keepLines_(keepLines) {}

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
        inSlots_(true) {}

  ExchangeReadStatus Read() {
    file_ = ExchangeFile();
    file_.hasTargets = true;
    const std::size_t count = exchange_internal::CountOccurrences(bytes_, size_, "msgstr ");
    file_.entries.reserve(count + count / kRoomToGrow);
    return ReadLines(exchange_internal::SkipUtf8Bom(bytes_, size_));
  }

  // The lines of the range; whether its last entry had its msgstr before
  // the range's end, and how many slots it filled.
  ExchangeReadStatus ReadRange() { return ReadLines(first_ ? exchange_internal::SkipUtf8Bom(bytes_, size_) : begin_); }
  bool endedAfterMsgstr() const { return endedAfterMsgstr_; }
  std::size_t slotsUsed() const { return used_; }

 private:
  ExchangeReadStatus ReadLines(std::size_t at) {
    while (at < size_) {
      const std::uint8_t* end = static_cast<const std::uint8_t*>(std::memchr(bytes_ + at, '\n', size_ - at));
      const std::size_t lineEnd = end == nullptr ? size_ : static_cast<std::size_t>(end - bytes_);
      ++line_;
      lineStart_ = at;
      std::size_t stop = lineEnd;
      if (stop > at && bytes_[stop - 1] == '\r') --stop;
      if (!ReadLine(at, stop)) return status_;
      at = lineEnd + 1;
    }
    lineStart_ = size_;  // the last entry ends with the file
    endedAfterMsgstr_ = entry_.hasStr;
    Finish();
    return status_;
  }

  enum class Field { kNone, kContext, kId, kStr, kPrevious };

  bool Fail(std::size_t at, std::string reason) {
    status_ = Fault(line_, ColumnOf(at), std::move(reason));
    return false;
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
    if (entry_.line != 0) return;
    entry_.line = line_;
    entry_.column = ColumnOf(at);
  }

  static bool IsBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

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

  bool ReadLine(std::size_t at, std::size_t end) {
    while (at < end && IsBlank(bytes_[at])) ++at;
    if (at == end) return true;
    if (bytes_[at] == '#') {
      if (at + 1 < end && bytes_[at + 1] == '~') {
        // An obsolete entry: its lines are those of any entry behind "#~".
        std::size_t rest = at + 2;
        if (rest < end && bytes_[rest] == '|') return ReadPrevious(rest + 1, end, true);
        while (rest < end && IsBlank(bytes_[rest])) ++rest;
        if (rest == end) return true;
        if (entry_.hasStr && !IsContinuation(rest, end) && !Finish()) return false;
        if (!entry_.obsolete && (entry_.hasContext || entry_.hasId)) {
          return Fail(at, "an obsolete line inside an entry that is not obsolete");
        }
        entry_.obsolete = true;
        return ReadKeywordLine(rest, end);
      }
      if (entry_.hasStr && !Finish()) return false;
      if (at + 1 < end && bytes_[at + 1] == '.') {
        std::size_t text = at + 2;
        if (text < end && bytes_[text] == ' ') ++text;
        // A note line ends at its line break; CRs before it are the break's.
        return AppendComment(entry_.notes, entry_.hasNotes, text, end);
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
            entry_.fuzzy = true;
          } else if (!flag.empty()) {
            if (!entry_.flags.empty()) entry_.flags.append(", ");
            entry_.flags.append(flag);
          }
          start = comma + 1;
        }
        return true;
      }
      if (at + 1 < end && bytes_[at + 1] == '|') return ReadPrevious(at + 2, end, false);
      if (at + 1 < end && bytes_[at + 1] == ':' && !entry_.hasReference) {
        std::string_view words(reinterpret_cast<const char*>(bytes_ + at + 2), end - at - 2);
        while (!words.empty() && IsBlank(static_cast<std::uint8_t>(words.front()))) words.remove_prefix(1);
        while (!words.empty() && IsBlank(static_cast<std::uint8_t>(words.back()))) words.remove_suffix(1);
        entry_.hasReference = ParseExchangeId(words, entry_.reference);
        entry_.referenceAt = lineStart_;
      }
      if (at + 1 == end || IsBlank(bytes_[at + 1])) {
        // A translator's comment: "#", a blank, the text to the line break.
        std::size_t text = at + 1;
        if (text < end && IsBlank(bytes_[text])) ++text;
        return AppendComment(entry_.comments, entry_.hasComments, text, end);
      }
      return true;  // other references
    }
    if (entry_.obsolete && (entry_.hasContext || entry_.hasId) && !(entry_.hasStr && !IsContinuation(at, end))) {
      return Fail(at, "a line without \"#~\" inside an obsolete entry");
    }
    return ReadKeywordLine(at, end);
  }

  bool IsContinuation(std::size_t at, std::size_t end) const {
    while (at < end && IsBlank(bytes_[at])) ++at;
    return at < end && bytes_[at] == '"';
  }

  bool ReadPrevious(std::size_t at, std::size_t end, bool obsolete) {
    if (entry_.hasStr && !Finish()) return false;
    if (obsolete) entry_.obsolete = true;
    while (at < end && IsBlank(bytes_[at])) ++at;
    if (at < end && bytes_[at] == '"') {
      if (field_ != Field::kPrevious) return Fail(at, "a continued string without a keyword");
      return ReadString(at, end, entry_.previous);
    }
    if (StartsWith(at, end, "msgctxt")) {
      field_ = Field::kNone;  // the previous context is not kept
      return SkipString(at + 7, end);
    }
    if (!StartsWith(at, end, "msgid") || (at + 5 < end && !IsBlank(bytes_[at + 5]))) {
      if (StartsWith(at, end, "msgid_plural")) return Fail(at, "plural forms are not supported");
      return Fail(at, "\"#|\" without msgid");
    }
    entry_.hasPrevious = true;
    entry_.previousLine = line_;
    entry_.previousColumn = ColumnOf(at);
    entry_.previous.clear();
    field_ = Field::kPrevious;
    return ReadStringAfter(at + 5, end, entry_.previous);
  }

  bool StartsWith(std::size_t at, std::size_t end, std::string_view word) const {
    return end - at >= word.size() && std::memcmp(bytes_ + at, word.data(), word.size()) == 0;
  }

  bool ReadKeywordLine(std::size_t at, std::size_t end) {
    if (bytes_[at] == '"') {
      std::string* target = FieldText();
      if (target == nullptr) return Fail(at, "a continued string without a keyword");
      return ReadString(at, end, *target);
    }
    std::size_t word = at;
    while (word < end && (std::isalnum(bytes_[word]) != 0 || bytes_[word] == '_' || bytes_[word] == '[' ||
                          bytes_[word] == ']')) {
      ++word;
    }
    const std::string_view keyword(reinterpret_cast<const char*>(bytes_ + at), word - at);
    if (keyword == "msgctxt") {
      if (entry_.hasStr && !Finish()) return false;
      if (entry_.hasContext || entry_.hasId) return Fail(at, "msgctxt inside an entry");
      entry_.hasContext = true;
      entry_.contextLine = line_;
      entry_.contextColumn = ColumnOf(at);
      StartEntry(at);
      field_ = Field::kContext;
      return ReadStringAfter(word, end, entry_.context);
    }
    if (keyword == "msgid") {
      if (entry_.hasStr && !Finish()) return false;
      if (entry_.hasId) return Fail(at, "a second msgid in an entry");
      entry_.hasId = true;
      entry_.idLine = line_;
      entry_.idColumn = ColumnOf(at);
      StartEntry(at);
      field_ = Field::kId;
      return ReadStringAfter(word, end, entry_.id);
    }
    if (keyword == "msgstr") {
      if (!entry_.hasId) return Fail(at, "msgstr without msgid");
      if (entry_.hasStr) return Fail(at, "a second msgstr in an entry");
      entry_.hasStr = true;
      entry_.strLine = line_;
      entry_.strColumn = ColumnOf(at);
      entry_.strAt = at;
      field_ = Field::kStr;
      return ReadStringAfter(word, end, entry_.str);
    }
    if (keyword == "msgid_plural" || keyword.starts_with("msgstr[")) {
      return Fail(at, "plural forms are not supported: a talk table has one string per ID");
    }
    return Fail(at, "a line that is no PO keyword, string or comment");
  }

  std::string* FieldText() {
    switch (field_) {
      case Field::kContext:
        return &entry_.context;
      case Field::kId:
        return &entry_.id;
      case Field::kStr:
        return &entry_.str;
      case Field::kPrevious:
      case Field::kNone:
        break;
    }
    return nullptr;
  }

  bool ReadStringAfter(std::size_t at, std::size_t end, std::string& text) {
    const std::size_t keywordEnd = at;
    while (at < end && IsBlank(bytes_[at])) ++at;
    if (at == keywordEnd || at == end || bytes_[at] != '"') return Fail(at, "a keyword without a quoted string");
    return ReadString(at, end, text);
  }

  bool SkipString(std::size_t at, std::size_t end) {
    std::string ignored;
    return ReadStringAfter(at, end, ignored);
  }

  // A quoted string from `at` (its opening quote), unescaped onto `text`;
  // only blanks may follow it on the line.
  bool ReadString(std::size_t at, std::size_t end, std::string& text) {
    std::size_t i = at + 1;
    for (;;) {
      if (i >= end) return Fail(at, "unterminated string");
      const std::uint8_t c = bytes_[i];
      if (c == '"') break;
      if (c != '\\') {
        // The bytes up to the next quote or backslash, in one piece.
        std::size_t run = i + 1;
        while (run < end && bytes_[run] != '"' && bytes_[run] != '\\') ++run;
        // gettext's tools end a string at U+0000, raw or escaped: refused here,
        // where its place is known.
        if (const void* nul = std::memchr(bytes_ + i, 0, run - i); nul != nullptr) {
          return Fail(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes_),
                      "a U+0000 byte in a string, where gettext's tools end it");
        }
        text.append(reinterpret_cast<const char*>(bytes_ + i), run - i);
        i = run;
        continue;
      }
      if (i + 1 >= end) return Fail(i, "unterminated string");
      const std::uint8_t e = bytes_[i + 1];
      const std::size_t escape = i;
      i += 2;
      switch (e) {
        case 'n':
          text.push_back('\n');
          break;
        case 't':
          text.push_back('\t');
          break;
        case 'r':
          text.push_back('\r');
          break;
        case 'a':
          text.push_back('\a');
          break;
        case 'b':
          text.push_back('\b');
          break;
        case 'f':
          text.push_back('\f');
          break;
        case 'v':
          text.push_back('\v');
          break;
        case '\\':
        case '"':
        case '\'':
        case '?':
          text.push_back(static_cast<char>(e));
          break;
        case 'x': {
          unsigned value = 0;
          std::size_t digits = 0;
          while (i < end && digits < 2 && std::isxdigit(bytes_[i]) != 0) {
            const std::uint8_t d = bytes_[i++];
            value = value * 16 + static_cast<unsigned>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
            ++digits;
          }
          if (digits == 0) return Fail(i - 2, "\\x without hexadecimal digits");
          if (value == 0) return Fail(escape, "an escape of U+0000, where gettext's tools end a string");
          text.push_back(static_cast<char>(value));
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            unsigned value = static_cast<unsigned>(e - '0');
            for (int k = 0; k < 2 && i < end && bytes_[i] >= '0' && bytes_[i] <= '7'; ++k) {
              value = value * 8 + static_cast<unsigned>(bytes_[i++] - '0');
            }
            if (value > 0xFF) return Fail(i - 4, "an octal escape past \\377");
            if (value == 0) return Fail(escape, "an escape of U+0000, where gettext's tools end a string");
            text.push_back(static_cast<char>(value));
            break;
          }
          return Fail(i - 2, "an unknown escape sequence");
      }
    }
    for (std::size_t k = i + 1; k < end; ++k) {
      if (!IsBlank(bytes_[k])) return Fail(k, "text after the closing quote");
    }
    return true;
  }

  // The code units of the UTF-8 bytes of a string whose keyword stands at
  // `line` and `column` (the place of a fault: the bytes may come from
  // escapes, and the string from several lines).
  bool Units(const std::string& utf8, std::u16string& units, std::size_t line, std::size_t column,
             std::string_view what) {
    units.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    // The string at its size: a unit for each byte that starts a character,
    // two for a four-byte one (malformed bytes are refused below anyway).
    std::size_t count = 0;
    for (const char c : utf8) {
      const auto b = static_cast<std::uint8_t>(c);
      count += (b & 0xC0) != 0x80 ? (b >= 0xF0 ? 2 : 1) : 0;
    }
    // Filled through a pointer: a well-formed string gives `count` units.
    units.resize(count);
    char16_t* to = units.data();
    std::size_t at = 0;
    while (at < utf8.size()) {
      if (bytes[at] < 0x80 && bytes[at] != 0) {
        *to++ = static_cast<char16_t>(bytes[at++]);
        continue;
      }
      const Utf8Sequence sequence = ReadUtf8(bytes + at, utf8.size() - at);
      if (sequence.fault != Utf8Fault::kNone || (sequence.point >= 0xD800 && sequence.point <= 0xDFFF)) {
        status_ = Fault(line, column, "malformed UTF-8 in the " + std::string(what) + " of the entry");
        return false;
      }
      if (sequence.point == 0) {
        // gettext's tools end a string there.
        status_ = Fault(line, column, "U+0000 (an escape of it) in the " + std::string(what) + " of the entry");
        return false;
      }
      to = PutUtf16(to, sequence.point);
      at += sequence.length;
    }
    return true;
  }

  // Whether Units takes `utf8` without a fault: well-formed, no surrogate,
  // no U+0000 (a string read holds no zero byte), checked eight bytes at a
  // time where they are ASCII.
  static bool IsUnitsUtf8(const std::string& utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t at = 0;
    while (at < size) {
      if (size - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        // No byte with its high bit set, and none zero.
        if (((word | ((word - 0x0101010101010101ull) & ~word)) & 0x8080808080808080ull) == 0) {
          at += 8;
          continue;
        }
      }
      if (bytes[at] < 0x80) {
        if (bytes[at] == 0) return false;
        ++at;
        continue;
      }
      const Utf8Sequence sequence = ReadUtf8(bytes + at, size - at);
      if (sequence.fault != Utf8Fault::kNone || (sequence.point >= 0xD800 && sequence.point <= 0xDFFF) ||
          sequence.point == 0) {
        return false;
      }
      at += sequence.length;
    }
    return true;
  }

  // Where the header's "charset=" of its Content-Type field stands: on a
  // line of its msgstr, before the line being read (the entry ends there);
  // the msgstr keyword's place when a line break of the strings splits it.
  TextPlace CharsetPlace(const PoEntry& entry) const {
    TextPlace place{entry.strLine, entry.strColumn};
    const std::size_t end = std::max(lineStart_, entry.strAt);
    const std::string_view text(reinterpret_cast<const char*>(bytes_) + entry.strAt, end - entry.strAt);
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
    if (sawHeader_ || HasEntries() || (inSlots_ && !first_)) {
      return FailAt(entry.line, entry.column, "an entry without msgctxt or a \"#:\" reference naming its ID");
    }
    sawHeader_ = true;
    std::string_view header = entry.str;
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

  bool Finish() {
    field_ = Field::kNone;
    // The entry is taken from entry_, which starts again empty with the
    // room of the one before (entries alternate between the two).
    std::swap(done_, entry_);
    entry_.Reset();
    PoEntry& entry = done_;
    if (!entry.hasContext && !entry.hasId) {
      if (entry.hasPrevious) {
        return FailAt(entry.previousLine, entry.previousColumn, "\"#|\" lines with no entry after them");
      }
      return true;  // comments with no entry after them
    }
    if (!entry.hasStr) {
      return FailAt(entry.line, entry.column, entry.hasId ? "an entry without msgstr" : "an entry without msgid");
    }
    if (!entry.hasContext && entry.hasReference) {
      entry.hasContext = true;
      entry.context = FormatExchangeId(entry.reference);
    }
    if (!entry.hasContext) {
      if (!entry.id.empty() || entry.obsolete) {
        return FailAt(entry.line, entry.column, "an entry without msgctxt or a \"#:\" reference naming its ID");
      }
      return ReadHeader(entry);
    }
    // An obsolete entry without a translation keeps nothing; gettext's tools
    // drop it, and so does the writer.
    if (entry.obsolete && entry.str.empty()) return true;
    if (inSlots_ && used_ == slots_.size()) {
      // More entries than msgstr keywords followed by a space (one followed
      // by a tab): the file is read again in one pass.
      status_ = Fault(0, 0, "more entries than slots");
      return false;
    }
    ExchangeEntry& out = inSlots_ ? slots_[used_++] : file_.entries.emplace_back();
    if (!ParseExchangeId(entry.context, out.id)) {
      status_ = Fault(entry.contextLine, entry.contextColumn,
                      "msgctxt \"" + entry.context.substr(0, 40) + "\" is not an ID (a decimal number)");
      return false;
    }
    if (!Units(entry.id, out.source, entry.idLine, entry.idColumn, "msgid")) return false;
    // The translation is checked as UTF-8 even where it stays in the lines;
    // a fault is named as the conversion names it.
    if (keepLines_ ? !IsUnitsUtf8(entry.str) && !Units(entry.str, out.target, entry.strLine, entry.strColumn, "msgstr")
                   : !Units(entry.str, out.target, entry.strLine, entry.strColumn, "msgstr")) {
      return false;
    }
    out.translated = !entry.str.empty();
    out.fuzzy = entry.fuzzy && out.translated;
    out.obsolete = entry.obsolete;
    out.notes = std::move(entry.notes);
    out.comments = std::move(entry.comments);
    out.flags = std::move(entry.flags);
    if (entry.hasPrevious) {
      if (!Units(entry.previous, out.previousSource, entry.previousLine, entry.previousColumn, "previous msgid")) {
        return false;
      }
      out.hasPreviousSource = true;
    }
    if (keepLines_ && !KeepLines(entry, out) && out.target.empty()) {
      Units(entry.str, out.target, entry.strLine, entry.strColumn, "msgstr");
    }
    return true;
  }

  // The entry's lines, from its "#:" reference on, when they are what the
  // writer writes for `out`.  An entry with no more than an ID, a source and
  // a translation is written as its reference, msgctxt, msgid and msgstr
  // (AppendEntry); its strings are the UTF-8 the writer makes of the units
  // they were read into (well-formed UTF-8 without U+0000 and back, byte for
  // byte), and its ID is written as FormatExchangeId writes it.  So the
  // writer's lines are made here from what was read, with the writer's own
  // functions, and compared with the file's.
  bool KeepLines(const PoEntry& entry, ExchangeEntry& out) {
    if (out.obsolete || out.fuzzy || out.hasPreviousSource || !out.comments.empty() || !out.notes.empty() ||
        !out.flags.empty() || !entry.hasReference || entry.reference != out.id) {
      return false;
    }
    expected_.assign("#: ");
    expected_.append(entry.context);
    expected_.push_back('\n');
    if (entry.context != FormatExchangeId(out.id)) return false;
    AppendKeyword(expected_, "", "msgctxt", entry.context);
    AppendKeyword(expected_, "", "msgid", entry.id);
    AppendKeyword(expected_, "", "msgstr", entry.str);
    const std::size_t at = entry.referenceAt;
    if (size_ - at >= expected_.size() && std::memcmp(bytes_ + at, expected_.data(), expected_.size()) == 0) {
      out.poLines = std::string_view(reinterpret_cast<const char*>(bytes_ + at), expected_.size());
      out.targetInPoLines = out.translated;
      return true;
    }
    return false;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  ExchangeFile& file_;
  bool keepLines_ = false;
  std::string expected_;  // the writer's lines of an entry, to compare with the file's
  ExchangeReadStatus status_;
  PoEntry entry_;
  PoEntry done_;
  Field field_ = Field::kNone;
  std::size_t line_ = 0;
  std::size_t lineStart_ = 0;
  bool sawHeader_ = false;
  // Reading a range (ReadRanges): where it starts, whether it is the
  // first, the slots of its entries.
  std::size_t begin_ = 0;
  bool first_ = true;
  std::span<ExchangeEntry> slots_;
  bool inSlots_ = false;
  std::size_t used_ = 0;
  bool endedAfterMsgstr_ = false;

  bool HasEntries() const { return inSlots_ ? used_ != 0 : !file_.entries.empty(); }
};

// Below this a file is read in one pass: threads cost more than they save.
constexpr std::size_t kRangesFrom = std::size_t{1} << 20;
constexpr std::size_t kBytesPerRange = std::size_t{1} << 20;
constexpr std::size_t kMostRanges = 8;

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
    counts[k] = exchange_internal::CountOccurrences(bytes + bounds[k], bounds[k + 1] - bounds[k], "msgstr ");
  };
  if (size >= kRangesFrom) {
    RunInParts(parts, count);
  } else {
    for (std::size_t k = 0; k < parts; ++k) count(k);
  }
  for (std::size_t k = 0; k < parts; ++k) first[k + 1] = first[k] + counts[k];
  file = ExchangeFile();
  file.hasTargets = true;
  file.entries.reserve(first[parts] + first[parts] / kRoomToGrow);
  TouchInParts(file.entries.data(), first[parts] * sizeof(ExchangeEntry), parts);
  file.entries.resize(first[parts]);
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
  std::size_t to = used[0];
  for (std::size_t k = 1; k < parts; ++k) {
    for (std::size_t i = first[k]; i < first[k] + used[k]; ++i, ++to) {
      if (to != i) file.entries[to] = std::move(file.entries[i]);
    }
  }
  file.entries.resize(to);
  return true;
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

ExchangeReadStatus ReadPoInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                              Warnings& warnings) {
  return exchange_internal::ReadWholeInto(ReadPo, bytes, size, file, taker, warnings);
}

}  // namespace strandel

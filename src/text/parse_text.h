// Reading texts back into entries: the three layouts' readers, the account
// of what a reader did not take as it stands, and the standard XML reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"
#include "text/layouts.h"
#include "tlk/tlk.h"

namespace strandel {

// Why a text could not be read: the line (from 1) where the faulty part
// starts, or 0 when it is not tied to one, and what is wrong there.
// `noDeclaration`: the XML reader found no declaration of its own (the
// caller words that reason for the encoding it read).
struct ParseFailure {
  std::size_t line = 0;
  std::string reason;
  bool noDeclaration = false;
};

// ---- What a reader did not take as it stands ---------------------------------
//
// The readers are lenient: a hand-edited text gives odd entries rather than
// a refusal.  Each code unit of a text is part of an ID or a string, or a
// separator the layout writes itself (the byte-order mark; the line breaks
// and empty lines of the plain and nesting layouts; the declaration, tags
// and the blanks and line breaks between them in XML), or else it is a slip:
// a piece of text that the reader ignores, drops, or reads as something else
// than it looks like.  A reader given a TextAccount tells it of each slip
// while it reads, in the same pass; without one it reads as fast as ever.
enum class Slip : std::uint8_t {
  kIgnored,         // text outside every entry, which nothing reads
  kExtraLine,       // plain: a line right after a string line (Enter pressed in a string)
  kTextOnIdLine,    // plain: text after the ID's "}" on its line, which joins the string
  kLoneCr,          // plain: a CR without a LF after it, dropped
  kBreakInId,       // plain: a line break between an ID's braces, dropped
  kBraceInId,       // a "{" inside an ID: plain starts the ID again, -t opens the string
  kBraceInString,   // a "{" in a string: plain starts a new ID there, -t drops it
  kCloseInString,   // plain: a "}" in a string line, which starts the string again
  kStrayClose,      // a "}" outside every ID and string: plain starts a string for an
                    // empty ID there, -t ignores it
  kAfterString,     // -t: text after the "}" that ended a string, on its line
  kUnclosed,        // the text ends inside an ID or a string, which are lost
  kNoString,        // an ID with no string after it at the end of the text: lost;
                    // XML: a <tlkElement> without <tlkString>, read with an empty string
  kElementNoId,     // XML: a <tlkElement> without <tlkID>, dropped
  kEntity,          // XML: an entity or character reference, kept as written
  kAfterList,       // XML: text after the element where reading ended
  kNestedField,     // XML: a <tlkID> inside the <tlkString> or the reverse, read as both
};
constexpr std::size_t kSlipKinds = 16;

struct TextSlip {
  Slip kind = Slip::kIgnored;
  std::size_t at = 0;      // the code unit where it starts
  std::size_t line = 0;    // of `at`, from 1
  std::size_t column = 0;  // of `at`, from 1, in code units
  std::size_t entry = 0;   // the entry it touches, from 1 (0: before the first)
  bool inside = false;     // in that entry (or else after it, outside every entry)
  std::size_t begun = 0;   // the line where the ID or string it stands in began (0: none)
  std::u16string id;       // the ID text of that entry as far as it was read
  std::u16string excerpt;  // up to kExcerpt code units from `at`, to the end of its line
  bool cut = false;        // the excerpt stops short of the line's end
};

class TextAccount {
 public:
  static constexpr std::size_t kExcerpt = 32;
  static constexpr std::size_t kKeptPerKind = 5;

  // A slip at `at` (line and column from 1).  Only the first slip of a line
  // is kept, since what follows on that line is usually its consequence;
  // of each kind the first kKeptPerKind are kept whole and the rest counted.
  // `text` must still hold the code units from `at` on as they were read.
  void Report(Slip kind, const char16_t* text, std::size_t count, std::size_t at, std::size_t line,
              std::size_t column, std::size_t entry, bool inside, std::u16string_view id, std::size_t begun = 0);
  // Whether slips of `kind` are only counted from now on, and the count of
  // one such slip (for a reader that would have to look for its line).
  bool Full(Slip kind) const { return kept_[static_cast<std::size_t>(kind)] == kKeptPerKind; }
  void Count(Slip kind) {
    ++more_[static_cast<std::size_t>(kind)];
    ++total_;
  }
  const std::vector<TextSlip>& slips() const { return slips_; }
  // Slips of `kind` beyond the kept ones.
  std::size_t more(Slip kind) const { return more_[static_cast<std::size_t>(kind)]; }
  std::size_t total() const { return total_; }
  // The line (from 1) where each entry appended starts, in the order of the
  // entry list from its size when reading began.
  std::vector<std::size_t> entryLines;

 private:
  std::vector<TextSlip> slips_;
  std::size_t kept_[kSlipKinds] = {};
  std::size_t more_[kSlipKinds] = {};
  std::size_t total_ = 0;
  std::size_t lastLine_ = 0;
};

// The parsers append one entry per entry found, in the order the entries end
// in the text.  The entries borrow their code units from `text`, which must
// stay alive and unchanged for as long as the list.  The plain and nesting
// readers rewrite `text` in place where a field loses code units (escapes
// undone, CR and line ends dropped): a field is moved towards its start, and
// only code units already read are overwritten.  Each reader makes one pass
// over the text and copies a code unit at most once, so time and memory stay
// linear in the text whatever it holds.
//
// Only ParseXmlText can fail (a missing declaration, list tag or end tag, or
// an end tag that is not inside its element); on failure the entries
// appended so far are still in the list, and `failure`, if given, says why.
//
// With `account`, each slip is told to it as the reader meets it (see
// TextAccount), and the line of each entry appended is noted there.
//
// The XML reader looks for the exact declaration the layout writes; with
// `fromUtf8` (a text read from UTF-8, -u) the one naming UTF-8 counts as
// well, whichever of the two comes first.
bool ParseXmlText(EntryList& entries, const char16_t* text, std::size_t count, ParseFailure* failure = nullptr,
                  TextAccount* account = nullptr, bool fromUtf8 = false);
bool ParseNestingText(EntryList& entries, char16_t* text, std::size_t count, TextAccount* account = nullptr);
bool ParsePlainText(EntryList& entries, char16_t* text, std::size_t count, TextAccount* account = nullptr);

// Runs the parser of `layout`.
inline bool ParseText(EntryList& entries, TextLayout layout, char16_t* text, std::size_t count,
                      ParseFailure* failure = nullptr, TextAccount* account = nullptr, bool fromUtf8 = false) {
  switch (layout) {
    case TextLayout::kXml:
      return ParseXmlText(entries, text, count, failure, account, fromUtf8);
    case TextLayout::kNesting:
      return ParseNestingText(entries, text, count, account);
    case TextLayout::kPlain:
      break;
  }
  return ParsePlainText(entries, text, count, account);
}

// Code units for a message: printable characters as UTF-8, controls,
// unpaired surrogates and U+FEFF as \uXXXX escapes (\u0007, \uD800), so a
// line never carries a control character to the terminal.
std::string PrintableText(std::u16string_view units);

// Why an -e text could not be read: its line and column (from 1; 0 when not
// tied to a place) and what is wrong there.
struct XmlFailure {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string reason;
};
// Reads a standard XML text (-e) with an XML parser: the bytes are UTF-16LE,
// or UTF-8 with `utf8`.  Each <tlkElement> of the root <tlkList> gives one
// call of `add` with its ID text and text, in document order.  Entities,
// character references, CDATA sections and comments are read as XML reads
// them; whitespace between elements is ignored, whitespace inside <tlkID> and
// <tlkString> is kept.  Other elements and attributes are ignored, except
// inside <tlkString>, where an element other than <tlkUnit> is refused (its
// text would be lost).  Refused: malformed XML, malformed UTF-8, a root that
// is not <tlkList>, a <tlkElement> without <tlkID> or with two of them or of
// <tlkString>, a <tlkUnit> without four hexadecimal digits, a character XML
// 1.0 does not allow, raw or by a character reference (never cut off or
// passed on).  On a refusal the entries already handed to `add` are to be
// dropped.
class XmlEntrySink {
 public:
  virtual void Add(std::u16string_view id, std::u16string_view text) = 0;

 protected:
  XmlEntrySink() = default;
  ~XmlEntrySink() = default;
  XmlEntrySink(const XmlEntrySink&) = default;
  XmlEntrySink& operator=(const XmlEntrySink&) = default;
};
bool ParseStandardXml(const std::uint8_t* bytes, std::size_t size, bool utf8, XmlEntrySink& add,
                      XmlFailure& failure);
// The same on a whole input file, whose bytes are given back (`file` left
// empty) as soon as the parser's copy of the text is made: a UTF-16 file is
// not held beside its UTF-8 form.  A UTF-8 file is read where it stands and
// stays.
bool ParseStandardXml(FileBytes& file, bool utf8, XmlEntrySink& add, XmlFailure& failure);

}  // namespace strandel

// strandel text: the three text layouts of talk entries.
//
// Editable text is UTF-16LE with a byte-order mark and CR LF line breaks, in
// one of three layouts:
//   plain (default)   {ID} line, text line (LF and CR escaped as \n and \r),
//                     empty line;
//   nesting text (-t) {ID} line, {text} (raw, may span lines), empty line;
//   XML (-x)          <tlkList> of <tlkElement>s with <tlkID> and <tlkString>,
//                     texts inserted verbatim, without entities.
// TextRenderer writes a layout, in any of the output encodings, while the
// talk table is decoded; FormatText writes a whole entry list in memory (the
// tests' reference); the three parsers read it back.  The
// parsers are lenient on purpose: hand-edited files are full of small
// mistakes, and each parser takes what it can instead of refusing the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/base.h"
#include "tlk/tlk.h"

namespace strandel {

enum class TextLayout { kPlain, kNesting, kXml };

// The layout chosen by the option flags: -x wins over -t.
inline TextLayout ChooseLayout(bool xml, bool nesting) {
  return xml ? TextLayout::kXml : nesting ? TextLayout::kNesting : TextLayout::kPlain;
}

// What a layout writes around its entries, as code units: the text starts
// with `head`; each entry is `beforeId`, the ID text, `afterId`, the text,
// `afterText`; the text ends with `tail`.
struct LayoutFrame {
  std::u16string_view head, beforeId, afterId, afterText, tail;
};
const LayoutFrame& FrameOf(TextLayout layout);

// ---- Strings a layout cannot carry (-d warnings) ---------------------------

// What writing a string (LF and CR raw, as decoded) in a layout and reading
// it back does to it.
enum class TextFate {
  kKept,      // comes back unchanged, wherever it stands in the text
  kChanged,   // does not come back as it is, even as the only entry
  kEndsList,  // XML: comes back, but holds "</tlkList>", so the entries
              // written after it are lost
};
struct TextLoss {
  TextFate fate = TextFate::kKept;
  const char* reason = "";  // what in the string does it: "a brace", "</tlkString>", ...
};
// The one definition of what each layout gives back, for the warnings of
// -d.  Linear in the string, and without allocating.
TextLoss CheckTextInLayout(TextLayout layout, std::u16string_view text);
// "the plain layout", "-t" or "-x".
std::string_view LayoutOption(TextLayout layout);
// The layouts that keep `text`, as "-t or -x"; "only -x -e" when none does.
std::string LayoutsThatKeep(std::u16string_view text);

// The layouts that keep a string whose fates in the plain, the nesting and
// the XML layout are given, as LayoutsThatKeep words it.
std::string LayoutsKeeping(TextFate plain, TextFate nesting, TextFate xml);

// CheckTextInLayout for all three layouts at once, over a string given a
// code unit at a time in any number of pieces: what it holds is kept as a few
// flags and the start of a tag, never the string itself.  Reset, Add each
// unit, then Loss and Keeps give what CheckTextInLayout and LayoutsThatKeep
// give for the whole string.
class LayoutJudge {
 public:
  void Reset() { *this = LayoutJudge(); }
  void Add(char16_t unit) {
    if (plainReason_ == nullptr) {
      if (unit == u'{' || unit == u'}') {
        plainReason_ = "a brace";
      } else if (unit == u'\0') {
        plainReason_ = "U+0000";
      } else if (backslash_ && (unit == u'n' || unit == u'r')) {
        plainReason_ = "a backslash before n or r";
      }
    }
    backslash_ = unit == u'\\';
    brace_ = brace_ || unit == u'{' || unit == u'}';
    nul_ = nul_ || unit == u'\0';
    if (unit == u'<') {
      tag_[0] = unit;
      tagLength_ = 1;
    } else if (tagLength_ != 0) {
      AddToTag(unit);
    }
  }
  TextLoss Loss(TextLayout layout) const;
  std::string Keeps() const;

 private:
  void AddToTag(char16_t unit);

  const char* plainReason_ = nullptr;  // the first thing the plain layout loses the string by
  bool backslash_ = false;             // the unit before was a backslash
  bool brace_ = false;
  bool nul_ = false;
  bool stringEnd_ = false, elementEnd_ = false, listEnd_ = false;  // </tlkString>, </tlkElement>, </tlkList>
  // The units of an end tag met so far ("</tl", say), from its "<" on; 0
  // when none is under way.  The tags hold no "<" but their first, so a tag
  // can only start at a "<".
  std::size_t tagLength_ = 0;
  char16_t tag_[16] = {};
};

// The check of the streaming renderer: each string's bytes (UTF-16LE, or
// UTF-8) as the decoder shows them (DecodeSink::TextPiece and TextEnd, or
// TextRepeated for a copy), judged as CheckTextInLayout judges them, right
// after they were written.  A string that the layout cannot give back gives
// a warning naming its ID, its record (from 1) and the layouts that keep it;
// a first "</tlkList>" of the XML layout is named once another string
// follows it.
// Without `warnings` nothing is checked.  A string is judged as it passes,
// piece by piece (LayoutJudge), so memory stays the same however long it is;
// the verdict on a shared string that loses is kept for its copies.
//
// Where Prepare asks for it, the plain layout's renderer writes a real
// backslash as U+0000, and the check writes the backslash in its place
// before the bytes leave the buffer.  With `utf8` the bytes are UTF-8 (-u)
// instead of UTF-16LE.
class LayoutLossCheck {
 public:
  LayoutLossCheck(TextLayout layout, Warnings* warnings, bool utf8 = false);
  // The table's code tree (DecodeSink::TreeReady): which units a string can
  // hold, and so what each string is scanned for.  True when the plain
  // layout's renderer is to write a real backslash as U+0000 (the table can
  // hold one, which its written escapes \n and \r would hide).
  bool Prepare(const Tree& tree);
  // The answer so far (before Prepare: true in the plain layout).
  bool placeholder() const { return placeholder_; }
  void Piece(std::uint8_t* begin, std::uint8_t* end);
  void End(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin, std::uint8_t* end);
  void Repeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared);

 private:
  // What each string is scanned for: nothing (the table holds none of the
  // units that matter), braces, "<", or in the plain layout braces and the
  // stand-in of a real backslash.
  enum class Scan { kNothing, kBraces, kTags, kPlain };
  // Whether the `size` bytes at `begin` hold a unit that the layout may lose
  // a string by.
  bool MayLose(const std::uint8_t* begin, std::size_t size) const;
  // Gives the judge the string's units as they were decoded, writing each
  // real backslash in place of its stand-in.
  void Judge(std::uint8_t* begin, std::uint8_t* end);
  // The warning of a string that does not come back as it was.
  void WarnChanged(std::uint32_t record, std::uint32_t id, const char* reason, const std::string& keeps);
  // A warning about "</tlkList>" held back until another string follows.
  void FlushListEnd();

  TextLayout layout_;
  Warnings* warnings_;
  bool utf8_;
  Scan scan_ = Scan::kNothing;
  bool placeholder_ = false;     // a real backslash is written as U+0000
  LayoutJudge judge_;            // the string being judged
  bool judging_ = false;         // judge_ holds the front pieces of a long string
  bool escape_ = false;          // plain: the last piece ended in the backslash of an escape
  bool listEndSeen_ = false;     // a "</tlkList>" was written: only the first one counts
  std::string listEndWarning_;   // its warning, given once another string follows
  // Shared strings the layout cannot give back: their reason and the
  // layouts that keep them, for the warnings of their copies.
  struct Verdict {
    const char* reason;
    std::string keeps;
  };
  std::unordered_map<std::uint32_t, Verdict> lost_;
};

// UTF-16 code units to bytes, low byte first, whatever the host's byte order.
std::vector<std::uint8_t> EncodeUtf16Le(std::u16string_view text);
// Bytes to UTF-16 code units, two bytes each, low byte first; an odd last
// byte is ignored.
std::u16string DecodeUtf16Le(const std::uint8_t* bytes, std::size_t size);
// The same without a copy: the bytes become the size / 2 code units in the
// storage that held them, which must come from operator new (a vector's
// buffer does, FileBytes included).  Null when there is no whole code unit.
char16_t* Utf16LeInPlace(std::uint8_t* bytes, std::size_t size);

// The whole output text of an entry list, starting with U+FEFF, the texts
// inserted as they stand (the plain layout's escapes are the caller's).  With
// `ignoreEmpty` entries whose text is empty are skipped and counted in
// `ignored`.
std::u16string FormatText(const EntryList& entries, TextLayout layout, bool ignoreEmpty, std::uint32_t& ignored);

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

// ---- What a text for -c looks like -------------------------------------------

// The encoding a text file's bytes look like.
enum class EncodingGuess { kUtf16Le, kUtf16Be, kUtf8, kAscii, kEightBit, kUtf32Le, kUtf32Be, kUnknown };
// A byte-order mark decides, else where the zero bytes stand in the first
// 64 KiB, else whether those bytes are valid UTF-8.  kUnknown for fewer than
// two bytes.  UTF-32 only from its mark (and whole four-byte characters in
// the first 64 KiB): without one it is kUnknown.
EncodingGuess GuessEncoding(const std::uint8_t* bytes, std::size_t size);
// What the bytes look like: "UTF-8", "UTF-16BE", "text in an 8-bit code page", ...
std::string_view EncodingName(EncodingGuess encoding);

// The layout a text looks like, from its first lines (blanks, a byte-order
// mark and empty lines before them skipped): a tag first is XML; an "{ID}"
// line followed by a line starting with "{" is the nesting layout, by any
// other line the plain layout; anything else is kUnknown.
enum class LayoutGuess { kPlain, kNesting, kXml, kUnknown };
LayoutGuess GuessLayout(const char16_t* text, std::size_t count);

// Where U+0000 stands in a text read in `layout`.  `found`: anywhere at all.
// `lines` (from 1): where it makes the reader lose the code units after it,
// that is, where more than padding follows it: in the plain layout each line
// with a U+0000 followed on that line by other units (the reader takes it as
// a line end), in the XML layout the line of the first U+0000 (the reader
// stops there).  The nesting reader keeps U+0000 in its strings, so there
// the entries themselves tell (no lines).  One pass over the text.
struct NulScan {
  bool found = false;
  std::vector<std::size_t> lines;
};
NulScan ScanForNul(const char16_t* text, std::size_t count, TextLayout layout);

// ---- UTF-8 text (-u) and standard XML (-e) ----------------------------------
//
// With -u the text files are UTF-8 without a byte-order mark, lines broken by
// LF.  A surrogate code unit that is not half of a pair has no UTF-8 form; it
// is written as the three bytes its value would take (ED A0..BF xx, as WTF-8
// does) and read back as the same code unit, so no string is lost.
//
// With -e (and -x) the XML layout is a document any XML 1.0 parser reads:
// '&', '<' and '>' are written as entities and CR as "&#13;" (a parser turns
// a raw CR into LF).  A code unit XML 1.0 cannot hold at all (U+0000, the
// other C0 controls but TAB, LF and CR, U+FFFE, U+FFFF and unpaired
// surrogates) is written as the empty element <tlkUnit hex="001B"/> inside
// the string, four upper-case hexadecimal digits, which the -e reader turns
// back into that code unit.

// Appends the UTF-8 bytes of `units`, unpaired surrogates as three bytes each.
void AppendUtf8(std::vector<std::uint8_t>& out, std::u16string_view units);

// Where and why a UTF-8 text is malformed: the byte offset (from 0) and the
// line (from 1) of the first faulty byte.
struct Utf8Failure {
  std::size_t offset = 0;
  std::size_t line = 0;
  std::string reason;
};
// The code units of a UTF-8 text; a leading byte-order mark is skipped
// unless `skipMark` is false.
// Strict: a stray continuation byte, a sequence cut short, an overlong form,
// a value past U+10FFFF, a byte that never starts a sequence, or a surrogate
// pair written as two three-byte forms is a failure (nothing is replaced).
bool DecodeUtf8(const std::uint8_t* bytes, std::size_t size, std::u16string& units, Utf8Failure& failure,
                bool skipMark = true);

// The position of the first surrogate in `units` that is not half of a pair,
// or npos.
std::size_t FindUnpairedSurrogate(std::u16string_view units);
// Whether XML 1.0 can carry `unit` where it stands in `units` (at `index`).
bool XmlCanCarry(std::u16string_view units, std::size_t index);

// How an output text is encoded.
struct TextEncoding {
  bool utf8 = false;         // -u: UTF-8, LF line breaks, no byte-order mark
  bool standardXml = false;  // -e: XML with entities and <tlkUnit/> (XML layout only)
};

// What a string held that its encoding had to write in a special form,
// counted per string: unpaired surrogates (-u), code units XML cannot carry
// (-e; unpaired surrogates included there).
struct SpecialUnits {
  std::size_t unpaired = 0;
  std::size_t notXml = 0;
  char16_t first = 0;  // the first such unit
};

// The rendering of the -d converter: every record goes straight from the
// decoder into the final bytes of its layout and encoding, in `out`, with no
// second pass over them.  The frames are the layout's (FrameOf), in UTF-8
// without the byte-order mark, with LF line breaks and the declaration
// naming UTF-8 under -u.  The plain layout writes LF and CR of a text as the
// escapes \n and \r; the other layouts keep them raw.  Under -u an unpaired
// surrogate is written in the three bytes of its value; under -e (XML
// layout only) the escapes of standard XML are made.  With `ignoreEmpty`
// (-i) records with an empty text are left out.  With `warnings`, each
// string the layout cannot give back is named there (LayoutLossCheck; under
// -e every string comes back), and each string that needed a special form
// (SpecialUnitsWarning), those once the tail is written (WriteTail), after
// every other warning of the run.
//
// Each code unit of the tree becomes its bytes once (UnitBytes), which the
// decoder copies from then on; the few with a form longer than the decoder
// copies, or one that depends on the next unit (a surrogate under -u or
// -e), or one that is counted for a warning, the renderer writes itself as
// they come (WriteUnit, WritePair).
class TextRenderer final : public DecodeSink {
 public:
  TextRenderer(TextLayout layout, bool ignoreEmpty, BufferedSink& out, Warnings* warnings = nullptr,
               TextEncoding encoding = {});
  // The text's first and last lines, written before and after the records.
  bool WriteHead();
  bool WriteTail();

  // A piece of the frame around each record in the bytes of the encoding,
  // copied whole (a copy of fixed size costs a few moves) and then counted.
  struct FramePiece {
    static constexpr std::size_t kRoom = 80;
    std::uint8_t bytes[kRoom] = {};
    std::size_t size = 0;
  };

  BufferedSink& out() override { return out_; }
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override;
  std::uint8_t* WriteUnit(char16_t unit, std::uint8_t* at) override;
  std::uint8_t* WritePair(char16_t high, char16_t low, std::uint8_t* at) override;
  std::uint8_t* WriteBefore(std::uint32_t id, std::uint8_t* at) const override;
  std::uint8_t* WriteAfter(std::uint8_t* at) const override;
  bool skipsEmpty() const override { return ignoreEmpty_; }
  void TreeReady(const Tree& tree) override { placeholder_ = check_.Prepare(tree); }
  void TextPiece(std::uint8_t* begin, std::uint8_t* end) override { check_.Piece(begin, end); }
  void TextEnd(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
               std::uint8_t* end) override;
  void TextRepeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared) override;

 private:
  // A string's special forms, counted (SpecialUnits) and warned about.
  void CountSpecial(char16_t unit);
  void WarnSpecial(std::uint32_t id, const SpecialUnits& special);

  static FramePiece PieceOf(const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> head_, tail_;
  FramePiece beforeId_, afterId_, afterText_;
  bool utf8_;
  bool standardXml_;
  bool escapeLineBreaks_;
  bool ignoreEmpty_;
  BufferedSink& out_;
  Warnings* warnings_;
  LayoutLossCheck check_;
  bool placeholder_;  // a real backslash written as U+0000 (see LayoutLossCheck)
  SpecialUnits special_;  // of the string being written
  // Shared strings that needed a special form, for the warnings of their copies.
  std::unordered_map<std::uint32_t, SpecialUnits> specialOf_;
  // The warnings about special forms, held until the tail: the first
  // Warnings::kShownPerKind lines and how many more.
  std::string_view specialKind_;
  std::vector<std::string> specialShown_;
  std::size_t specialMore_ = 0;
};

// The whole output of an entry list in an encoding, as FormatText gives it
// in UTF-16: the tests' and fuzzers' reference for TextRenderer under -u and
// -e, written without it (each string converted on its own).  `warnings`, if
// given, receives one warning per string that needed a special form.
std::vector<std::uint8_t> FormatEncodedText(const EntryList& entries, TextLayout layout, TextEncoding encoding,
                                            bool ignoreEmpty, std::uint32_t& ignored, Warnings* warnings = nullptr);
// The warning for a string that needed a special form ("ID 12: ..."), and
// its kind: empty when the encoding warns about none of what the string held.
std::string SpecialUnitsWarning(std::u16string_view id, const SpecialUnits& special, TextEncoding encoding,
                                std::string_view& kind);
// The same, added to `warnings`.
void WarnSpecialUnits(Warnings& warnings, std::u16string_view id, const SpecialUnits& special, TextEncoding encoding);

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

// strandel text: the three text layouts of talk entries.
//
// Editable text is UTF-16LE with a byte-order mark and CR LF line breaks, in
// one of three layouts:
//   plain (default)   {ID} line, text line (LF and CR escaped as \n and \r),
//                     empty line;
//   nesting text (-t) {ID} line, {text} (raw, may span lines), empty line;
//   XML (-x)          <tlkList> of <tlkElement>s with <tlkID> and <tlkString>,
//                     texts inserted verbatim, without entities.
// TextRenderer writes a layout while the talk table is decoded; FormatText
// writes a whole entry list in memory; the three parsers read it back.  The
// parsers are lenient on purpose: hand-edited files are full of small
// mistakes, and each parser takes what it can instead of refusing the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/io.h"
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

// The rendering of the -d converter: every record goes straight from the
// decoder into the UTF-16LE bytes of its layout, in `out`.  The plain layout
// writes LF and CR of a text as the escapes \n and \r; the other layouts keep
// them raw.  With `ignoreEmpty` (-i) records with an empty text are left out.
class TextRenderer final : public DecodeSink {
 public:
  // `marked`: the stream CheckedTextSink reads (marks around each ID and
  // text, every unit raw, the marker unit doubled); the sink makes the plain
  // layout's escapes then.
  TextRenderer(TextLayout layout, bool ignoreEmpty, BufferedSink& out, bool marked = false);
  // The text's first and last lines, written before and after the records.
  bool WriteHead();
  bool WriteTail();

  BufferedSink& out() override { return out_; }
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override;
  std::uint8_t* WriteBefore(std::uint32_t id, std::uint8_t* at) const override;
  std::uint8_t* WriteAfter(std::uint8_t* at) const override;
  bool skipsEmpty() const override { return ignoreEmpty_; }

 private:
  const LayoutFrame& frame_;
  bool escapeLineBreaks_;
  bool ignoreEmpty_;
  bool marked_;
  BufferedSink& out_;
};

// UTF-16 code units to bytes, low byte first, whatever the host's byte order.
std::vector<std::uint8_t> EncodeUtf16Le(std::u16string_view text);
// Bytes to UTF-16 code units, two bytes each, low byte first; an odd last
// byte is ignored.
std::u16string DecodeUtf16Le(const std::uint8_t* bytes, std::size_t size);
// The same without a copy: the bytes become the size / 2 code units in the
// storage that held them, which must come from operator new (a vector's
// buffer does).  Null when there is no whole code unit.
char16_t* Utf16LeInPlace(std::uint8_t* bytes, std::size_t size);

// The whole output text of an entry list, starting with U+FEFF, the texts
// inserted as they stand (the plain layout's escapes are the caller's).  With
// `ignoreEmpty` entries whose text is empty are skipped and counted in
// `ignored`.
std::u16string FormatText(const EntryList& entries, TextLayout layout, bool ignoreEmpty, std::uint32_t& ignored);

// Why a text could not be read: the line (from 1) where the faulty part
// starts, or 0 when it is not tied to one, and what is wrong there.
struct ParseFailure {
  std::size_t line = 0;
  std::string reason;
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
bool ParseXmlText(EntryList& entries, const char16_t* text, std::size_t count, ParseFailure* failure = nullptr);
bool ParseNestingText(EntryList& entries, char16_t* text, std::size_t count);
bool ParsePlainText(EntryList& entries, char16_t* text, std::size_t count);

// Runs the parser of `layout`.
inline bool ParseText(EntryList& entries, TextLayout layout, char16_t* text, std::size_t count,
                      ParseFailure* failure = nullptr) {
  switch (layout) {
    case TextLayout::kXml:
      return ParseXmlText(entries, text, count, failure);
    case TextLayout::kNesting:
      return ParseNestingText(entries, text, count);
    case TextLayout::kPlain:
      break;
  }
  return ParsePlainText(entries, text, count);
}

// ---- Texts a layout cannot carry (-d warnings) -----------------------------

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
  const char* reason = "";  // what in the string does it: "a brace", "U+0000", ...
};
// Linear in the string; a plain or nesting check is one scan, and an XML
// check reads the string back only when it holds "<tlk" or "</tlk".
TextLoss CheckTextInLayout(TextLayout layout, std::u16string_view text);
// "the plain layout", "-t" or "-x".
std::string_view LayoutOption(TextLayout layout);
// The layouts that keep `text`, as "-t or -x"; "only -x -e" when none does.
std::string LayoutsThatKeep(std::u16string_view text);

// The warnings about strings the chosen layout cannot give back, made while
// the records are rendered (one check per string, nothing kept but the
// last "</tlkList>" seen).  With no warning, the written text reads back to
// exactly the rendered entries.
class LayoutLossCheck {
 public:
  LayoutLossCheck(TextLayout layout, Warnings& warnings) : layout_(layout), warnings_(warnings) {}
  // The next record rendered (entry 1, 2, ... of the text written): its ID
  // text and its string with LF and CR raw.
  void Rendered(std::u16string_view id, std::u16string_view text);

 private:
  TextLayout layout_;
  Warnings& warnings_;
  std::size_t number_ = 0;
  bool listEndSeen_ = false;   // a "</tlkList>" was written: only the first one counts
  std::string listEndWarning_;  // the warning it gives once another record follows
};

// ---- What a text for -c looks like ------------------------------------------

// The encoding a text file's bytes look like.
enum class TextEncoding { kUtf16Le, kUtf16Be, kUtf8, kAscii, kEightBit, kUnknown };
// Linear in the bytes: a byte-order mark decides, else where the zero bytes
// stand, else whether the bytes are valid UTF-8.  kUnknown for fewer than
// two bytes.
TextEncoding SniffEncoding(const std::uint8_t* bytes, std::size_t size);
std::string_view EncodingName(TextEncoding encoding);  // "UTF-8", ...

// The layout a text looks like, from its first lines.
enum class LayoutGuess { kPlain, kNesting, kXml, kUnknown };
LayoutGuess GuessLayout(const char16_t* text, std::size_t count);

// The text of a streaming renderer on its way to the file, checked record by
// record with LayoutLossCheck.  The renderer writes, in UTF-16LE:
//   kMarker kIdStart, the ID text, kMarker kEnd      around the ID text,
//   kMarker kTextStart, the text, kMarker kEnd       around the text,
// every code unit of the ID text and the text raw (LF and CR too, in every
// layout), and a kMarker unit of a text as kMarker kMarker.  The sink takes
// the markers out, writes LF and CR of a plain-layout text as \n and \r, and
// passes everything else on unchanged.  A record left out (-i) is simply
// not marked.
class CheckedTextSink final : public ByteSink {
 public:
  static constexpr char16_t kMarker = u'\xFFFF';  // a noncharacter: rare in texts, doubled when it is there
  static constexpr char16_t kIdStart = u'I';
  static constexpr char16_t kTextStart = u'T';
  static constexpr char16_t kEnd = u'E';

  CheckedTextSink(ByteSink& below, TextLayout layout, Warnings& warnings);
  bool Write(const std::uint8_t* data, std::size_t size) override;

 private:
  enum class Part { kFrame, kId, kText };
  void Unit(char16_t unit);                             // one unit that may be a mark
  void Run(const std::uint8_t* bytes, std::size_t size);  // units to copy as they are
  void Put(char16_t unit);

  ByteSink& below_;
  bool escape_;
  LayoutLossCheck check_;
  Part part_ = Part::kFrame;
  bool marked_ = false;  // the last unit was kMarker
  bool hasLow_ = false;  // a unit's first byte came at the end of the last write
  std::uint8_t low_ = 0;
  bool failed_ = false;
  std::u16string id_, text_;
  std::vector<std::uint8_t> out_;  // the bytes passed on from one write; only grows
  std::size_t fill_ = 0;
};

}  // namespace strandel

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
  TextRenderer(TextLayout layout, bool ignoreEmpty, BufferedSink& out);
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
  BufferedSink& out_;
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

}  // namespace strandel

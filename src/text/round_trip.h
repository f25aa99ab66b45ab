// Which strings a layout gives back as they were: the one rule, a judge fed
// a unit at a time, and the check of -d that warns about the strings that
// do not come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/base.h"
#include "text/layouts.h"
#include "tlk/tlk.h"

namespace strandel {

// ---- The round trip of one string -------------------------------------------

// What writing a string (LF and CR raw, as decoded) in a layout and reading
// it back does to it.
enum class RoundTripOutcome {
  kKept,      // comes back unchanged, wherever it stands in the text
  kChanged,   // does not come back as it is, even as the only entry
  kEndsList,  // XML: comes back, but holds "</tlkList>", so the entries
              // written after it are lost
};
struct RoundTrip {
  RoundTripOutcome outcome = RoundTripOutcome::kKept;
  const char* reason = "";  // what in the string does it: "a brace", "</tlkString>", ...
};
// The one definition of what each layout gives back, for the warnings of
// -d.  Linear in the string, and without allocating.
RoundTrip CheckRoundTrip(TextLayout layout, std::u16string_view text);
// "the plain layout", "-t" or "-x".
std::string_view LayoutOption(TextLayout layout);
// The layouts that keep `text`, as "-t or -x"; "only -x -e" when none does.
std::string LayoutsThatKeep(std::u16string_view text);

// The layouts that keep a string whose outcomes in the plain, the nesting and
// the XML layout are given, as LayoutsThatKeep words it.
std::string LayoutsKeeping(RoundTripOutcome plain, RoundTripOutcome nesting, RoundTripOutcome xml);

// CheckRoundTrip for all three layouts at once, over a string given a code
// unit at a time in any number of pieces: what it holds is kept as a few
// flags and the start of a tag, never the string itself.  Reset, Add each
// unit, then Verdict and Keeps give what CheckRoundTrip and LayoutsThatKeep
// give for the whole string.
class RoundTripJudge {
 public:
  void Reset() { *this = RoundTripJudge(); }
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
  RoundTrip Verdict(TextLayout layout) const;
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
// TextRepeated for a copy), judged as CheckRoundTrip judges them, right
// after they were written.  A string that the layout cannot give back gives
// a warning naming its ID, its record (from 1) and the layouts that keep it;
// a first "</tlkList>" of the XML layout is named once another string
// follows it.
// Without `warnings` nothing is checked.  A string is judged as it passes,
// piece by piece (RoundTripJudge), so memory stays the same however long it
// is; the verdict on a shared string that loses is kept for its copies.
//
// Where SetTree asks for it, the plain layout's renderer writes a real
// backslash as U+0000, and the check writes the backslash in its place
// before the bytes leave the buffer.  With `utf8` the bytes are UTF-8 (-u)
// instead of UTF-16LE.
class RoundTripCheck {
 public:
  RoundTripCheck(TextLayout layout, Warnings* warnings, bool utf8 = false);
  // The table's code tree (DecodeSink::TreeReady): which units a string can
  // hold, and so what each string is scanned for.  True when the plain
  // layout's renderer is to write a real backslash as U+0000 (the table can
  // hold one, which its written escapes \n and \r would hide).
  bool SetTree(const Tree& tree);
  // The answer so far (before SetTree: true in the plain layout).
  bool backslashAsNul() const { return backslashAsNul_; }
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
  bool backslashAsNul_ = false;  // a real backslash is written as U+0000
  RoundTripJudge judge_;         // the string being judged
  bool judging_ = false;         // judge_ holds the front pieces of a long string
  bool escape_ = false;          // plain: the last piece ended in the backslash of an escape
  bool listEndSeen_ = false;     // a "</tlkList>" was written: only the first one counts
  std::string listEndWarning_;   // its warning, given once another string follows
  // Shared strings the layout cannot give back: their reason and the
  // layouts that keep them, for the warnings of their copies.
  struct LostString {
    const char* reason;
    std::string keeps;
  };
  std::unordered_map<std::uint32_t, LostString> lost_;
};

}  // namespace strandel

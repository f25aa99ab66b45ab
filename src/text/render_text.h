// Writing entries in a layout: the renderer of -d, streamed from the decoder
// straight into the final bytes, and the whole texts in memory that the
// tests and fuzzers hold it to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"
#include "text/layouts.h"
#include "text/round_trip.h"
#include "tlk/tlk.h"

namespace strandel {

// The whole output text of an entry list, starting with U+FEFF, the texts
// inserted as they stand (the plain layout's escapes are the caller's).  With
// `ignoreEmpty` entries whose text is empty are skipped and counted in
// `ignored`.
std::u16string FormatText(const EntryList& entries, TextLayout layout, bool ignoreEmpty, std::uint32_t& ignored);
// The same into `out` (replacing what it held, in the memory it has): a
// caller that renders many lists one after the other (a fuzz target) keeps
// one buffer instead of a new block for every text.
void FormatText(const EntryList& entries, TextLayout layout, bool ignoreEmpty, std::uint32_t& ignored,
                std::u16string& out);

// The form of a text's bytes: UTF-16LE (the default), UTF-8 (-u), and in
// the XML layout standard XML (-e), whose escapes go with either encoding.
struct TextForm {
  bool utf8 = false;         // -u: UTF-8, LF line breaks, no byte-order mark
  bool standardXml = false;  // -e: XML with entities and <tlkUnit/> (XML layout only)
};

// What a string held that its form had to write in a special way,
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
// string the layout cannot give back is named there (RoundTripCheck; under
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
               TextForm form = {});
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
  void TreeReady(const Tree& tree) override { backslashAsNul_ = check_.SetTree(tree); }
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
  RoundTripCheck check_;
  bool backslashAsNul_;  // a real backslash written as U+0000 (see RoundTripCheck)
  SpecialUnits special_;  // of the string being written
  // Shared strings that needed a special form, for the warnings of their copies.
  std::unordered_map<std::uint32_t, SpecialUnits> specialOf_;
  // The warnings about special forms, held until the tail: the first
  // Warnings::kKeptPerKind lines and how many more.
  std::string_view specialKind_;
  std::vector<std::string> specialShown_;
  std::size_t specialMore_ = 0;
};

// The whole output of an entry list in the bytes of a form, as FormatText gives it
// in UTF-16: the tests' and fuzzers' reference for TextRenderer under -u and
// -e, written without it (each string converted on its own).  `warnings`, if
// given, receives one warning per string that needed a special form.
std::vector<std::uint8_t> FormatTextBytes(const EntryList& entries, TextLayout layout, TextForm form,
                                            bool ignoreEmpty, std::uint32_t& ignored, Warnings* warnings = nullptr);
// The same into `out` (replacing what it held, in the memory it has).
void FormatTextBytes(const EntryList& entries, TextLayout layout, TextForm form, bool ignoreEmpty,
                     std::uint32_t& ignored, std::vector<std::uint8_t>& out, Warnings* warnings = nullptr);
// The warning for a string that needed a special form ("ID 12: ..."), and
// its kind: empty when the form warns about none of what the string held.
std::string SpecialUnitsWarning(std::u16string_view id, const SpecialUnits& special, TextForm form,
                                std::string_view& kind);
// The same, added to `warnings`.
void WarnSpecialUnits(Warnings& warnings, std::u16string_view id, const SpecialUnits& special, TextForm form);

}  // namespace strandel

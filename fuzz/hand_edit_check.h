// The property that every hand edit is accounted for, shared by the fuzz
// target fuzz_hand_edits and the property test in tests/hand_edit_test.cpp.
//
// A text (as bytes, UTF-16LE or with -u UTF-8) is read as -c reads it in
// its layout, with the reader's account of slips and the warnings about the
// text as a whole and about its entries; the entries are then written back
// as -d would write the table compiled from them (compiling and decoding
// give back every entry with a non-null ID, in order, its ID as a signed
// decimal number and its string as it was: fuzz_round_trip checks that
// part).  Then:
//   - without any warning, the text written back equals the text read,
//     up to the normalisations the manual page lists (a byte-order mark or none,
//     LF or CR LF, the empty lines between entries, the blanks and line
//     breaks between XML tags, the order of <tlkID> and <tlkString>);
//   - where the two differ, a warning names the first line that differs or
//     an earlier one (a hint about the encoding or the layout of the whole
//     text names every line).
// Texts holding U+0000 are left out: U+0000 has warnings of its own, by line
// or entry, which the rest of the suite tests.  Texts a reader refuses (-7)
// have nothing to compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "encode/encode.h"
#include "text/text.h"
#include "fuzz_support.h"

namespace strandel::handedit {

constexpr std::size_t kNoLine = std::numeric_limits<std::size_t>::max();

// A code unit and the line (from 1) of the input it came from.
struct Unit {
  char16_t c;
  std::size_t line;
};
using Units = std::vector<Unit>;

inline Units WithLines(std::u16string_view text) {
  Units units;
  units.reserve(text.size());
  std::size_t line = 1;
  for (const char16_t c : text) {
    units.push_back({c, line});
    if (c == u'\n') ++line;
  }
  return units;
}

// The normalisations every layout allows: a byte-order mark, CR LF for LF.
inline Units Common(const Units& in) {
  Units out;
  std::size_t i = !in.empty() && in[0].c == u'\xFEFF' ? 1 : 0;
  for (; i < in.size(); ++i) {
    if (in[i].c == u'\r' && i + 1 < in.size() && in[i + 1].c == u'\n') continue;
    out.push_back(in[i]);
  }
  return out;
}

// Plain: a text line follows each ID line; other empty lines go.
inline Units Plain(const Units& in) {
  Units out;
  bool expectId = true;
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t end = i;
    while (end < in.size() && in[end].c != u'\n') ++end;
    const bool empty = end == i;
    if (!(expectId && empty)) {
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(end));
      out.push_back({u'\n', in[i < in.size() ? i : in.size() - 1].line});
      expectId = !expectId;
    }
    i = end + 1;
  }
  // The text ends after an ID line: its string line is the empty one the
  // last line break began.
  if (!expectId) out.push_back({u'\n', in.back().line});
  return out;
}

// Nesting: line breaks outside the braces go.
inline Units Nesting(const Units& in) {
  Units out;
  bool inside = false;
  for (const Unit& u : in) {
    if (u.c == u'{') inside = true;
    if (u.c == u'}') inside = false;
    if (!inside && u.c == u'\n') continue;
    out.push_back(u);
  }
  return out;
}

inline bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

inline bool At(const Units& in, std::size_t i, std::u16string_view tag) {
  if (i + tag.size() > in.size()) return false;
  for (std::size_t k = 0; k < tag.size(); ++k) {
    if (in[i + k].c != tag[k]) return false;
  }
  return true;
}

inline std::size_t Find(const Units& in, std::size_t from, std::u16string_view tag) {
  for (std::size_t i = from; i + tag.size() <= in.size(); ++i) {
    if (At(in, i, tag)) return i;
  }
  return kNoLine;
}

// XML: blanks at the start and between a ">" and a "<" (or the end) go, and
// an element written <tlkString>...</tlkString><tlkID>...</tlkID> is taken
// in the order the layout writes.
inline Units Xml(const Units& in) {
  Units out;
  for (std::size_t i = 0; i < in.size();) {
    if (Blank(in[i].c) && (out.empty() || out.back().c == u'>')) {
      std::size_t end = i;
      while (end < in.size() && Blank(in[end].c)) ++end;
      if (end == in.size() || in[end].c == u'<' || out.empty()) {
        i = end;
        continue;
      }
    }
    out.push_back(in[i++]);
  }
  const std::u16string_view open = u"<tlkElement><tlkString>", close = u"</tlkString><tlkID>",
                            end = u"</tlkID></tlkElement>";
  for (std::size_t at = Find(out, 0, open); at != kNoLine; at = Find(out, at + 1, open)) {
    const std::size_t mid = Find(out, at + open.size(), close);
    if (mid == kNoLine) break;
    const std::size_t last = Find(out, mid + close.size(), end);
    if (last == kNoLine) break;
    if (Find(out, at + 1, u"</tlkElement>") < last) continue;  // not one element
    Units swapped(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(at));
    auto put = [&](std::u16string_view tag, std::size_t line) {
      for (const char16_t c : tag) swapped.push_back({c, line});
    };
    put(u"<tlkElement><tlkID>", out[at].line);
    swapped.insert(swapped.end(), out.begin() + static_cast<std::ptrdiff_t>(mid + close.size()),
                   out.begin() + static_cast<std::ptrdiff_t>(last));
    put(u"</tlkID><tlkString>", out[at].line);
    swapped.insert(swapped.end(), out.begin() + static_cast<std::ptrdiff_t>(at + open.size()),
                   out.begin() + static_cast<std::ptrdiff_t>(mid));
    put(u"</tlkString></tlkElement>", out[at].line);
    swapped.insert(swapped.end(), out.begin() + static_cast<std::ptrdiff_t>(last + end.size()), out.end());
    out = std::move(swapped);
  }
  return out;
}

inline Units Normalised(std::u16string_view text, TextLayout layout) {
  const Units common = Common(WithLines(text));
  switch (layout) {
    case TextLayout::kPlain:
      return Plain(common);
    case TextLayout::kNesting:
      return Nesting(common);
    case TextLayout::kXml:
      break;
  }
  return Xml(common);
}

// An ID as the decoder writes it: the signed decimal form of its 32 bits.
inline std::u16string IdText(std::uint32_t id) {
  const std::string digits = std::to_string(static_cast<std::int32_t>(id));
  return std::u16string(digits.begin(), digits.end());
}

// The code units of a text file, as -c takes them; false when -c refuses
// its encoding.
inline bool UnitsOf(const std::vector<std::uint8_t>& bytes, bool utf8, std::u16string& units) {
  if (!utf8) {
    units = DecodeUtf16Le(bytes.data(), bytes.size());
    return true;
  }
  Utf8Failure failure;
  return DecodeUtf8(bytes.data(), bytes.size(), units, failure);
}

// As -c -x -u reads a text (app/read_text.cpp): the declaration naming
// UTF-8 stands for the one the reader looks for.
inline void AsRead(std::u16string& units, TextLayout layout, bool utf8) {
  if (layout != TextLayout::kXml || !utf8) return;
  const std::u16string_view utf8Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::u16string_view utf16Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
  const std::size_t at = units.find(utf8Declaration);
  if (at != std::u16string::npos && at < units.find(utf16Declaration)) {
    units.replace(at, utf8Declaration.size(), utf16Declaration);
  }
}

// The outcome of one text: empty when the property holds, else what broke it.
inline std::string Check(const std::vector<std::uint8_t>& bytes, TextLayout layout, bool utf8) {
  std::u16string units;
  if (!UnitsOf(bytes, utf8, units)) return {};
  if (units.find(u'\0') != std::u16string::npos) return {};
  const std::u16string original = units;
  AsRead(units, layout, utf8);

  OptionFlags flags;
  flags.utf8 = utf8;
  flags.xml = layout == TextLayout::kXml;
  flags.nesting = layout == TextLayout::kNesting;
  std::size_t warned = kNoLine;  // the earliest line a warning names
  Warnings global;
  if (WarnAboutEncoding(bytes.data(), bytes.size(), flags, global) ||
      WarnAboutLayout(units.data(), units.size(), flags, global)) {
    warned = 1;
  }
  EntryList entries;
  TextAccount account;
  if (!ParseText(entries, layout, units.data(), units.size(), nullptr, &account)) return {};
  // A slip names its line, and the line where its entry starts.
  for (const TextSlip& slip : account.slips()) {
    warned = std::min(warned, slip.line);
    if (slip.inside && slip.begun != 0) warned = std::min(warned, slip.begun);
  }
  if (account.total() != 0 && account.slips().empty()) return "slips were counted but none was kept";
  if (account.entryLines.size() != entries.size()) return "the account has no line for every entry";

  // What the table gives back, and the entries whose ID does not come back
  // as written (warned about by CheckEntries, with the entry's line).
  EntryList decoded;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t id = ParseId(entries[i].id);
    const std::u16string idText = IdText(id);
    if (idText != entries[i].id || id == 0xFFFFFFFFu) warned = std::min(warned, account.entryLines[i]);
    if (id == 0xFFFFFFFFu) continue;
    const std::u16string_view text(entries[i].text);
    decoded.emplace_back(idText, layout == TextLayout::kPlain ? fuzz::EscapeLineBreaks(text) : std::u16string(text));
  }
  std::uint32_t ignored = 0;
  std::u16string written;
  if (!UnitsOf(FormatTextBytes(decoded, layout, {utf8, false}, false, ignored), utf8, written)) {
    return "the text written back is not valid";
  }

  const Units in = Normalised(original, layout);
  const Units out = Normalised(written, layout);
  std::size_t k = 0;
  while (k < in.size() && k < out.size() && in[k].c == out[k].c) ++k;
  if (k == in.size() && k == out.size()) return {};
  const std::size_t lastLine = original.empty() ? 1 : WithLines(original).back().line;
  // Blanks that differ are blanks before the text that differs: the line
  // is the one where that text stands.
  std::size_t j = k;
  while (j < in.size() && Blank(in[j].c)) ++j;
  const std::size_t differs = j < in.size() ? in[j].line : lastLine;
  if (warned == kNoLine) {
    return "no warning, but the text written back differs from line " + std::to_string(differs);
  }
  if (warned > differs) {
    return "the text written back differs from line " + std::to_string(differs) + ", the first warning names line " +
           std::to_string(warned);
  }
  return {};
}

}  // namespace strandel::handedit

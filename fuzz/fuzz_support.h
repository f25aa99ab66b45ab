// Helpers shared by the fuzz targets and by the program that writes their
// seed corpus.
//
// A fuzz target reports a broken property by aborting, which libFuzzer (and
// the corpus replay of the test suite) turns into a failure with the input
// saved.  The message names the property so that a finding can be read
// without a debugger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"
#include "tlk/tlk.h"

namespace strandel::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

inline std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The signed decimal text the decoder must give for a 32-bit ID, made here
// with the standard library rather than with the decoder's own formatter.
inline std::u16string SignedIdText(std::uint32_t id) {
  return Widen(std::to_string(static_cast<std::int32_t>(id)));
}

// Line feed and carriage return as the plain layout writes them.
inline std::u16string EscapeLineBreaks(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'\n') {
      out += u"\\n";
    } else if (c == u'\r') {
      out += u"\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

inline bool Contains(std::u16string_view text, std::u16string_view units) {
  return text.find_first_of(units) != std::u16string_view::npos;
}

// Whether the ID texts and texts of two lists are the same, in order.
inline bool SameEntries(const EntryList& a, const EntryList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].text != b[i].text) return false;
  }
  return true;
}

// Records of the reference decoder as an entry list, for rendering and
// parsing.
inline EntryList ToEntries(const std::vector<ReferenceRecord>& records) {
  EntryList entries;
  entries.reserve(records.size());
  for (const ReferenceRecord& r : records) entries.emplace_back(r.id, r.text);
  return entries;
}

// The -d converter's rendering in memory: head, every record decoded
// straight into `layout`, tail.  Empty when the decoder refuses.
struct Streamed {
  TlkResult result;
  DecodeReport report;
  std::vector<std::uint8_t> bytes;
};
inline Streamed RenderStreamed(const TalkTableLists& lists, TextLayout layout, bool ignoreEmpty,
                               const DecodeOptions& options = {}) {
  Streamed s;
  MemorySink memory;
  BufferedSink buffered(memory);
  TextRenderer renderer(layout, ignoreEmpty, buffered);
  Require(renderer.WriteHead(), "a memory sink takes the head");
  s.result = DecodeTalkTable(lists, renderer, options, s.report);
  if (!s.result) return s;
  Require(renderer.WriteTail() && buffered.Flush(), "a memory sink takes everything");
  s.bytes = std::move(memory.bytes);
  return s;
}

// ---- Input of the round-trip target -------------------------------------
//
// The round-trip target reads its bytes as a list of planned entries, each
//   u32  ID value (little-endian)
//   u8   style: bits 0-2 choose how the ID is written (see IdStyle); bit 7
//        set means the text repeats an earlier entry's text
//   u16  with bit 7: which earlier entry (modulo the entries so far);
//        otherwise the number of code units that follow
//   u16  code units of the text, little-endian (cut short by the end of the
//        input; U+0000 is left out, since it ends a stored string)
// Every entry knows the 32-bit ID the decoder must give back, worked out from
// how its ID text was written, not with the encoder's ID parser.

enum class IdStyle : std::uint8_t {
  kSigned = 0,         // "-5": the decoder's own form
  kUnsigned = 1,       // "4294967291": the same 32 bits
  kLeadingZeros = 2,   // "-0005", "0005"
  kBlanksAndSign = 3,  // " \t+5", " \t-5"
  kTrailingJunk = 4,   // "4294967291 x7": digits end at the first non-digit
  kOverflowUp = 5,     // "1" and ten more digits: held at 4294967295 (a null record)
  kOverflowDown = 6,   // "-1" and ten more digits: held at -2147483648
  kNoDigits = 7,       // "x": no number at all, ID 0
};
inline constexpr std::uint8_t kStyleMask = 0x07;
inline constexpr std::uint8_t kRepeatText = 0x80;
inline constexpr std::uint32_t kNullId = 0xFFFFFFFFu;

struct PlannedEntry {
  std::uint32_t expectedId = 0;  // the 32-bit ID the file must hold
  std::u16string idText;
  std::u16string text;
};

inline std::uint32_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

// The ID text for `value` in `style`, and the ID it must come back as.
inline PlannedEntry WriteId(std::uint32_t value, IdStyle style) {
  const auto signedValue = static_cast<std::int32_t>(value);
  const std::string magnitude = signedValue < 0 ? std::to_string(-static_cast<std::int64_t>(signedValue))
                                                : std::to_string(signedValue);
  const char* sign = signedValue < 0 ? "-" : "+";
  std::string tenDigits = std::to_string(value);
  tenDigits.insert(0, 10 - tenDigits.size(), '0');
  PlannedEntry e;
  e.expectedId = value;
  switch (style) {
    case IdStyle::kSigned:
      e.idText = Widen(std::to_string(signedValue));
      break;
    case IdStyle::kUnsigned:
      e.idText = Widen(std::to_string(value));
      break;
    case IdStyle::kLeadingZeros:
      e.idText = Widen((signedValue < 0 ? "-000" : "000") + magnitude);
      break;
    case IdStyle::kBlanksAndSign:
      e.idText = Widen(std::string(" \t") + sign + magnitude);
      break;
    case IdStyle::kTrailingJunk:
      e.idText = Widen(std::to_string(value) + " x7");
      break;
    case IdStyle::kOverflowUp:
      e.idText = Widen("1" + tenDigits);
      e.expectedId = kNullId;
      break;
    case IdStyle::kOverflowDown:
      e.idText = Widen("-1" + tenDigits);
      e.expectedId = 0x80000000u;
      break;
    case IdStyle::kNoDigits:
      e.idText = Widen("x");
      e.expectedId = 0;
      break;
  }
  return e;
}

inline std::vector<PlannedEntry> ReadEntryPlan(const std::uint8_t* data, std::size_t size) {
  std::vector<PlannedEntry> plan;
  std::size_t p = 0;
  while (size - p >= 7) {
    const std::uint32_t value = ReadU32(data + p);
    const std::uint8_t style = data[p + 4];
    const std::uint32_t n = ReadU16(data + p + 5);
    p += 7;
    PlannedEntry e = WriteId(value, static_cast<IdStyle>(style & kStyleMask));
    if ((style & kRepeatText) != 0 && !plan.empty()) {
      e.text = plan[n % plan.size()].text;
    } else {
      for (std::uint32_t i = 0; i < n && size - p >= 2; ++i, p += 2) {
        const auto c = static_cast<char16_t>(ReadU16(data + p));
        if (c != u'\0') e.text.push_back(c);
      }
    }
    plan.push_back(std::move(e));
  }
  return plan;
}

// The bytes that ReadEntryPlan reads back as an entry with this ID value,
// style and text.  `repeatOf` >= 0 repeats that earlier entry's text instead.
inline void AppendPlannedEntry(std::vector<std::uint8_t>& out, std::uint32_t value, IdStyle style,
                               std::u16string_view text, int repeatOf = -1) {
  AppendU32(out, value);
  const std::uint32_t n = repeatOf >= 0 ? static_cast<std::uint32_t>(repeatOf) : static_cast<std::uint32_t>(text.size());
  out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(style) | (repeatOf >= 0 ? kRepeatText : 0)));
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  if (repeatOf >= 0) return;
  for (const char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

}  // namespace strandel::fuzz

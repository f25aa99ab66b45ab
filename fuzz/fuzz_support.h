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
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/text.h"
#include "reference/reference.h"

namespace strandel::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

inline std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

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

// Whether `text` is the signed decimal text the decoder must give for a
// 32-bit ID, made here with the standard library rather than with the
// decoder's own formatter; and whether `escaped` is `text` with its line
// breaks escaped as EscapeLineBreaks does it.  Neither makes a text to
// compare with: the round trip asks both of every entry, and each text made
// was an allocation, which the sanitizers make dear.
inline bool IsSignedIdText(std::u16string_view text, std::uint32_t id) {
  const std::string digits = std::to_string(static_cast<std::int32_t>(id));  // at most 11, held in place
  return text.size() == digits.size() && std::equal(digits.begin(), digits.end(), text.begin());
}
inline bool IsEscapedForm(std::u16string_view escaped, std::u16string_view text) {
  std::size_t at = 0;
  for (const char16_t c : text) {
    if (c == u'\n' || c == u'\r') {
      if (escaped.size() - at < 2 || escaped[at] != u'\\' || escaped[at + 1] != (c == u'\n' ? u'n' : u'r')) return false;
      at += 2;
    } else {
      if (at == escaped.size() || escaped[at] != c) return false;
      ++at;
    }
  }
  return at == escaped.size();
}

inline std::uint32_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

inline bool Contains(std::u16string_view text, std::u16string_view units) {
  return text.find_first_of(units) != std::u16string_view::npos;
}

// Whether two texts hold the same code units.  With memcmp, not the
// character traits' unit-by-unit loop, which the fuzz builds instrument at
// every comparison: the judge of a text of megabytes then costs what its
// bytes do, and gives libFuzzer no comparisons of its own to follow.
inline bool SameUnits(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Whether `bytes` are `text` in UTF-16LE, without making those bytes where
// the machine's own order is little-endian.
inline bool SameAsUtf16Le(const std::vector<std::uint8_t>& bytes, std::u16string_view text) {
  if constexpr (std::endian::native == std::endian::little) {
    return bytes.size() == text.size() * sizeof(char16_t) &&
           (text.empty() || std::memcmp(bytes.data(), text.data(), bytes.size()) == 0);
  } else {
    return bytes == EncodeUtf16Le(text);
  }
}

// Whether the ID texts and texts of two lists are the same, in order.
inline bool SameEntries(const EntryList& a, const EntryList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameUnits(a[i].id, b[i].id) || !SameUnits(a[i].text, b[i].text)) return false;
  }
  return true;
}

// The reference decoder's records (as DecompressStrings gives them) with
// each distinct offset walked once: a record that names an offset an
// earlier one named gets a view of that record's text, which the list
// holds.  A string is a function of its offset (see ReferenceWalkedOnce
// below), and tables whose records share a long string made walking it
// again for each of them, and copying its text, most of an input's time.
// `first`, if given, is set to whether each record is the first to name its
// offset: a check of a record's text is made once for all records that
// share it.
inline EntryList DecompressedOnce(const Tree& tree, const std::vector<std::uint8_t>& bits,
                                  const std::vector<IdOffsetPair>& pairs, bool escapeLineBreaks,
                                  std::vector<bool>* first = nullptr) {
  EntryList entries;
  std::unordered_map<std::uint32_t, std::size_t> named;  // offset: the first record naming it
  named.reserve(pairs.size());
  if (first != nullptr) first->assign(pairs.size(), false);
  std::u16string id;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    FormatId(pairs[i].id, id);
    const auto [at, added] = named.try_emplace(pairs[i].offset, i);
    if (added) {
      entries.emplace_back(id, DecodeString(tree, bits, pairs[i].offset, escapeLineBreaks));
      if (first != nullptr) (*first)[i] = true;
    } else {
      entries.AddBorrowed(entries.StoreCopy(id), entries[at->second].text);
    }
  }
  return entries;
}

// The reference decoder with each distinct offset walked once.  A string is
// a function of its offset, so walking it again for every further record
// that names it adds time and no check: a crafted table of a few hundred
// records naming one string that runs to the end of a long stream made one
// input cost a second.  Every record still gets its text through the
// reference path's own writing, unit by unit, never through the table
// decoder's copies of shared strings, which it so still judges.
//
// The walks are kept for every decoder Make makes from Begin() to Forget():
// a target that decodes one table several times (text forms, its own
// reckoning) walks each of its offsets once in all, over one expansion of
// the stream, made at the first walk.  The strings are those of one table: a
// target calls Begin() with each table before it decodes it, and Forget()
// when it is done with it.  The memory of the walks (the expanded stream,
// the walks' texts, where each offset's walk lies) is kept from one table to
// the next: a fuzz target decodes a table for every input, and a block per
// walk and per text, under the sanitizers, was a fair part of what an input
// cost.  Kept, it is given back by none of them, so an input ends with as
// many blocks taken as given back (otherwise libFuzzer runs the input again
// to look for a leak) unless the memory had to grow.
class ReferenceWalkedOnce final : public StringDecoder {
 public:
  struct Walked {
    std::u16string text;
    std::uint64_t bits = 0;
    std::uint64_t pos = 0;  // the offset walked from
    // What a target's own reckoning notes of the walk while it goes through
    // the records (one lookup a record, no map of its own): whether it has
    // counted the walk's bits yet, and the text as it judges it (escaped,
    // say) once it has made it.
    bool counted = false;
    bool judged = false;
    std::u16string_view judgedText;
  };

  explicit ReferenceWalkedOnce(const Tree& tree) : tree_(tree) {}
  std::uint64_t StreamBits() const override { return 32 * std::uint64_t{Now().lists.wordCount}; }
  std::uint64_t Decode(std::uint64_t pos, std::u16string& text) const override {
    const Walked& walked = Walk(tree_, pos);
    text = walked.text;
    return walked.bits;
  }
  static std::unique_ptr<StringDecoder> Make(const Tree& tree, const TalkTableLists& lists) {
    Require(lists.words == Now().lists.words && lists.wordCount == Now().lists.wordCount,
            "the table decoded is the one ReferenceWalkedOnce::Begin was given");
    return std::make_unique<ReferenceWalkedOnce>(tree);
  }

  // The table whose strings are walked next.
  static void Begin(const TalkTableLists& lists) {
    Forget();
    Now().lists = lists;
  }
  // Done with the table: no walk of it is known any more.
  static void Forget() {
    Table& now = Now();
    for (std::size_t k = 0; k < now.used; ++k) now.slotAt[static_cast<std::size_t>(now.walks[k].pos)] = 0;
    now.used = 0;
    now.past = Walked{};
    now.lists = TalkTableLists{};
    now.expanded = false;
  }
  // The walk from `pos` with `tree`, the table's, made now or kept from
  // before.  Every offset at or past the end of the stream gives the same
  // walk: nothing.
  static Walked& Walk(const Tree& tree, std::uint64_t pos) {
    Table& now = Now();
    const std::vector<std::uint8_t>& bits = Bits();
    if (pos >= bits.size()) return now.past;
    if (now.slotAt.size() < bits.size()) now.slotAt.resize(bits.size(), 0);
    std::uint32_t& slot = now.slotAt[static_cast<std::size_t>(pos)];
    if (slot == 0) {
      if (now.used == now.walks.size()) now.walks.emplace_back();
      Walked& walk = now.walks[now.used++];
      walk.pos = pos;
      walk.counted = walk.judged = false;
      walk.judgedText = {};
      DecodeString(tree, bits, static_cast<std::uint32_t>(pos), false, walk.text, &walk.bits);
      slot = static_cast<std::uint32_t>(now.used);
    }
    return now.walks[slot - 1];
  }
  // The table's stream, one byte per bit.
  static const std::vector<std::uint8_t>& Bits() {
    Table& now = Now();
    if (!now.expanded) {
      ExpandBitStream(now.lists, now.bits);
      now.expanded = true;
    }
    return now.bits;
  }

 private:
  struct Table {
    TalkTableLists lists;
    std::vector<std::uint8_t> bits;
    bool expanded = false;
    std::deque<Walked> walks;  // [0, used) are this table's; a walk never moves
    std::size_t used = 0;
    std::vector<std::uint32_t> slotAt;  // by offset: 1 + the walk's index, 0 when not walked
    Walked past;                        // the walk from the end of the stream and past it
  };
  static Table& Now() {
    static Table table;
    return table;
  }

  const Tree& tree_;
};

// The -d converter's rendering in memory: head, every record decoded
// straight into `layout` in `form`, tail.  Empty when the decoder
// refuses.
struct Streamed {
  TlkResult result;
  DecodeReport report;
  std::vector<std::uint8_t> bytes;
  std::size_t written = 0;  // bytes the decoder wrote, a refused decoding's too
};
// `room` is memory to write into, normally the bytes of an earlier
// rendering given back: an output of megabytes (a few records naming one
// long string) then costs neither the growing copies of a vector nor, under
// the sanitizers, a fresh mapping whose every page faults on first touch.
inline Streamed RenderStreamed(const TalkTableLists& lists, TextLayout layout, bool ignoreEmpty,
                               const DecodeOptions& options = {}, TextForm form = {},
                               std::vector<std::uint8_t> room = {}) {
  Streamed s;
  MemorySink memory;
  memory.bytes = std::move(room);
  memory.bytes.clear();
  BufferedSink buffered(memory);
  TextRenderer renderer(layout, ignoreEmpty, buffered, nullptr, form);
  Require(renderer.WriteHead(), "a memory sink takes the head");
  s.result = DecodeTalkTable(lists, renderer, options, s.report);
  if (!s.result) {
    Require(buffered.Flush(), "a memory sink takes everything");
    s.written = memory.bytes.size();
    memory.bytes.clear();  // nothing, but the room stays for the next rendering
    s.bytes = std::move(memory.bytes);
    return s;
  }
  Require(renderer.WriteTail() && buffered.Flush(), "a memory sink takes everything");
  s.written = memory.bytes.size();
  s.bytes = std::move(memory.bytes);
  return s;
}

// ---- Input of the differential target ---------------------------------
//
// The first byte picks the layout and the options (see the target); with its
// top bit (kRawFile) set the rest is a talk table file.  Otherwise the rest
// describes one:
//   u16  node count minus 1 (modulo 1024)
//   per node, two child values of 3 bytes each: a tag and a 16-bit argument
//        tag % 4 == 0  a leaf holding the argument as code unit (0: the end)
//        tag % 4 == 1  a node below this one (no loop can form)
//        tag % 4 == 2  any node, or one past the last (loops, out of range)
//        tag % 4 == 3  one of kOddLeaves (argument modulo 8)
//        (values the input runs out for are the leaf 'a')
//   u8   record count
//   per record, u16 ID (its top bit extended: 0xFFFF is the null ID) and u16
//        offset (0xFFFF: the null offset; otherwise modulo the stream's bits
//        plus 40, so some lie at or past the end)
//   the rest: the stream's words, 4 bytes each, little-endian.

inline constexpr std::uint8_t kRawFile = 0x80;
inline constexpr std::int32_t kOddLeaves[8] = {
    -1,                                   // the end of string
    -1 - 'a', -1 - 'b', -1 - '\n', -1 - '\r',
    -1 - 0x4E00,                          // a CJK ideograph
    -65537,                               // ~v is 0x10000: its low 16 bits end the string too
    static_cast<std::int32_t>(0x80000000u),  // ~v is 0x7FFFFFFF: U+FFFF
};

inline std::vector<std::uint8_t> ReadDifferentialTable(const std::uint8_t* data, std::size_t size) {
  std::size_t p = 0;
  const auto take16 = [&](std::uint32_t fallback) {
    if (size - p < 2) return fallback;
    const std::uint32_t value = ReadU16(data + p);
    p += 2;
    return value;
  };
  const std::uint32_t nodes = 1 + take16(0) % 1024;
  std::vector<std::int32_t> values;
  values.reserve(2 * nodes);
  for (std::uint32_t i = 0; i < nodes; ++i) {
    for (int side = 0; side < 2; ++side) {
      std::uint8_t tag = 3;
      std::uint32_t arg = 1;
      if (size - p >= 3) {
        tag = data[p];
        arg = ReadU16(data + p + 1);
        p += 3;
      }
      switch (tag % 4) {
        case 0:
          values.push_back(-1 - static_cast<std::int32_t>(arg));
          break;
        case 1:
          values.push_back(i > 0 ? static_cast<std::int32_t>(i - 1 - arg % i) : -1 - static_cast<std::int32_t>(arg));
          break;
        case 2:
          values.push_back(static_cast<std::int32_t>(arg % (nodes + 1)));
          break;
        default:
          values.push_back(kOddLeaves[arg % 8]);
          break;
      }
    }
  }
  const std::uint32_t count = size - p >= 1 ? data[p++] : 0;
  const std::size_t wordsAt = std::min(size, p + 4 * std::size_t{count});
  const std::uint32_t streamBits = static_cast<std::uint32_t>(32 * ((size - wordsAt) / 4));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  records.reserve(count);
  for (std::uint32_t r = 0; r < count && size - p >= 4; ++r) {
    const std::uint32_t id = ReadU16(data + p);
    const std::uint32_t offset = ReadU16(data + p + 2);
    p += 4;
    records.emplace_back((id & 0x8000u) != 0 ? 0xFFFF0000u | id : id,
                         offset == 0xFFFFu ? 0xFFFFFFFFu : offset % (streamBits + 40));
  }
  std::vector<std::uint32_t> words((size - wordsAt) / 4);
  for (std::size_t w = 0; w < words.size(); ++w) words[w] = ReadU32(data + wordsAt + 4 * w);
  return LayOutTalkTable(records, values, words);
}

// The bytes ReadDifferentialTable reads back as these lists (node values as
// tags and arguments, see above).
struct PlannedValue {
  std::uint8_t tag;
  std::uint16_t arg;
};
inline std::vector<std::uint8_t> WriteDifferentialTable(std::uint8_t mode, const std::vector<PlannedValue>& values,
                                                        const std::vector<std::pair<std::uint16_t, std::uint16_t>>& records,
                                                        const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> out;
  out.push_back(mode);
  const auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(static_cast<std::uint32_t>(values.size() / 2 - 1));
  for (const PlannedValue& v : values) {
    out.push_back(v.tag);
    put16(v.arg);
  }
  out.push_back(static_cast<std::uint8_t>(records.size()));
  for (const auto& [id, offset] : records) {
    put16(id);
    put16(offset);
  }
  for (const std::uint32_t word : words) AppendU32(out, word);
  return out;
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

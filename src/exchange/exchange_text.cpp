// The helpers the exchange formats share: UTF-8 in and out, IDs, format
// names, faults and the warnings about strings a format cannot carry.
#include <cctype>
#include <cstring>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

namespace strandel {

namespace exchange_internal {


// Converts text between UTF-16 and UTF-8, writes and parses string IDs, and maps format names and
// file extensions to formats. AppendUtf8 records in the caller's flags which units it met that a
// format may not carry; it sets them but never clears them, so one set can gather over several
// calls. LostUnits words those flags, and WarnNotCarried puts such wording into a warning.
// NextUtf8 is the single decoding step that AppendUtf8Units falls back on once its quick pass
// meets malformed bytes. The name lookups share constant tables and keep no state between calls.
void AppendUtf8(std::string& out, std::u16string_view text, bool keepLone, bool dropNul, UnitFlags& flags) {
  // Written into room for the longest form (three bytes a unit), then
  // appended as long as it came.
  exchange_internal::ScratchRoom room(3 * text.size());
  char* at = room.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Most text is ASCII, none of it U+0000: a byte a unit.
    i = exchange_internal::CopyPlainRun(text, i, at, [](std::uint64_t units) {
      return !exchange_internal::AnyUnitPastAscii(units) && !exchange_internal::AnyUnitIs(units, 0);
    });
    // The run may have reached the end, where there is no unit left to read.
    if (i == text.size()) break;
    const char16_t unit = text[i];
    if (unit < 0x80 && unit != 0) {
      *at++ = static_cast<char>(unit);
      continue;
    }
    if (unit == 0) {
      flags.nul = true;
      if (dropNul) {
        at += PutUtf8(at, 0xFFFD);
      } else {
        *at++ = 0;
      }
      continue;
    }
    char32_t point = unit;
    // A pair takes four bytes, within the six its two units reserved: D83D DE00 becomes U+1F600. A
    // high surrogate at the very end has no partner and falls to the next branch.
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      point = CombineSurrogates(unit, text[i + 1]);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      // Flagged whether or not it is replaced, so a caller that keeps the surrogate still learns
      // of it.
      flags.loneSurrogate = true;
      if (!keepLone) point = 0xFFFD;
    }
    at += PutUtf8(at, point);
  }
  out.append(room.data(), static_cast<std::size_t>(at - room.data()));
}

// On a fault neither the place nor the point changes, so a caller that wants to go on must step
// past the byte itself or it would loop on it.
bool NextUtf8(const std::uint8_t* bytes, std::size_t size, std::size_t& at, char32_t& point) {
  const Utf8Sequence sequence = ReadUtf8(bytes + at, size - at);
  if (sequence.fault != Utf8Fault::kNone) return false;
  point = sequence.point;
  at += sequence.length;
  return true;
}

// Matches do not overlap: "aa" is found twice in "aaaa". The needle must not be empty, as the
// search moves on by its length.
std::size_t CountOccurrences(const std::uint8_t* bytes, std::size_t size, std::string_view needle) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

void AppendUtf8Units(std::u16string& out, const std::uint8_t* bytes, std::size_t size) {
  // The units well-formed bytes give, counted first: a string read in one
  // piece gets its exact size (one read in many pieces grows as strings
  // grow), filled through a pointer.
  std::size_t count = 0;
  // Continuation bytes count nothing, and a lead byte from F0 up counts two for its surrogate
  // pair: C3 A9 F0 9F 98 80 gives 1 + 2 = 3 units.
  for (std::size_t i = 0; i < size; ++i) count += (bytes[i] & 0xC0) != 0x80 ? (bytes[i] >= 0xF0 ? 2 : 1) : 0;
  const std::size_t start = out.size();
  out.resize(start + count);
  char16_t* to = out.data() + start;
  char16_t* const end = to + count;
  std::size_t at = 0;
  while (at < size) {
    if (bytes[at] < 0x80) {
      *to++ = static_cast<char16_t>(bytes[at++]);
      continue;
    }
    const Utf8Sequence sequence = ReadUtf8(bytes + at, size - at);
    if (sequence.fault != Utf8Fault::kNone) break;  // malformed: the rest below
    to = PutUtf16(to, sequence.point);
    at += sequence.length;
  }
  if (at == size && to == end) return;
  // A malformed byte becomes U+FFFD, which the count did not foresee: the
  // rest goes in unit by unit.
  out.resize(static_cast<std::size_t>(to - out.data()));
  while (at < size) {
    if (bytes[at] < 0x80) {
      out.push_back(static_cast<char16_t>(bytes[at++]));
      continue;
    }
    char32_t point = 0xFFFD;
    if (!NextUtf8(bytes, size, at, point)) {
      point = 0xFFFD;
      // Only one byte is passed, so that what follows is tried afresh: C3 41 gives U+FFFD and then
      // "A".
      ++at;
    }
    AppendPoint(out, point);
  }
}

ExchangeReadStatus Fault(std::size_t line, std::size_t column, std::string reason) {
  ExchangeReadStatus status;
  status.ok = false;
  status.line = line;
  status.column = column;
  status.reason = std::move(reason);
  return status;
}

void WarnNotCarried(Warnings& warnings, std::string_view format, std::uint32_t id, std::string_view what,
                    std::string_view why) {
  warnings.Add(std::string("strings ") + std::string(format) + " cannot carry exactly",
               "ID " + FormatExchangeId(id) + ": " + std::string(format) + " cannot carry the " + std::string(what) +
                   " exactly: " + std::string(why));
}

std::string LostUnits(const UnitFlags& flags) {
  if (flags.nul && flags.loneSurrogate) return "U+0000 and an unpaired surrogate";
  if (flags.nul) return "U+0000";
  if (flags.loneSurrogate) return "an unpaired surrogate";
  return {};
}

}  // namespace exchange_internal

// IDs print as signed numbers: 0xFFFFFFFF is written "-1". ParseExchangeId reads that back to the
// same ID.
std::string FormatExchangeId(std::uint32_t id) { return std::to_string(static_cast<std::int32_t>(id)); }

// Takes an ID in signed or unsigned decimal, and leaves `id` untouched when it answers false.
bool ParseExchangeId(std::string_view text, std::uint32_t& id) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  // Refuses an empty text and a lone "-". Ten digits at most also keep the sum below far from
  // overflowing 64 bits.
  if (i == text.size() || text.size() - i > 10) return false;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (negative) {
    // "-0" is refused, and the lowest value taken is -2147483648.
    if (value == 0 || value > 0x80000000ull) return false;
    // The subtraction wraps in 64 bits and the cast keeps the low 32: "-1" becomes 0xFFFFFFFF, the
    // same ID as "4294967295".
    id = static_cast<std::uint32_t>(0 - value);
    return true;
  }
  if (value > 0xFFFFFFFFull) return false;
  id = static_cast<std::uint32_t>(value);
  return true;
}

namespace {

struct NamedFormat {
  std::string_view name;
  ExchangeFormat format;
};
constexpr NamedFormat kNames[] = {
    {"po", ExchangeFormat::kPo},       {"pot", ExchangeFormat::kPot},   {"xliff", ExchangeFormat::kXliff12},
    {"xliff2", ExchangeFormat::kXliff20}, {"csv", ExchangeFormat::kCsv},   {"tsv", ExchangeFormat::kTsv},
    {"json", ExchangeFormat::kJson},   {"json-structured", ExchangeFormat::kJsonStructured},
};
constexpr NamedFormat kExtensions[] = {
    {".po", ExchangeFormat::kPo},   {".pot", ExchangeFormat::kPot}, {".xlf", ExchangeFormat::kXliff12},
    {".xliff", ExchangeFormat::kXliff12}, {".csv", ExchangeFormat::kCsv}, {".tsv", ExchangeFormat::kTsv},
    {".json", ExchangeFormat::kJson},
};

// Only the text is folded, so `end` must be given in lower case.
bool EndsWithFolded(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    // std::tolower is undefined for negative values, which a plain char past ASCII can have.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != end[i]) return false;
  }
  return true;
}

}  // namespace

bool FormatFromName(std::string_view name, ExchangeFormat& format) {
  for (const NamedFormat& named : kNames) {
    if (named.name == name) {
      format = named.format;
      return true;
    }
  }
  return false;
}

// The order of the table does not matter, since none of its extensions is the ending of another.
// XLIFF 2.0 and structured JSON have no extension here and must be chosen by name.
bool FormatFromExtension(std::string_view path, ExchangeFormat& format) {
  for (const NamedFormat& named : kExtensions) {
    if (EndsWithFolded(path, named.name)) {
      format = named.format;
      return true;
    }
  }
  return false;
}

// The view points at constant text, so it stays valid after the call.
std::string_view FormatName(ExchangeFormat format) {
  for (const NamedFormat& named : kNames) {
    if (named.format == format) return named.name;
  }
  return "?";
}

}  // namespace strandel

// The entries before they are encoded (-c): each ID text turned into the
// file's 32-bit ID, the warnings about entries that would not come back,
// and the ID prefixes of -a.
//
// ---------------------------------------------------------------------------
// Warnings about entries that would not come back from the table as they
// were written in the text.
//
// The readers keep every entry as it stands, and the table's ID field is a
// 32-bit number: an ID text is read as far as it is a decimal number and
// held at the ends of the range (ParseId), so "1O" becomes 1, "abc" 0, "007"
// 7 and "5000000000" 4294967295, the null ID (as is -1), whose record the
// decoder skips.  Numbers from 2147483648 on keep their bit pattern and
// decode as negative IDs.  Only an ID text that the decoder writes back the
// same way (the signed decimal form of its value, not the null ID) passes.
// A string holding U+0000 ends there when decoded, and of two entries with
// the same ID both go into the table, where a game finds only one.
//
// One pass over the entries.  IDs usually rise through a table, and while
// they do no ID can repeat; only when one does not rise are the IDs looked
// up again, in a hash table of their own (linear in the entries).
#include <algorithm>
#include <cstring>
#include <limits>

#include "encode/encode.h"

namespace strandel {

namespace {

constexpr std::uint32_t kNullId = 0xFFFFFFFFu;  // a record the decoder skips
constexpr std::size_t kShownUnits = 40;          // of an ID text in a warning

// An ID text for a warning line: printable ASCII as it is, anything else as
// \uXXXX, so a line never carries control characters to the terminal; a
// long one is cut short.
std::string Printable(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kShownUnits; ++i) {
    const char16_t c = text[i];
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out += "\\u" + Hex4(c);
  }
  if (text.size() > kShownUnits) out += "...";
  return out;
}

// The ID texts lie far apart in a large input (each before its string), so
// reading them one after the other waits for memory at each one; asking for
// the ones a few entries ahead lets those waits overlap.
constexpr std::size_t kAhead = 32;
inline void Prefetch(const void* at) {
#if defined(__GNUC__)
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

std::string Signed(std::uint32_t id) { return std::to_string(static_cast<std::int32_t>(id)); }

// The value of an ID text that is exactly the signed decimal form the
// decoder writes (an optional "-", then one to ten digits without a leading
// zero, within the signed 32-bit range; "-0" is not such a form), or false.
// Nearly every ID text is one, and this reads it in one short loop.
bool ReadWrittenForm(std::u16string_view text, std::uint32_t& value) {
  const bool negative = !text.empty() && text[0] == u'-';
  const std::u16string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 10) return false;
  if (digits[0] == u'0' && (digits.size() > 1 || negative)) return false;
  std::uint64_t magnitude = 0;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  if (magnitude > (negative ? std::uint64_t{0x80000000} : std::uint64_t{0x7FFFFFFF})) return false;
  value = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

// Whether `text` holds U+0000, four code units at a time: a word of four
// units has a zero unit exactly when subtracting one from each unit borrows
// into the top bit of a unit whose own top bit was clear.
bool HoldsNul(std::u16string_view text) {
  constexpr std::uint64_t kOnes = 0x0001000100010001ull;
  constexpr std::uint64_t kTops = 0x8000800080008000ull;
  const char16_t* units = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    std::uint64_t word;
    std::memcpy(&word, units + i, sizeof word);
    if (((word - kOnes) & ~word & kTops) != 0) return true;
  }
  for (; i < size; ++i) {
    if (units[i] == u'\0') return true;
  }
  return false;
}

std::string Where(const TalkEntry& entry, std::size_t index, const std::vector<std::size_t>* lines) {
  std::string where = "ID \"" + Printable(entry.id) + "\" (entry " + std::to_string(index + 1);
  if (lines != nullptr && index < lines->size()) where += ", line " + std::to_string((*lines)[index]);
  return where + ")";
}

// The first entry of each ID, found again for the IDs that did not rise.
class FirstEntries {
 public:
  explicit FirstEntries(std::size_t count) {
    unsigned bits = 4;
    while ((std::size_t{1} << bits) < 2 * count) ++bits;
    slots_.assign(std::size_t{1} << bits, Slot{});
    mask_ = (std::size_t{1} << bits) - 1;
    shift_ = 64 - bits;
  }
  // The entry that had `id` first; `index` when it is the first.
  std::size_t FindOrAdd(std::uint32_t id, std::size_t index) {
    // Fibonacci hashing: the high bits of the product.
    auto at = static_cast<std::size_t>((id * std::uint64_t{0x9E3779B97F4A7C15}) >> shift_);
    for (;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.id == kNullId) {
        slot = {id, index};
        return index;
      }
      if (slot.id == id) return slot.index;
    }
  }

 private:
  struct Slot {
    std::uint32_t id = kNullId;  // an empty slot: the null ID is never added
    std::size_t index = 0;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 0;
};

}  // namespace

void CheckEntries(const EntryList& entries, bool textsMayHoldNul, Warnings& warnings,
                  const std::vector<std::size_t>* lines) {
  std::vector<std::uint32_t> ids(entries.size());
  bool rising = true;
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TalkEntry& entry = entries[i];
    if (i + kAhead < entries.size()) {
      Prefetch(entries[i + kAhead].id.data());
      if (textsMayHoldNul) Prefetch(entries[i + kAhead].text.data());
    }
    std::uint32_t id = 0;
    const bool written = ReadWrittenForm(entry.id, id);
    if (!written) id = ParseId(entry.id);
    ids[i] = id;
    if (id == kNullId) {
      warnings.Add("IDs that do not come back as written",
                   Where(entry, i, lines) + ": becomes the null ID -1, a record that decoding skips");
    } else {
      if (!written) {
        warnings.Add("IDs that do not come back as written",
                     Where(entry, i, lines) + ": not a plain decimal number from -2147483648 to 2147483647; it becomes " +
                         Signed(id));
      }
      // Rising in the order the decoder writes them (signed).
      const std::int64_t value = static_cast<std::int32_t>(id);
      rising = rising && value > last;
      last = value;
    }
    if (textsMayHoldNul && HoldsNul(entry.text)) {
      warnings.Add("strings holding U+0000", Where(entry, i, lines) + ": the string holds U+0000 and comes back cut there");
    }
  }
  if (rising) return;
  FirstEntries first(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (ids[i] == kNullId) continue;
    const std::size_t before = first.FindOrAdd(ids[i], i);
    if (before == i) continue;
    warnings.Add("IDs given more than once", Where(entries[i], i, lines) + ": ID " + Signed(ids[i]) +
                                                 " was given before, at entry " + std::to_string(before + 1));
  }
}

// ---------------------------------------------------------------------------
// Turning an ID text into the file's 32-bit ID.
//
// The reading is that of the C library's decimal conversion: white space is
// skipped, a sign is taken, then digits as far as they go ("12abc" is 12,
// "abc" is 0).  Only ASCII white space counts, so the result does not depend
// on the user's locale.
//
// The file's ID field is unsigned but the decoder prints it signed, so both
// -2147483648..-1 and 2147483648..4294967295 have a meaning: they keep their
// 32-bit pattern.  A magnitude beyond that range is held at the nearest end:
// 4294967295 for positive numbers (which, like -1, the reader treats as a
// null record) and -2147483648 for negative ones.  The digits are never
// accumulated past that point, so no input can overflow.

namespace {
constexpr std::uint64_t kMaxPositive = 0xFFFFFFFFull;  // largest pattern of the field
constexpr std::uint64_t kMaxNegative = 0x80000000ull;  // magnitude of INT32_MIN

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
}  // namespace

std::uint32_t ParseId(std::u16string_view id) {
  std::size_t i = 0;
  while (i < id.size() && IsSpace(id[i])) ++i;
  bool negative = false;
  if (i < id.size() && (id[i] == u'+' || id[i] == u'-')) negative = id[i++] == u'-';
  std::uint64_t magnitude = 0;
  for (; i < id.size() && id[i] >= u'0' && id[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(id[i] - u'0');
    if (magnitude > kMaxPositive) magnitude = kMaxPositive + 1;  // saturated; stays small enough to multiply
  }
  if (negative) {
    if (magnitude > kMaxNegative) magnitude = kMaxNegative;
    return static_cast<std::uint32_t>(0 - magnitude);
  }
  return magnitude > kMaxPositive ? 0xFFFFFFFFu : static_cast<std::uint32_t>(magnitude);
}

// ---------------------------------------------------------------------------
// ID prefixes (-a).
//
// Puts each string's ID in front of it, as "ID:text", so that a tester can see
// in the game which string is shown.  Empty texts stay empty: a prefix would
// turn a deliberately blank string into a visible one.  The ID text is used
// exactly as it was parsed.  A prefixed text is a new text, so the list keeps
// it in its own storage; the entry's old text is left where it was.

std::uint32_t AddIdPrefixes(EntryList& entries) {
  std::uint32_t changed = 0;
  for (TalkEntry& entry : entries) {
    if (entry.text.empty()) continue;
    const std::size_t length = entry.id.size() + 1 + entry.text.size();
    char16_t* units = entries.Allocate(length);
    char16_t* next = std::copy(entry.id.begin(), entry.id.end(), units);
    *next++ = u':';
    std::copy(entry.text.begin(), entry.text.end(), next);
    entry.text = std::u16string_view(units, length);
    ++changed;
  }
  return changed;
}

}  // namespace strandel

// ID prefixes (-a).
//
// Puts each string's ID in front of it, as "ID:text", so that a tester can see
// in the game which string is shown.  Empty texts stay empty: a prefix would
// turn a deliberately blank string into a visible one.  The ID text is used
// exactly as it was parsed.  A prefixed text is a new text, so the list keeps
// it in its own storage; the entry's old text is left where it was.
#include <algorithm>

#include "encode/encode.h"

namespace strandel {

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

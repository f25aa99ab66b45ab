// ID prefixes (-a).
//
// Puts each string's ID in front of it, as "ID:text", so that a tester can see
// in the game which string is shown.  Empty texts stay empty: a prefix would
// turn a deliberately blank string into a visible one.  The ID text is used
// exactly as it was parsed.
#include "encode/encode.h"

namespace strandel {

std::uint32_t AddIdPrefixes(EntryList& entries) {
  std::uint32_t changed = 0;
  for (TalkEntry& entry : entries) {
    if (entry.text.empty()) continue;
    std::u16string prefixed;
    prefixed.reserve(entry.id.size() + 1 + entry.text.size());
    prefixed += entry.id;
    prefixed += u':';
    prefixed += entry.text;
    entry.text = std::move(prefixed);
    ++changed;
  }
  return changed;
}

}  // namespace strandel

// A long file's entries given back side by side (ReleaseEntries).
//
// Each entry holds its strings in memory of its own; a file of a million
// entries holds millions of blocks, and freeing them one by one as the
// vector goes took longer than writing the file.  The entries are emptied in
// consecutive ranges, each on a thread of its own: the strings of
// neighbouring entries were mostly made by the same thread when the file was
// read (each range of a PO file by a reader of its own), so the threads
// seldom wait for one another in the allocator.
#include "exchange/exchange.h"

namespace strandel {

void ReleaseEntries(ExchangeFile& file) {
  const std::size_t count = file.entries.size();
  const std::size_t parts = ThreadsFor(count, std::size_t{1} << 16, 8);
  if (parts > 1) {
    RunInParts(parts, [&](std::size_t part) {
      for (std::size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
        file.entries[i] = ExchangeEntry();
      }
    });
  }
  file = ExchangeFile();
}

}  // namespace strandel

// What import keeps of each entry of an exchange file, taken from the
// reader piece by piece, and the comparison of a recorded source text with
// the source's by its digest.
//
// A reader that hands its entries over in pieces (EntryTaker) lets the
// import hold, beside the file's bytes, only what it keeps of the entries
// read so far and the entries of the pieces being read: never the file's
// whole list of ExchangeEntry, several times the size of ImportEntry.
#include "app/import_entries.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace strandel {

bool SameSourceText(const ImportEntry& entry, const DigestKey& key, std::u16string_view text) {
  // The length first: a text of another length differs without a digest.
  return entry.sourceLength == text.size() && entry.sourceDigest == DigestOf(key, text);
}

namespace {

// A piece from this many entries on is taken in parts side by side: a
// reader that reads the whole file before it hands it over gives one piece
// of all, and the digests of its recorded source texts on one thread would
// take longer than the rest of the taking.  A reader that hands over many
// pieces takes them on its own threads, each below this.
constexpr std::size_t kEntriesPerPart = 32768;

}  // namespace

void ImportTaker::Take(std::size_t piece, std::span<ExchangeEntry> entries) {
  // The piece's own list, made on the reader's thread without the lock:
  // readers on several threads take their pieces side by side.
  ImportEntries kept(entries.size());
  const std::size_t parts = entries.size() < 2 * kEntriesPerPart ? 1 : ThreadsFor(entries.size(), kEntriesPerPart, 4);
  RunInParts(parts, [&](std::size_t part) {
    const std::size_t end = entries.size() * (part + 1) / parts;
    for (std::size_t i = entries.size() * part / parts; i < end; ++i) {
      ExchangeEntry& entry = entries[i];
      ImportEntry& one = kept[i];
      one.id = entry.id;
      one.obsolete = entry.obsolete;
      one.taken = !entry.obsolete && HasTranslation(entry, useFuzzy_);
      one.fuzzyLeft = entry.translated && !one.taken;
      one.hasSource = entry.hasSource;
      if (!one.taken) continue;
      one.target = std::move(entry.target);
      if (entry.hasSource) {
        one.sourceLength = entry.source.size();
        one.sourceDigest = DigestOf(key_, entry.source);
      }
    }
  });
  const std::lock_guard<std::mutex> lock(mutex_);
  if (pieces_.size() <= piece) pieces_.resize(piece + 1);
  pieces_[piece] = std::move(kept);
}

void ImportTaker::Restart() {
  std::vector<ImportEntries> dropped;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(pieces_);
  }
}

void ImportTaker::MoveInto(ImportEntries& all) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A file read as one piece, the first file of an import: its list is
  // the whole, as it is.
  if (all.empty() && pieces_.size() == 1) {
    all.swap(pieces_[0]);
    pieces_.clear();
    return;
  }
  std::size_t needed = all.size();
  for (const ImportEntries& piece : pieces_) needed += piece.size();
  // Room for the files to come as well: each file after the first grows the
  // list by doubling, never by its own size each time.
  if (all.capacity() < needed) all.reserve(std::max(needed, 2 * all.capacity()));
  for (ImportEntries& piece : pieces_) {
    std::move(piece.begin(), piece.end(), std::back_inserter(all));
    // Each piece let go of once moved: the moved lists and the whole are
    // never held at once.
    ImportEntries().swap(piece);
  }
  pieces_.clear();
}

}  // namespace strandel

// What import keeps of each entry of an exchange file, taken from the
// reader piece by piece, and the comparison of a recorded source text with
// the source's.
//
// A reader that hands its entries over in pieces (EntryTaker) lets the
// import hold, beside the file's bytes, only what it keeps of the entries
// read so far and the entries of the pieces being read: never the file's
// whole list of ExchangeEntry, several times the size of ImportEntry.
#include "app/import_entries.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace strandel {

bool SameSourceText(const ImportEntry& entry, const DigestKey& key, std::u16string_view text) {
  // The length first: a text of another length differs without a digest.
  if (entry.sourceLength != text.size()) return false;
  if (entry.sourceKept) {
    // Compared as bytes: the standard comparison of UTF-16 strings goes one
    // unit at a time.
    return text.empty() || std::memcmp(entry.source.data(), text.data(), text.size() * sizeof(char16_t)) == 0;
  }
  return entry.sourceDigest == DigestOf(key, text);
}

namespace {

// A piece of twice this many entries or more is taken in parts side by
// side, this many entries or more to a part: a reader that reads the whole
// file before it hands it over gives one piece of all, whose entries lie
// far apart in memory, each waited for in turn on one thread.  A reader
// that hands over many pieces takes them on its own threads, each far
// smaller.
constexpr std::size_t kEntriesPerPart = 32768;
// A piece from this many entries on keeps its recorded source texts as they
// are, moved out of its entries, rather than their digests.  Such a piece
// is a file read whole, or most of one: its entries, strings and all, were
// held whole before it was handed over, so dropping the source texts now
// lowers no peak, and the digests cost more time than the rest of an
// import's taking and comparing.  Pieces of a reader that hands its file
// over as it reads are far smaller: their digests keep the sources of a
// whole file from being held at once beside the file's bytes.  The same
// pieces are those whose list is made in huge pages (LargeVector), as the
// whole list is: a huge page rounded up for each of many small pieces held
// at once would hold several times their entries.
constexpr std::size_t kLargePiece = 2 * kEntriesPerPart;

}  // namespace

void ImportTaker::Take(std::size_t piece, std::span<ExchangeEntry> entries) {
  // The piece's own list, made on the reader's thread without the lock:
  // readers on several threads take their pieces side by side.
  const bool large = entries.size() >= kLargePiece;
  const std::size_t parts = large ? ThreadsFor(entries.size(), kEntriesPerPart, 4) : 1;
  Piece kept;
  if (large) {
    // The fresh pages of a whole file's list are cleared by the kernel as
    // they are first touched: in parts side by side, not all on this thread.
    kept.large.reserve(entries.size());
    TouchInParts(kept.large.data(), entries.size() * sizeof(ImportEntry), parts);
    kept.large.resize(entries.size());
  } else {
    kept.small.resize(entries.size());
  }
  ImportEntry* const out = large ? kept.large.data() : kept.small.data();
  const bool keepSources = large;
  RunInParts(parts, [&](std::size_t part) {
    const std::size_t end = entries.size() * (part + 1) / parts;
    for (std::size_t i = entries.size() * part / parts; i < end; ++i) {
      ExchangeEntry& entry = entries[i];
      ImportEntry& one = out[i];
      one.id = entry.id;
      one.obsolete = entry.obsolete;
      one.taken = !entry.obsolete && HasTranslation(entry, useFuzzy_);
      one.fuzzyLeft = entry.translated && !one.taken;
      one.hasSource = entry.hasSource;
      if (!one.taken) continue;
      one.target = std::move(entry.target);
      if (!entry.hasSource) continue;
      one.sourceLength = entry.source.size();
      one.sourceKept = keepSources;
      if (keepSources) {
        one.source = std::move(entry.source);
      } else {
        one.sourceDigest = DigestOf(key_, entry.source);
      }
    }
  });
  const std::lock_guard<std::mutex> lock(mutex_);
  if (pieces_.size() <= piece) pieces_.resize(piece + 1);
  pieces_[piece] = std::move(kept);
}

void ImportTaker::Restart() {
  std::vector<Piece> dropped;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(pieces_);
  }
}

void ImportTaker::MoveInto(ImportEntries& all) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A file read as one piece, the first file of an import: its list is
  // the whole, as it is.
  if (all.empty() && pieces_.size() == 1 && !pieces_[0].large.empty()) {
    all.swap(pieces_[0].large);
    pieces_.clear();
    return;
  }
  std::size_t needed = all.size();
  for (const Piece& piece : pieces_) needed += piece.large.size() + piece.small.size();
  // Room for the files to come as well: each file after the first grows the
  // list by doubling, never by its own size each time.
  if (all.capacity() < needed) all.reserve(std::max(needed, 2 * all.capacity()));
  for (Piece& piece : pieces_) {
    std::move(piece.large.begin(), piece.large.end(), std::back_inserter(all));
    std::move(piece.small.begin(), piece.small.end(), std::back_inserter(all));
    // Each piece let go of once moved: the moved lists and the whole are
    // never held at once.
    ImportEntries().swap(piece.large);
    std::vector<ImportEntry>().swap(piece.small);
  }
  pieces_.clear();
}

}  // namespace strandel

// What import keeps of each entry of an exchange file, taken from the
// reader piece by piece (ImportTaker), and the comparison of a recorded
// source text with the source's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/compare.h"
#include "exchange/exchange.h"

namespace strandel {

// What the import keeps of an entry of the exchange files: its ID, what it
// is, its translation when it is taken (moved out of the file's entry, not
// copied), and of the source text recorded beside that translation what
// the warning needs that the translation was made from another text than
// the source's: its length and either the text itself (moved too) or its
// keyed digest.  The digest (see compare.h for why a keyed 128-bit one
// gives the same answers) is what a piece of a reader that hands its file
// over as it reads keeps: the texts themselves would be as large as the
// translations, all held through the read beside the file's bytes.  A
// piece that is a whole file keeps the text (see ImportTaker).  The rest of
// the entry (notes, comments, the previous source, a translation not
// taken) is left to the reader to let go of with its piece.
struct ImportEntry {
  std::u16string target;  // the translation, when it is taken
  std::u16string source;  // the recorded source text of a translation taken, when sourceKept
  TextDigest sourceDigest;        // else its digest
  std::size_t sourceLength = 0;   // its code units
  std::uint32_t id = 0;
  bool obsolete = false;
  bool taken = false;       // a translation this import takes (HasTranslation)
  bool fuzzyLeft = false;   // a translation left out: fuzzy, without --use-fuzzy
  bool hasSource = false;   // a source text recorded for it
  bool sourceKept = false;  // the recorded source text kept as it is, not digested
};
using ImportEntries = LargeVector<ImportEntry>;

// Whether the source text recorded for `entry` (a translation taken, with
// hasSource) is `text`: the same length, and the same code units or the
// same digest under `key`, the key its digest was made with.
bool SameSourceText(const ImportEntry& entry, const DigestKey& key, std::u16string_view text);

// The taker of one exchange file's entries for import: each piece turned
// into ImportEntries as it comes, on the reader's thread (a large piece in
// parts side by side), and kept as a list of its own by its number;
// MoveInto puts them together in piece order.  A piece of 65,536 entries or
// more keeps its recorded source texts, a smaller one their digests.
class ImportTaker final : public EntryTaker {
 public:
  // `key` digests the recorded source texts (SameSourceText).
  ImportTaker(bool useFuzzy, const DigestKey& key) : useFuzzy_(useFuzzy), key_(key) {}

  void Take(std::size_t piece, std::span<ExchangeEntry> entries) override;
  void Restart() override;

  // Appends the entries of every piece taken, in piece order, to `all`,
  // and lets go of the pieces: the taker is then empty.
  void MoveInto(ImportEntries& all);

 private:
  bool useFuzzy_;
  DigestKey key_;
  // The entries of a piece: in `large` for a piece of a file read whole,
  // else in `small`.
  struct Piece {
    ImportEntries large;
    std::vector<ImportEntry> small;
  };
  std::mutex mutex_;           // over pieces_, for takers on several threads
  std::vector<Piece> pieces_;  // by piece number
};

}  // namespace strandel

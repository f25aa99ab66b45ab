// Fuzz target: the XLIFF reader, on a file that comes from outside.
//
// Whatever the bytes, the reader may not read out of bounds, leak or crash,
// and a refusal says where (a line and a column from 1) and why.  What it
// accepts must be stable: the entries written again as XLIFF 2.0 and read
// back are the same entries, every field and every code unit (2.0 carries
// every string: what XML cannot hold travels as <cp/>, and what the reader
// took from notes is XML text already), with no warning from the writer.
// Written as XLIFF 1.2 they come back the same too, unless the writer named
// a string it could not carry.  A large document is read in slices of its
// units: read in slices of one unit each, of the usual size and as one
// whole, every input gives the same outcome, place, reason, entries and
// warnings.  A long document is read in ranges side by side: cut where the
// reader would cut it into two to four ranges, into the file's list or
// (inputs of odd length) into a taker a piece at a time, it gives what one
// pass gives too.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/xliff_common.h"
#include "fuzz_support.h"

namespace strandel::fuzz {
namespace {

bool SameEntries(const ExchangeFile& a, const ExchangeFile& b) {
  if (a.sourceLanguage != b.sourceLanguage || a.targetLanguage != b.targetLanguage) return false;
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const ExchangeEntry& x = a.entries[i];
    const ExchangeEntry& y = b.entries[i];
    if (x.id != y.id || x.source != y.source || x.target != y.target || x.translated != y.translated ||
        x.fuzzy != y.fuzzy || x.obsolete != y.obsolete || x.hasPreviousSource != y.hasPreviousSource ||
        x.previousSource != y.previousSource || x.notes != y.notes) {
      return false;
    }
  }
  return true;
}

// The pieces a reader hands over, put together in order.
class Pieces final : public EntryTaker {
 public:
  void Take(std::size_t piece, std::span<ExchangeEntry> entries) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Require(pieces_.count(piece) == 0, "each piece is taken once");
    std::vector<ExchangeEntry>& kept = pieces_[piece];
    for (ExchangeEntry& entry : entries) kept.push_back(std::move(entry));
  }
  void Restart() override { pieces_.clear(); }
  // The file's languages with the pieces' entries; the pieces numbered
  // from 0 without a gap.
  ExchangeFile Together(const ExchangeFile& rest) const {
    ExchangeFile file;
    file.sourceLanguage = rest.sourceLanguage;
    file.targetLanguage = rest.targetLanguage;
    std::size_t next = 0;
    for (const auto& [piece, entries] : pieces_) {
      Require(piece == next++, "the pieces are numbered from 0 without a gap");
      for (const ExchangeEntry& entry : entries) file.entries.push_back(entry);
    }
    return file;
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::vector<ExchangeEntry>> pieces_;
};

ExchangeFile ReadBack(const MemorySink& written, const char* what) {
  ExchangeFile file;
  Warnings warnings;
  const ExchangeReadStatus status = ReadXliff(written.bytes.data(), written.bytes.size(), file, warnings);
  Require(status.ok, what);
  Require(warnings.size() == 0, "a file written from what was read holds each ID once");
  return file;
}

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  using namespace strandel::fuzz;
  ExchangeFile first;
  Warnings readWarnings;
  const ExchangeReadStatus status = ReadXliff(data, size, first, readWarnings);
  const std::vector<std::string> warned = readWarnings.TakeLines();
  for (const std::size_t sliceBytes : {std::size_t{0}, std::size_t{1}}) {
    ExchangeFile other;
    Warnings otherWarnings;
    const ExchangeReadStatus again = ReadXliffInSlices(data, size, other, otherWarnings, sliceBytes);
    Require(again.ok == status.ok && again.line == status.line && again.column == status.column &&
                again.reason == status.reason,
            "every slice size gives the same outcome");
    Require(SameEntries(other, first), "every slice size gives the same entries");
    Require(otherWarnings.TakeLines() == warned, "every slice size gives the same warnings");
  }
  {
    const std::size_t mark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + mark, size - mark);
    const std::vector<std::size_t> cuts = XliffRangeCuts(text, 2 + size % 3);
    // Into the file or into a taker by turns (by the input's length): each
    // read in ranges starts threads, which cost the fuzzer executions.
    {
      const bool intoTaker = size % 2 == 1;
      ExchangeFile other;
      Warnings otherWarnings;
      Pieces pieces;
      const ExchangeReadStatus again = ReadXliffInRanges(data, size, cuts, intoTaker ? kXliffSliceBytes : 1, other,
                                                         intoTaker ? &pieces : nullptr, otherWarnings, nullptr);
      Require(again.ok == status.ok && again.line == status.line && again.column == status.column &&
                  again.reason == status.reason,
              "reading in ranges gives the outcome of one pass");
      Require(other.hasTargets == first.hasTargets && other.xliff20 == first.xliff20,
              "reading in ranges gives the flags of one pass");
      if (intoTaker) {
        Require(other.entries.empty(), "entries read into a taker are not kept in the file");
        if (status.ok) Require(SameEntries(pieces.Together(other), first), "the pieces are the entries of one pass");
      } else {
        Require(SameEntries(other, first), "reading in ranges gives the entries of one pass");
      }
      Require(otherWarnings.TakeLines() == warned, "reading in ranges gives the warnings of one pass");
    }
  }
  if (!status.ok) {
    Require(status.line >= 1 && status.column >= 1, "a refusal names its line and column");
    Require(!status.reason.empty(), "a refusal says why");
    Require(first.entries.empty(), "a refused file gives no entries");
    return 0;
  }
  {
    MemorySink written;
    Warnings warnings;
    Require(WriteXliff20(first, written, warnings), "writing XLIFF 2.0 into memory succeeds");
    Require(warnings.size() == 0, "XLIFF 2.0 carries everything the reader gives");
    Require(SameEntries(ReadBack(written, "XLIFF 2.0 as written is read back"), first),
            "XLIFF 2.0 read, written and read again gives the same entries");
  }
  {
    MemorySink written;
    Warnings warnings;
    Require(WriteXliff12(first, written, warnings), "writing XLIFF 1.2 into memory succeeds");
    const ExchangeFile again = ReadBack(written, "XLIFF 1.2 as written is read back");
    Require(warnings.size() != 0 || SameEntries(again, first),
            "XLIFF 1.2 read, written and read again gives the same entries where it warned of nothing");
  }
  return 0;
}

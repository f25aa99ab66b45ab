// Fuzz target: the PO reader (import's reading of a .po or .pot file), on a
// file that comes from outside; see exchange_round_trip.h for the property.
// Besides it, the file read in three ranges (cut at entries after a blank
// line, as a long file is), handed over in pieces, and read with its lines
// kept gives what one pass gives: the same fault with its place and reason, or the same header
// and entries (those read with their lines, the lines dropped).
#include <mutex>
#include <vector>

#include "exchange/exchange_internal.h"
#include "exchange_round_trip.h"

namespace strandel::fuzz {
namespace {

// Takes pieces from several threads at once.
class KeepingTaker final : public EntryTaker {
 public:
  void Take(std::size_t piece, std::span<ExchangeEntry> entries) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pieces.size() <= piece) pieces.resize(piece + 1);
    Require(pieces[piece].empty(), "each piece is taken once");
    for (ExchangeEntry& entry : entries) pieces[piece].push_back(std::move(entry));
  }
  void Restart() override { pieces.clear(); }
  std::vector<std::vector<ExchangeEntry>> pieces;

 private:
  std::mutex mutex_;
};

bool SameRead(const ExchangeReadStatus& a, const ExchangeReadStatus& b) {
  return a.ok == b.ok && a.line == b.line && a.column == b.column && a.reason == b.reason;
}

void RequireSameFile(const ExchangeFile& a, const std::vector<ExchangeEntry>& entries, const ExchangeFile& b) {
  Require(a.sourceLanguage == b.sourceLanguage && a.targetLanguage == b.targetLanguage && a.poHeader == b.poHeader,
          "the header reads the same");
  Require(entries.size() == b.entries.size(), "as many entries as one pass");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ExchangeEntry &x = entries[i], &y = b.entries[i];
    Require(SameExchangeEntry(x, y) && x.target == y.target && x.comments == y.comments && x.flags == y.flags &&
                x.hasSource == y.hasSource,
            "every entry reads as in one pass");
  }
}

void CheckReadsAsOnePass(const std::uint8_t* data, std::size_t size) {
  ExchangeFile whole;
  Warnings warnings;
  const ExchangeReadStatus status = ReadPo(data, size, whole, warnings);
  const std::vector<std::size_t> cuts = exchange_internal::PoRangeCuts(data, size, 3);
  // In ranges.
  ExchangeFile ranges;
  Require(SameRead(exchange_internal::ReadPoInRanges(data, size, cuts, ranges, false, nullptr), status),
          "read in ranges, the status of one pass");
  if (status.ok) RequireSameFile(ranges, std::vector<ExchangeEntry>(ranges.entries.begin(), ranges.entries.end()), whole);
  // In pieces, in ranges on two threads and (after a restart) in one pass.
  ExchangeFile rest;
  KeepingTaker taker;
  Require(SameRead(exchange_internal::ReadPoInPieces(data, size, cuts, 2, 3, rest, taker, nullptr), status),
          "read in pieces, the status of one pass");
  Require(rest.entries.empty(), "the pieces' entries are the taker's alone");
  if (status.ok) {
    std::vector<ExchangeEntry> taken;
    for (std::vector<ExchangeEntry>& piece : taker.pieces) {
      for (ExchangeEntry& entry : piece) taken.push_back(std::move(entry));
    }
    RequireSameFile(rest, taken, whole);
  }
  // With the lines kept: the translation of an entry kept in its lines comes
  // back out of them.
  ExchangeFile kept;
  Require(SameRead(ReadPoKeepingLines(data, size, kept, warnings), status), "with lines kept, the same status");
  if (status.ok) {
    std::vector<ExchangeEntry> dropped(kept.entries.begin(), kept.entries.end());
    for (ExchangeEntry& entry : dropped) {
      Require(entry.poLines.empty() || !entry.targetInPoLines || entry.target.empty(),
              "a translation kept in its lines is there alone");
      DropPoLines(entry);
    }
    RequireSameFile(kept, dropped, whole);
  }
}

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  fuzz::CheckExchangeRoundTrip(data, size, ReadPo, [](const ExchangeFile&) {
    return +[](const ExchangeFile& file, ByteSink& out, Warnings& warnings) { return WritePo(file, false, out, warnings); };
  });
  fuzz::CheckReadsAsOnePass(data, size);
  return 0;
}

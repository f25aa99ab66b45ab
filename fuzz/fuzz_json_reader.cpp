// Fuzz target: the JSON reader (import's reading of a .json file, flat or
// structured), on a file that comes from outside; see exchange_round_trip.h
// for the property.  A flat file is written flat again, a structured one
// structured.  Besides, the file read in ranges at every line that opens a
// member, and at a few of them, into a list and handed over range by range,
// gives exactly what one pass gives: the same refusal at the same place, or
// the same entries and form.
#include <map>

#include "exchange/json_ranges.h"
#include "exchange_round_trip.h"

namespace {

using namespace strandel;

bool SameEntry(const ExchangeEntry& a, const ExchangeEntry& b) {
  return a.id == b.id && a.source == b.source && a.hasSource == b.hasSource && a.target == b.target &&
         a.translated == b.translated && a.fuzzy == b.fuzzy && a.obsolete == b.obsolete &&
         a.previousSource == b.previousSource && a.hasPreviousSource == b.hasPreviousSource && a.notes == b.notes;
}

// Keeps the pieces, by number, and forgets them on a restart.
class KeepingTaker final : public EntryTaker {
 public:
  void Take(std::size_t piece, std::span<ExchangeEntry> entries) override {
    fuzz::Require(pieces_.count(piece) == 0, "each piece is handed over once");
    std::vector<ExchangeEntry>& kept = pieces_[piece];
    for (ExchangeEntry& entry : entries) kept.push_back(std::move(entry));
  }
  void Restart() override { pieces_.clear(); }
  std::vector<ExchangeEntry> Entries() const {
    std::vector<ExchangeEntry> all;
    std::size_t next = 0;
    for (const auto& [piece, entries] : pieces_) {
      fuzz::Require(piece == next++, "the pieces are numbered without a gap");
      all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
  }

 private:
  std::map<std::size_t, std::vector<ExchangeEntry>> pieces_;
};

void RequireAsOnePass(const ExchangeReadStatus& want, const ExchangeFile& whole, const ExchangeReadStatus& got,
                      const ExchangeFile& file, std::span<const ExchangeEntry> entries) {
  fuzz::Require(got.ok == want.ok && got.line == want.line && got.column == want.column && got.reason == want.reason,
                "the ranges give one pass's outcome, place and reason");
  if (!want.ok) return;
  fuzz::Require(file.hasSources == whole.hasSources && file.hasTargets == whole.hasTargets,
                "the ranges give one pass's form");
  fuzz::Require(entries.size() == whole.entries.size(), "the ranges give one pass's number of entries");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fuzz::Require(SameEntry(entries[i], whole.entries[i]), "the ranges give one pass's entries");
  }
}

void CheckRanges(const std::uint8_t* data, std::size_t size) {
  ExchangeFile whole;
  const ExchangeReadStatus want = exchange_internal::ReadJsonInRanges(data, size, {}, 1, whole, nullptr);
  for (const std::size_t apart : {std::size_t{1}, std::size_t{64}}) {
    const std::vector<std::size_t> cuts = exchange_internal::JsonRangeCuts(data, size, apart);
    if (cuts.empty()) return;
    ExchangeFile file;
    const ExchangeReadStatus got = exchange_internal::ReadJsonInRanges(data, size, cuts, 1, file, nullptr);
    RequireAsOnePass(want, whole, got, file, std::span<const ExchangeEntry>(file.entries.data(), file.entries.size()));
    KeepingTaker taker;
    ExchangeFile rest;
    const ExchangeReadStatus taken = exchange_internal::ReadJsonInPieces(data, size, cuts, 1, rest, taker, nullptr);
    fuzz::Require(rest.entries.empty(), "a file read into a taker keeps no entries");
    const std::vector<ExchangeEntry> entries = taker.Entries();
    RequireAsOnePass(want, whole, taken, rest, entries);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  fuzz::CheckExchangeRoundTrip(data, size, ReadJson, [](const ExchangeFile& file) {
    return file.hasSources ? &WriteJsonStructured : &WriteJson;
  });
  CheckRanges(data, size);
  return 0;
}

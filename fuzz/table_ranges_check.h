// The property the CSV and TSV targets check besides the round trip: the
// file read in ranges, cut after every line feed (where a range may start,
// inside quotes or not), and handed over to a taker range by range, gives
// exactly what one pass gives: the same status, place and reason, the same
// entries in the same order; so does the file cut where the reader chooses,
// and in a file it reads each of those cuts is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "exchange/csv_ranges.h"
#include "exchange/exchange.h"
#include "exchange_round_trip.h"
#include "fuzz_support.h"

namespace strandel::fuzz {

// Keeps every piece it is given (the ranges are read on several threads).
class KeepingTaker final : public EntryTaker {
 public:
  void Take(std::size_t piece, std::span<ExchangeEntry> entries) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Require(pieces_.count(piece) == 0, "each piece is taken once");
    std::vector<ExchangeEntry>& kept = pieces_[piece];
    for (ExchangeEntry& entry : entries) kept.push_back(std::move(entry));
  }
  void Restart() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    pieces_.clear();
  }
  std::vector<ExchangeEntry> Entries() const {
    std::vector<ExchangeEntry> all;
    std::size_t next = 0;
    for (const auto& [piece, entries] : pieces_) {
      Require(piece == next++, "the pieces are numbered without a gap");
      all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::vector<ExchangeEntry>> pieces_;
};

inline bool SameStatus(const ExchangeReadStatus& a, const ExchangeReadStatus& b) {
  return a.ok == b.ok && a.line == b.line && a.column == b.column && a.reason == b.reason;
}

inline bool SameEntries(std::span<const ExchangeEntry> a, std::span<const ExchangeEntry> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameExchangeEntry(a[i], b[i]) || a[i].hasSource != b[i].hasSource) return false;
  }
  return true;
}

inline void CheckTableRanges(const std::uint8_t* data, std::size_t size, exchange_internal::TableKind kind,
                             ExchangeReader read) {
  ExchangeFile whole;
  Warnings warnings;
  const ExchangeReadStatus want = read(data, size, whole, warnings);
  // After each line feed of the text: in a TSV file with the UTF-16LE mark
  // each unit that is one, else each byte.
  std::vector<std::size_t> cuts;
  const bool utf16 = kind == exchange_internal::TableKind::kTsv && size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  for (std::size_t i = utf16 ? 2 : 0; i < size; i += utf16 ? 2 : 1) {
    if (data[i] == '\n' && (!utf16 || (i + 1 < size && data[i + 1] == 0))) cuts.push_back(i + (utf16 ? 2 : 1));
  }
  // The ranges one after the other on this thread: starting threads for
  // each input would cost most of a run.
  ExchangeFile ranges;
  const ExchangeReadStatus got =
      exchange_internal::ReadTableInRanges(kind, data, size, cuts, 1, ranges, nullptr, nullptr);
  Require(SameStatus(got, want), "read in ranges, the status is that of one pass");
  KeepingTaker taker;
  ExchangeFile rest;
  const ExchangeReadStatus taken =
      exchange_internal::ReadTableInRanges(kind, data, size, cuts, 1, rest, &taker, nullptr);
  Require(SameStatus(taken, want), "handed over in pieces, the status is that of one pass");
  if (!want.ok) return;
  const std::span<const ExchangeEntry> wanted(whole.entries.data(), whole.entries.size());
  Require(SameEntries(std::span<const ExchangeEntry>(ranges.entries.data(), ranges.entries.size()), wanted),
          "read in ranges, the entries are those of one pass");
  const std::vector<ExchangeEntry> pieces = taker.Entries();
  Require(SameEntries(pieces, wanted), "handed over in pieces, the entries are those of one pass");
  Require(rest.entries.empty() && rest.hasSources == whole.hasSources && rest.hasTargets == whole.hasTargets,
          "handed over in pieces, the file keeps its flags and no entries");
  // The cuts the reader chooses itself, for shares of 16 bytes: in a file it
  // reads, each is where a record starts, so all are kept (the first may be
  // where the first record starts, which is no cut).
  const std::vector<std::size_t> chosen = exchange_internal::TableRangeCuts(kind, data, size, size / 16 + 1);
  ExchangeFile inChosen;
  bool kept = false;
  const ExchangeReadStatus again =
      exchange_internal::ReadTableInRanges(kind, data, size, chosen, 1, inChosen, nullptr, &kept);
  Require(SameStatus(again, want), "read in the ranges the reader chooses, the status is that of one pass");
  Require(SameEntries(std::span<const ExchangeEntry>(inChosen.entries.data(), inChosen.entries.size()), wanted),
          "read in the ranges the reader chooses, the entries are those of one pass");
  Require(kept || chosen.size() < 2, "the cuts the reader chooses in a file it reads are kept");
}

}  // namespace strandel::fuzz

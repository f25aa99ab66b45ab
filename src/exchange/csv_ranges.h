// A long CSV or TSV file read in ranges side by side (csv.cpp): where it
// may be cut, and the reading of it in the ranges that given cuts make, for
// the readers and for the tests that try every cut of small files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "exchange/exchange.h"

namespace strandel::exchange_internal {

enum class TableKind { kCsv, kTsv };

// The places (byte offsets into the file) where a file of `kind` may be cut
// into about `parts` ranges: each just after a line feed with an even number
// of quotes before it, where a record starts when the file is well formed.
// Fewer where a share of the file has no such line feed; none past the end.
std::vector<std::size_t> TableRangeCuts(TableKind kind, const std::uint8_t* bytes, std::size_t size,
                                        std::size_t parts);

// What ReadCsv or ReadTsv (`taker` null) or ReadCsvInto or ReadTsvInto
// (`taker` given: one piece a range) read of the file, the ranges after
// the header record read side by side, cut at `cuts` (byte offsets,
// rising; those within the header are passed over).  A cut is taken only
// where a range may start (just after a line feed), and the range before
// it must end there: a cut that cannot be taken leaves the file to one
// pass, and at a fault in any range the file is read again in one pass
// (after taker->Restart()), so that the entries and the status are those
// of one pass either way.
// `inRanges`, when given, tells whether the ranges were kept.  The ranges
// are read on up to `threads` threads (0: as many as there are ranges, up
// to the reader's most; 1: one after the other on this thread, as a fuzz
// target checking thousands of files a second reads them).
ExchangeReadStatus ReadTableInRanges(TableKind kind, const std::uint8_t* bytes, std::size_t size,
                                     std::span<const std::size_t> cuts, std::size_t threads, ExchangeFile& file,
                                     EntryTaker* taker, bool* inRanges);

}  // namespace strandel::exchange_internal

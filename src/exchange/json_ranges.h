// A long JSON file read in ranges side by side (json.cpp): where the ranges
// may start, and the reading of a file in the ranges that given cuts make,
// into a file's list or handed to a taker range by range.  ReadJson and
// ReadJsonInto choose their own cuts; these take any, so that the tests can
// show that every cut gives what one pass gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "exchange/exchange.h"

namespace strandel::exchange_internal {

// Cuts about `bytesPerRange` apart, each at the key of a line that opens a
// member (indentation, then "ID": ), where a range may start; fewer where
// there is no such line.
std::vector<std::size_t> JsonRangeCuts(const std::uint8_t* bytes, std::size_t size, std::size_t bytesPerRange);

// The file read in the ranges `cuts` give, on up to `threads` threads.  A cut
// that cannot be shown to be exact leaves the file to one pass, as does a
// fault anywhere: the entries, the file's form and the status are those of
// ReadJson's one pass either way.  `inRanges`, when given, tells which it was.
ExchangeReadStatus ReadJsonInRanges(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts,
                                    std::size_t threads, ExchangeFile& file, bool* inRanges);

// The same, each range's entries handed to `taker` as a piece, numbered as
// the ranges, as soon as the range is read; in one pass (after
// taker.Restart() when anything was handed over) the entries go in pieces of
// a few thousand.  `file` gets the form and no entries.
ExchangeReadStatus ReadJsonInPieces(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts,
                                    std::size_t threads, ExchangeFile& file, EntryTaker& taker, bool* inRanges);

}  // namespace strandel::exchange_internal

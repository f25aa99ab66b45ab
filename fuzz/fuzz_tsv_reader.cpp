// Fuzz target: the TSV reader (import's reading of a .tsv file, UTF-16LE),
// on a file that comes from outside; see exchange_round_trip.h for the
// property.
#include "exchange_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  fuzz::CheckExchangeRoundTrip(data, size, ReadTsv, [](const ExchangeFile&) { return &WriteTsv; });
  return 0;
}

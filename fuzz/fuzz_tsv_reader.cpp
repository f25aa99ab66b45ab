// Fuzz target: the TSV reader (import's reading of a .tsv file, UTF-16LE),
// on a file that comes from outside; see exchange_round_trip.h for the
// property; read in ranges it gives what one pass gives (table_ranges_check.h).
#include "exchange_round_trip.h"
#include "table_ranges_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  fuzz::CheckExchangeRoundTrip(data, size, ReadTsv, [](const ExchangeFile&) { return &WriteTsv; });
  fuzz::CheckTableRanges(data, size, exchange_internal::TableKind::kTsv, ReadTsv);
  return 0;
}

// Fuzz target: the CSV reader (import's reading of a .csv file), on a file
// that comes from outside; see exchange_round_trip.h for the property; read
// in ranges it gives what one pass gives (table_ranges_check.h).
#include "exchange_round_trip.h"
#include "table_ranges_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  fuzz::CheckExchangeRoundTrip(data, size, ReadCsv, [](const ExchangeFile&) { return &WriteCsv; });
  fuzz::CheckTableRanges(data, size, exchange_internal::TableKind::kCsv, ReadCsv);
  return 0;
}

// Fuzz target: the PO reader (import's reading of a .po or .pot file), on a
// file that comes from outside; see exchange_round_trip.h for the property.
#include "exchange_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  fuzz::CheckExchangeRoundTrip(data, size, ReadPo, [](const ExchangeFile&) {
    return +[](const ExchangeFile& file, ByteSink& out, Warnings& warnings) { return WritePo(file, false, out, warnings); };
  });
  return 0;
}

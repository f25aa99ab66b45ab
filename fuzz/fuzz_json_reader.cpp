// Fuzz target: the JSON reader (import's reading of a .json file, flat or
// structured), on a file that comes from outside; see exchange_round_trip.h
// for the property.  A flat file is written flat again, a structured one
// structured.
#include "exchange_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  fuzz::CheckExchangeRoundTrip(data, size, ReadJson, [](const ExchangeFile& file) {
    return file.hasSources ? &WriteJsonStructured : &WriteJson;
  });
  return 0;
}

// Reading XLIFF in a build without the XML parser.
//
// The parser is an optional part of the build (cmake/pugixml.cmake).
// Writing XLIFF is this program's own code and works in every build;
// reading it needs the parser, so such a build refuses and says why.
#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

namespace strandel {

ExchangeReadStatus ReadXliff(const std::uint8_t*, std::size_t, ExchangeFile& file, Warnings&) {
  file = ExchangeFile{};
  ExchangeReadStatus status;
  status.ok = false;
  status.reason =
      "this build of strandel has no XML parser (pugixml was not found when it was built), so it cannot read "
      "XLIFF; build it with pugixml installed (Debian: libpugixml-dev)";
  return status;
}

ExchangeReadStatus ReadXliffInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                                 Warnings& warnings) {
  return exchange_internal::ReadWholeInto(ReadXliff, bytes, size, file, taker, warnings);
}

}  // namespace strandel

// Reading an exchange file into the caller's own entries (EntryTaker): the
// dispatch by format, and the whole file as one piece for a reader that
// does not read in pieces.
#include <utility>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

namespace strandel {

ExchangeReadStatus exchange_internal::ReadWholeInto(WholeReader read, const std::uint8_t* bytes, std::size_t size,
                                                    ExchangeFile& file, EntryTaker& taker, Warnings& warnings) {
  ExchangeReadStatus status = read(bytes, size, file, warnings);
  if (status.ok) taker.Take(0, std::span<ExchangeEntry>(file.entries.data(), file.entries.size()));
  LargeVector<ExchangeEntry>().swap(file.entries);
  return status;
}

ExchangeReadStatus ReadExchangeInto(ExchangeFormat format, const std::uint8_t* bytes, std::size_t size,
                                    ExchangeFile& file, EntryTaker& taker, Warnings& warnings) {
  switch (format) {
    case ExchangeFormat::kPo:
    case ExchangeFormat::kPot:
      return ReadPoInto(bytes, size, file, taker, warnings);
    case ExchangeFormat::kCsv:
      return ReadCsvInto(bytes, size, file, taker, warnings);
    case ExchangeFormat::kTsv:
      return ReadTsvInto(bytes, size, file, taker, warnings);
    case ExchangeFormat::kJson:
    case ExchangeFormat::kJsonStructured:
      return ReadJsonInto(bytes, size, file, taker, warnings);
    case ExchangeFormat::kXliff12:
    case ExchangeFormat::kXliff20:
      return ReadXliffInto(bytes, size, file, taker, warnings);
  }
  ExchangeReadStatus status;
  status.ok = false;
  status.reason = "no reader of this format";
  return status;
}

}  // namespace strandel

// Reading an exchange file into the caller's own entries (EntryTaker): the
// dispatch by format, and the whole file as one piece for a reader that
// does not read in pieces; the slots of a file read in ranges.
#include <utility>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"

namespace strandel {

// Passes an exchange file's entries to the caller's taker rather than leaving them in the
// ExchangeFile: the format picks the reader, and a reader that only fills file.entries is wrapped
// here so its entries go over as piece 0. For entries kept in the file, the slot helpers make
// every slot up front and later close the gaps between ranges.
ExchangeReadStatus exchange_internal::ReadWholeInto(WholeReader read, const std::uint8_t* bytes, std::size_t size,
                                                    ExchangeFile& file, EntryTaker& taker, Warnings& warnings) {
  ExchangeReadStatus status = read(bytes, size, file, warnings);
  if (status.ok) taker.Take(0, std::span<ExchangeEntry>(file.entries.data(), file.entries.size()));
  // Swapping with an empty vector frees the storage, which clear() would keep; it must follow
  // Take, whose span points into it.
  LargeVector<ExchangeEntry>().swap(file.entries);
  return status;
}

void exchange_internal::MakeSlots(LargeVector<ExchangeEntry>& entries, std::size_t count, std::size_t parts) {
  LargeVector<ExchangeEntry>().swap(entries);
  entries.reserve(count);
  // Done while the storage holds no entries; the resize stays within the reserved capacity, so it
  // builds them in this same memory.
  TouchInParts(entries.data(), count * sizeof(ExchangeEntry), parts);
  entries.resize(count);
}

// Ranges must rise without overlap, so no move overwrites an unread entry. With first {0, 4, 8}
// and used {4, 2, 3}, slots 8 to 10 move to 6 to 8 and 9 entries remain.
void exchange_internal::CloseUpSlots(LargeVector<ExchangeEntry>& entries, std::span<const std::size_t> first,
                                     std::span<const std::size_t> used) {
  std::size_t to = used.empty() ? 0 : used[0];
  for (std::size_t k = 1; k < used.size(); ++k) {
    for (std::size_t i = first[k]; i < first[k] + used[k]; ++i, ++to) {
      if (to != i) entries[to] = std::move(entries[i]);
    }
  }
  entries.resize(to);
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
  // Reached only for a value outside the cases above; the taker gets nothing.
  ExchangeReadStatus status;
  status.ok = false;
  status.reason = "no reader of this format";
  return status;
}

}  // namespace strandel

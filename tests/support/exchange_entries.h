// An exchange entry made in one line for the tests of the exchange formats
// and of the commands over them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "exchange/exchange.h"

namespace strandel::test {

inline ExchangeEntry ExchangeEntryOf(std::uint32_t id, std::u16string source, std::u16string target = u"",
                                     bool translated = false) {
  ExchangeEntry entry;
  entry.id = id;
  entry.source = std::move(source);
  entry.target = std::move(target);
  entry.translated = translated;
  return entry;
}

}  // namespace strandel::test

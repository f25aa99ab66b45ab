// The property every exchange reader's fuzz target checks: whatever the
// bytes, the reader either refuses them with a place and a reason, or gives
// entries that its format's writer writes and the reader reads back as the
// same entries; and that second file, written again, is the same bytes.
// None of it may read out of bounds, overflow or leak.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange/exchange.h"
#include "fuzz_support.h"

namespace strandel::fuzz {

using ExchangeReader = ExchangeReadStatus (*)(const std::uint8_t*, std::size_t, ExchangeFile&, Warnings&);
using ExchangeWriter = bool (*)(const ExchangeFile&, ByteSink&, Warnings&);

inline bool SameExchangeEntry(const ExchangeEntry& a, const ExchangeEntry& b) {
  return a.id == b.id && a.translated == b.translated && (!a.translated || a.target == b.target) &&
         a.source == b.source && a.fuzzy == b.fuzzy && a.obsolete == b.obsolete && a.notes == b.notes &&
         a.hasPreviousSource == b.hasPreviousSource && (!a.hasPreviousSource || a.previousSource == b.previousSource);
}

// `writerFor` picks the writer for what was read (the JSON reader takes two forms).
template <class WriterFor>
void CheckExchangeRoundTrip(const std::uint8_t* data, std::size_t size, ExchangeReader read, WriterFor writerFor) {
  ExchangeFile first;
  Warnings warnings;
  const ExchangeReadStatus status = read(data, size, first, warnings);
  if (!status.ok) {
    Require(!status.reason.empty(), "a refusal says why");
    return;
  }
  const ExchangeWriter write = writerFor(first);
  MemorySink written;
  Require(write(first, written, warnings), "the writer writes what the reader read");
  ExchangeFile second;
  const ExchangeReadStatus again = read(written.bytes.data(), written.bytes.size(), second, warnings);
  Require(again.ok, "the reader reads what the writer wrote");
  Require(first.entries.size() == second.entries.size(), "the file read back has as many entries");
  for (std::size_t i = 0; i < first.entries.size(); ++i) {
    Require(SameExchangeEntry(first.entries[i], second.entries[i]), "every entry reads back the same");
  }
  Require(first.sourceLanguage == second.sourceLanguage && first.targetLanguage == second.targetLanguage,
          "the languages read back the same");
  MemorySink rewritten;
  Require(write(second, rewritten, warnings), "the writer writes the file read back");
  Require(rewritten.bytes == written.bytes, "the file read back is written as the same bytes");
}

}  // namespace strandel::fuzz

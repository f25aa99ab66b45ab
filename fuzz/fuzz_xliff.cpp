// Fuzz target: the XLIFF reader, on a file that comes from outside.
//
// Whatever the bytes, the reader may not read out of bounds, leak or crash,
// and a refusal says where (a line and a column from 1) and why.  What it
// accepts must be stable: the entries written again as XLIFF 2.0 and read
// back are the same entries, every field and every code unit (2.0 carries
// every string: what XML cannot hold travels as <cp/>, and what the reader
// took from notes is XML text already), with no warning from the writer.
// Written as XLIFF 1.2 they come back the same too, unless the writer named
// a string it could not carry.  A large document is read in slices of its
// units: read in slices of one unit each, of the usual size and as one
// whole, every input gives the same outcome, place, reason, entries and
// warnings.
#include <cstddef>
#include <cstdint>

#include "exchange/exchange.h"
#include "exchange/xliff_common.h"
#include "fuzz_support.h"

namespace strandel::fuzz {
namespace {

bool SameEntries(const ExchangeFile& a, const ExchangeFile& b) {
  if (a.sourceLanguage != b.sourceLanguage || a.targetLanguage != b.targetLanguage) return false;
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const ExchangeEntry& x = a.entries[i];
    const ExchangeEntry& y = b.entries[i];
    if (x.id != y.id || x.source != y.source || x.target != y.target || x.translated != y.translated ||
        x.fuzzy != y.fuzzy || x.obsolete != y.obsolete || x.hasPreviousSource != y.hasPreviousSource ||
        x.previousSource != y.previousSource || x.notes != y.notes) {
      return false;
    }
  }
  return true;
}

ExchangeFile ReadBack(const MemorySink& written, const char* what) {
  ExchangeFile file;
  Warnings warnings;
  const ExchangeReadStatus status = ReadXliff(written.bytes.data(), written.bytes.size(), file, warnings);
  Require(status.ok, what);
  Require(warnings.size() == 0, "a file written from what was read holds each ID once");
  return file;
}

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  using namespace strandel::fuzz;
  ExchangeFile first;
  Warnings readWarnings;
  const ExchangeReadStatus status = ReadXliff(data, size, first, readWarnings);
  const std::vector<std::string> warned = readWarnings.TakeLines();
  for (const std::size_t sliceBytes : {std::size_t{0}, std::size_t{1}}) {
    ExchangeFile other;
    Warnings otherWarnings;
    const ExchangeReadStatus again = ReadXliffInSlices(data, size, other, otherWarnings, sliceBytes);
    Require(again.ok == status.ok && again.line == status.line && again.column == status.column &&
                again.reason == status.reason,
            "every slice size gives the same outcome");
    Require(SameEntries(other, first), "every slice size gives the same entries");
    Require(otherWarnings.TakeLines() == warned, "every slice size gives the same warnings");
  }
  if (!status.ok) {
    Require(status.line >= 1 && status.column >= 1, "a refusal names its line and column");
    Require(!status.reason.empty(), "a refusal says why");
    Require(first.entries.empty(), "a refused file gives no entries");
    return 0;
  }
  {
    MemorySink written;
    Warnings warnings;
    Require(WriteXliff20(first, written, warnings), "writing XLIFF 2.0 into memory succeeds");
    Require(warnings.size() == 0, "XLIFF 2.0 carries everything the reader gives");
    Require(SameEntries(ReadBack(written, "XLIFF 2.0 as written is read back"), first),
            "XLIFF 2.0 read, written and read again gives the same entries");
  }
  {
    MemorySink written;
    Warnings warnings;
    Require(WriteXliff12(first, written, warnings), "writing XLIFF 1.2 into memory succeeds");
    const ExchangeFile again = ReadBack(written, "XLIFF 1.2 as written is read back");
    Require(warnings.size() != 0 || SameEntries(again, first),
            "XLIFF 1.2 read, written and read again gives the same entries where it warned of nothing");
  }
  return 0;
}

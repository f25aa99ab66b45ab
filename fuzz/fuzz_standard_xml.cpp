// Fuzz target: the standard XML reader (-e), on a text that comes from
// outside.
//
// The first byte chooses the encoding (its lowest bit set: UTF-8, else
// UTF-16LE); the rest is the file.  Whatever the bytes, the reader may not
// read out of bounds, leak or crash; a refusal must say where.  What it
// reads must be stable: the entries written again as -e text in the same
// encoding read back as the same entries, every code unit included (the
// writer's escapes and <tlkUnit/> forms carry any string).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "text/text.h"
#include "tlk/tlk.h"

namespace strandel::fuzz {
namespace {

class Collect final : public XmlEntrySink {
 public:
  void Add(std::u16string_view id, std::u16string_view text) override {
    entries.push_back(TalkEntry{std::u16string(id), std::u16string(text)});
  }
  EntryList entries;
};

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  using namespace strandel::fuzz;
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;

  Collect first;
  XmlFailure failure;
  if (!ParseStandardXml(data + 1, size - 1, utf8, first, failure)) {
    Require(!failure.reason.empty(), "a refusal says why");
    return 0;
  }
  std::uint32_t ignored = 0;
  const std::vector<std::uint8_t> again =
      FormatEncodedText(first.entries, TextLayout::kXml, {utf8, true}, false, ignored);
  Collect second;
  Require(ParseStandardXml(again.data(), again.size(), utf8, second, failure), "written -e text reads back");
  Require(SameEntries(first.entries, second.entries), "-e entries are stable");
  return 0;
}

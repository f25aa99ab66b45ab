// Fuzz target: every hand edit of a text is accounted for.
//
// The first byte chooses the layout (its value modulo 3: plain, -t, -x) and
// the encoding (the next choice up: UTF-16LE, or UTF-8 as with -u); the
// rest is the text.  The seeds are texts the program writes, in every
// layout and encoding, and a few with typical slips; the fuzzer's own
// mutations (inserted and dropped bytes, braces, line breaks, tags,
// truncation) make the hand edits.  The property (hand_edit_check.h): a
// text read without any warning is written back as it was, up to the
// normalisations the manual page lists, and where the text written back differs,
// a warning named the first line that differs or an earlier one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hand_edit_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  if (size == 0) return 0;
  const TextLayout layouts[] = {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml};
  const TextLayout layout = layouts[data[0] % 3];
  const bool utf8 = (data[0] / 3) % 2 == 1;
  const std::vector<std::uint8_t> text(data + 1, data + size);
  const std::string broken = handedit::Check(text, layout, utf8);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_hand_edits: %s (layout %d, %s)\n", broken.c_str(), data[0] % 3,
                 utf8 ? "UTF-8" : "UTF-16LE");
    std::abort();
  }
  return 0;
}

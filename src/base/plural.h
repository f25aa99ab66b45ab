// A count with the noun it counts, in English: "1 entry", "2 entries".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strandel {

// `count`, a space and `one` when the count is 1, `many` for any other
// count (0 included: "0 entries").
inline std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
  std::string text = std::to_string(count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}

}  // namespace strandel

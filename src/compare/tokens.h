// The places of the built-in tokens in a text (compare's own).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace strandel {

struct TokenSpan {
  std::size_t at = 0;
  std::size_t size = 0;
};

// Every built-in token of `text`, in order, none overlapping (see
// BuiltInTokens in compare.h).
std::vector<TokenSpan> FindBuiltInTokens(std::u16string_view text);

}  // namespace strandel

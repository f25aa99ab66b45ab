// Inside strandel_text: a field (an ID text or a text) that the plain and
// nesting readers gather in place over the input.  Nothing here is offered
// outside the library.
//
// The readers rewrite the code units they read: a field's units are moved
// towards its start only where the reader drops or replaces some (a "{"
// dropped, an escape turned into its line break), so a clean text is read
// without a copy.  A field never grows past the unit being read, so the
// units it overwrites have been read already.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace strandel::detail {

class InPlaceField {
 public:
  void Clear() {
    started_ = false;
    length_ = 0;
  }
  // `c` was read at `at` (an escape is read at its backslash).
  void Push(char16_t* text, std::size_t at, char16_t c) {
    if (!started_) {
      start_ = at;
      started_ = true;
    }
    text[start_ + length_++] = c;
  }
  // The unit at `at`, unchanged.
  void Push(char16_t* text, std::size_t at) { Push(text, at, text[at]); }
  // The `count` code units from `at` on, unchanged.
  void PushRun(char16_t* text, std::size_t at, std::size_t count) {
    if (!started_) {
      start_ = at;
      started_ = true;
    }
    if (start_ + length_ != at) std::memmove(text + start_ + length_, text + at, count * sizeof(char16_t));
    length_ += count;
  }
  std::u16string_view View(const char16_t* text) const {
    return started_ ? std::u16string_view(text + start_, length_) : std::u16string_view();
  }

 private:
  bool started_ = false;
  std::size_t start_ = 0;
  std::size_t length_ = 0;
};

}  // namespace strandel::detail

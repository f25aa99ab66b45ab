// The three text layouts and what each writes around its entries.
#pragma once

#include <string_view>


namespace strandel {

enum class TextLayout { kPlain, kNesting, kXml };

// The layout chosen by the option flags: -x wins over -t.
inline TextLayout ChooseLayout(bool xml, bool nesting) {
  return xml ? TextLayout::kXml : nesting ? TextLayout::kNesting : TextLayout::kPlain;
}

// What a layout writes around its entries, as code units: the text starts
// with `head`; each entry is `beforeId`, the ID text, `afterId`, the text,
// `afterText`; the text ends with `tail`.
struct LayoutFrame {
  std::u16string_view head, beforeId, afterId, afterText, tail;
};
const LayoutFrame& FrameOf(TextLayout layout);

}  // namespace strandel

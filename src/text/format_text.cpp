// Rendering an entry list as one text in memory.
//
// The tests and fuzzers render entry lists and parse them back; the -d
// converter streams instead (TextRenderer).  Both take their frames from
// FrameOf, so the two cannot drift apart.  ID texts and texts are inserted as
// they stand: in the plain layout the caller has made the escapes already.
#include "text/text.h"

namespace strandel {

std::u16string FormatText(const EntryList& entries, TextLayout layout, bool ignoreEmpty, std::uint32_t& ignored) {
  const LayoutFrame& frame = FrameOf(layout);
  ignored = 0;
  // The final size is known up front, so the text is allocated once.
  const std::size_t perEntry = frame.beforeId.size() + frame.afterId.size() + frame.afterText.size();
  std::size_t size = frame.head.size() + frame.tail.size();
  for (const TalkEntry& entry : entries) {
    size += perEntry + std::u16string_view(entry.id).size() + std::u16string_view(entry.text).size();
  }
  std::u16string out;
  out.reserve(size);
  out += frame.head;
  for (const TalkEntry& entry : entries) {
    const std::u16string_view text = entry.text;
    if (ignoreEmpty && text.empty()) {
      ++ignored;
      continue;
    }
    out += frame.beforeId;
    out += std::u16string_view(entry.id);
    out += frame.afterId;
    out += text;
    out += frame.afterText;
  }
  out += frame.tail;
  return out;
}

}  // namespace strandel

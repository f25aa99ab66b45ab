// Reading the nesting text layout.
//
// A state machine over the code units: the first "{...}" is the ID text, the
// next "{...}" the text, and the text's "}" appends the entry.  Inside the
// braces every code unit is kept as it is, line breaks included; outside
// them everything but a brace is ignored.  There is no escape: a text ends at
// its first "}", and a "{" inside a text is dropped.  A "{" inside an ID
// opens the text at once while the code units still go to the ID, so the
// text's own "{" is then dropped.  Whatever is still open at the end of the
// input is dropped.
#include "text/text.h"

namespace strandel {

bool ParseNestingText(EntryList& entries, const char16_t* text, std::size_t count) {
  TalkEntry entry;
  bool inId = false, idDone = false, inText = false;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t c = text[i];
    if (c == u'{') {
      if (!inId && !idDone) {
        inId = true;
        entry.id.clear();
      } else if (!inText) {
        inText = true;
        entry.text.clear();
      }
    } else if (c == u'}') {
      if (inId) {
        inId = false;
        idDone = true;
      } else if (inText) {
        entries.push_back(entry);
        inText = false;
        idDone = false;
      }
    } else if (inId) {
      entry.id.push_back(c);
    } else if (inText) {
      entry.text.push_back(c);
    }
  }
  return true;
}

}  // namespace strandel

// Reading the plain layout.
//
// "{ID}" starts an entry; the "}" starts its text.  The first line end after
// it ends the ID line and the second ends the text and appends the entry, so
// the text is everything after the "}" up to the second line end, with the
// first line end and every CR removed.  A line end is LF or U+0000.  The two
// escapes the writer makes, \n and \r, are turned back into LF and CR; a
// backslash before anything else stays a backslash.  Braces cannot stand in
// a text: "{" starts a new ID (while the text keeps collecting) and "}"
// restarts the text.  A text line not ended before the end of input is
// dropped.
#include "text/text.h"

namespace strandel {

bool ParsePlainText(EntryList& entries, const char16_t* text, std::size_t count) {
  TalkEntry entry;
  bool inId = false, inText = false;
  std::uint32_t lineEnds = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const char16_t c = text[j];
    switch (c) {
      case u'\0':
      case u'\n':
        if (inText) {
          if (lineEnds > 0) {
            entries.push_back(entry);
            entry.id.clear();
            entry.text.clear();
            inText = false;
          }
          ++lineEnds;
        }
        break;
      case u'\r':
        break;
      case u'{':
        inId = true;
        entry.id.clear();
        break;
      case u'}':
        inId = false;
        inText = true;
        lineEnds = 0;
        entry.text.clear();
        break;
      default:
        if (inId) entry.id.push_back(c);
        if (!inText) break;
        if (c == u'\\' && j + 1 < count) {
          const char16_t next = text[j + 1];
          if (next == u'n' || next == u'r') {
            entry.text.push_back(next == u'n' ? u'\n' : u'\r');
            ++j;
            break;
          }
        }
        entry.text.push_back(c);
        break;
    }
  }
  return true;
}

}  // namespace strandel

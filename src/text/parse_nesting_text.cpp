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
//
// Fields are gathered in place (see text.h): only a dropped "{" makes a
// field shorter than the code units it was read from, and its code units are
// then moved towards its start.  A code unit goes to the ID or to the text,
// never to both, and a text starts after its ID has ended, so the two never
// overlap.
#include "text/text.h"

namespace strandel {

namespace {

// One field gathered in place over the input.
class InPlaceField {
 public:
  void Clear() {
    started_ = false;
    length_ = 0;
  }
  void Push(char16_t* text, std::size_t at) {
    if (!started_) {
      start_ = at;
      started_ = true;
    }
    text[start_ + length_++] = text[at];
  }
  std::u16string_view View(const char16_t* text) const {
    return started_ ? std::u16string_view(text + start_, length_) : std::u16string_view();
  }

 private:
  bool started_ = false;
  std::size_t start_ = 0;
  std::size_t length_ = 0;
};

}  // namespace

bool ParseNestingText(EntryList& entries, char16_t* text, std::size_t count) {
  InPlaceField id, body;
  bool inId = false, idDone = false, inText = false;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t c = text[i];
    if (c == u'{') {
      if (!inId && !idDone) {
        inId = true;
        id.Clear();
      } else if (!inText) {
        inText = true;
        body.Clear();
      }
    } else if (c == u'}') {
      if (inId) {
        inId = false;
        idDone = true;
      } else if (inText) {
        entries.AddBorrowed(id.View(text), body.View(text));
        inText = false;
        idDone = false;
      }
    } else if (inId) {
      id.Push(text, i);
    } else if (inText) {
      body.Push(text, i);
    }
  }
  return true;
}

}  // namespace strandel

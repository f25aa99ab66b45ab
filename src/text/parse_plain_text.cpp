// Reading the plain layout.
//
// "{ID}" starts an entry; the "}" starts its text.  The first line end after
// it ends the ID line and the second ends the text and appends the entry, so
// the text is everything after the "}" up to the second line end, with the
// first line end and every CR removed.  A line end is LF or U+0000.  The two
// escapes the writer makes, \n and \r, are turned back into LF and CR; a
// backslash before anything else stays a backslash.  Braces cannot stand in
// a text: "{" starts a new ID (while the text keeps collecting) and "}"
// restarts the text.  A text line that the input ends without a line end
// after it still makes an entry, as long as the ID line was ended: a file
// whose last line has no line break loses nothing.
//
// Fields are gathered in place (see text.h): a field's code units are written
// over the input from its first unit on, never past the unit being read.
// The one case where two fields gather at once is a "{" inside a text: the
// ID then goes on in a copy of its own, since the text moving forward would
// overwrite it.
#include <cstring>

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
  // `c` was read at `at` (an escape is read at its backslash).
  void Push(char16_t* text, std::size_t at, char16_t c) {
    if (!started_) {
      start_ = at;
      started_ = true;
    }
    text[start_ + length_++] = c;
  }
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

// Whether a code unit means more than itself in the plain layout.
bool IsSpecial(char16_t c) {
  return c <= u'}' && (c == u'\0' || c == u'\n' || c == u'\r' || c == u'{' || c == u'}' || c == u'\\');
}

}  // namespace

bool ParsePlainText(EntryList& entries, char16_t* text, std::size_t count) {
  InPlaceField id, body;
  std::u16string copiedId;  // the ID of a "{" inside a text
  bool idCopied = false;
  bool inId = false, inText = false;
  std::uint32_t lineEnds = 0;
  auto append = [&]() {
    entries.AddBorrowed(idCopied ? entries.Keep(copiedId) : id.View(text), body.View(text));
    id.Clear();
    body.Clear();
    copiedId.clear();
    idCopied = false;
  };

  for (std::size_t j = 0; j < count; ++j) {
    const char16_t c = text[j];
    switch (c) {
      case u'\0':
      case u'\n':
        if (inText) {
          if (lineEnds > 0) {
            append();
            inText = false;
          }
          ++lineEnds;
        }
        break;
      case u'\r':
        break;
      case u'{':
        inId = true;
        id.Clear();
        copiedId.clear();
        idCopied = inText;
        break;
      case u'}':
        inId = false;
        inText = true;
        lineEnds = 0;
        body.Clear();
        break;
      default:
        if (inText && !inId && c != u'\\') {
          // The common case, a run of ordinary code units in a text: taken
          // as a whole.
          std::size_t end = j + 1;
          while (end < count && !IsSpecial(text[end])) ++end;
          body.PushRun(text, j, end - j);
          j = end - 1;
          break;
        }
        if (inId) {
          if (idCopied) {
            copiedId.push_back(c);
          } else {
            id.Push(text, j, c);
          }
        }
        if (!inText) break;
        if (c == u'\\' && j + 1 < count) {
          const char16_t next = text[j + 1];
          if (next == u'n' || next == u'r') {
            body.Push(text, j, next == u'n' ? u'\n' : u'\r');
            ++j;
            break;
          }
        }
        body.Push(text, j, c);
        break;
    }
  }
  if (inText && lineEnds > 0) append();
  return true;
}

}  // namespace strandel

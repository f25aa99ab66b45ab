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
#include "text/in_place_field.h"
#include "text/text.h"

namespace strandel {

namespace {

using detail::InPlaceField;

// Whether a code unit means more than itself in the plain layout.
bool IsSpecial(char16_t c) {
  return c <= u'}' && (c == u'\0' || c == u'\n' || c == u'\r' || c == u'{' || c == u'}' || c == u'\\');
}

// The reader, with or without an account of the slips (kObserved): the
// instance without one is the reader as it always was, and the other adds
// only checks on the code units that the reader already treats apart (line
// ends, CR, braces) and one per run of ordinary units.
//
// What the layout writes, and so reads without a word: the byte-order mark
// first, "{ID}", a line break, the string line, a line break, and empty
// lines between entries; a line break is LF or CR LF.  Anything else is a
// slip, reported where it starts (see Slip in text.h).
template <bool kObserved>
bool ParsePlain(EntryList& entries, char16_t* text, std::size_t count, TextAccount* account) {
  InPlaceField id, body;
  std::u16string copiedId;  // the ID of a "{" inside a text
  bool idCopied = false;
  bool inId = false, inText = false;
  std::uint32_t lineEnds = 0;
  // Where the reader is, kept only with an account.
  const std::size_t first = entries.size();
  std::size_t line = 1, lineStart = 0;             // the line being read and its first unit
  std::size_t idAt = 0, idLine = 1, idColumn = 1;  // the "{" (or "}") that started the entry
  bool afterString = false;  // outside an entry, on the line right after a string line
  bool afterNul = false;     // on a line cut by U+0000, which has its own warning (ScanForNul)
  // The entry just appended took the ID that a "{" inside its string line
  // started: the reader still gathers an ID, but nothing of it is lost
  // unless more comes before the next brace.
  bool idTaken = false;
  auto append = [&]() {
    entries.AddBorrowed(idCopied ? entries.StoreCopy(copiedId) : id.View(text), body.View(text));
    if constexpr (kObserved) {
      account->entryLines.push_back(idLine);
      idTaken = inId;
    }
    id.Clear();
    body.Clear();
    copiedId.clear();
    idCopied = false;
  };
  // A slip at `at` on the line being read: inside the entry being read, or
  // after the last entry appended.
  auto report = [&](Slip kind, std::size_t at) {
    if (inId || inText) {
      account->Report(kind, text, count, at, line, at - lineStart + 1, entries.size() - first + 1, true,
                      idCopied ? std::u16string_view(copiedId) : id.View(text), idLine);
    } else {
      const std::size_t done = entries.size() - first;
      account->Report(kind, text, count, at, line, at - lineStart + 1, done, false,
                      done != 0 ? std::u16string_view(entries.back().id) : std::u16string_view(), 0);
    }
  };

  for (std::size_t j = 0; j < count; ++j) {
    const char16_t c = text[j];
    switch (c) {
      case u'\0':
      case u'\n':
        if constexpr (kObserved) {
          if (inId && !inText) report(Slip::kBreakInId, j);
          if (!inText && !inId) afterString = false;
          afterNul = c == u'\0' || (afterNul && c != u'\n');
        }
        if (inText) {
          if (lineEnds > 0) {
            append();
            inText = false;
            if constexpr (kObserved) afterString = true;
          }
          ++lineEnds;
        }
        if constexpr (kObserved) {
          if (c == u'\n') {
            ++line;
            lineStart = j + 1;
          }
        }
        break;
      case u'\r':
        if constexpr (kObserved) {
          const bool lineBreak = j + 1 < count && text[j + 1] == u'\n';
          if (inId && !inText) {
            report(Slip::kBreakInId, j);
          } else if (!lineBreak) {
            report(Slip::kLoneCr, j);
          }
        }
        break;
      case u'{':
        if constexpr (kObserved) {
          if (inText) {
            report(Slip::kBraceInString, j);
          } else if (inId) {
            report(Slip::kBraceInId, j);
          }
          idAt = j;
          idLine = line;
          idColumn = j - lineStart + 1;
          idTaken = false;
        }
        inId = true;
        id.Clear();
        copiedId.clear();
        idCopied = inText;
        break;
      case u'}':
        if constexpr (kObserved) {
          if (!inId) {
            report(inText ? Slip::kCloseInString : Slip::kStrayClose, j);
            if (!inText) {
              idAt = j;
              idLine = line;
              idColumn = j - lineStart + 1;
            }
          }
        }
        inId = false;
        inText = true;
        lineEnds = 0;
        body.Clear();
        break;
      default:
        if constexpr (kObserved) {
          if (inText && !inId && lineEnds == 0) {
            report(Slip::kTextOnIdLine, j);
          } else if (!inText && !inId && !afterNul && !(j == 0 && c == u'\xFEFF')) {
            report(afterString ? Slip::kExtraLine : Slip::kIgnored, j);
          }
        }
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
  if (inText && lineEnds > 0) {
    append();
  } else if constexpr (kObserved) {
    // What the end of the text leaves open is lost: an ID without its "}",
    // or an ID line without a string line after it.
    if ((inId || inText) && !(inId && idTaken && id.View(text).empty())) {
      line = idLine;
      lineStart = idAt + 1 - idColumn;
      report(inText && !inId ? Slip::kNoString : Slip::kUnclosed, idAt);
    }
  }
  return true;
}

}  // namespace

bool ParsePlainText(EntryList& entries, char16_t* text, std::size_t count, TextAccount* account) {
  return account != nullptr ? ParsePlain<true>(entries, text, count, account)
                            : ParsePlain<false>(entries, text, count, nullptr);
}

}  // namespace strandel

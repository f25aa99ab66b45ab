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
#include "text/in_place_field.h"
#include "text/text.h"

namespace strandel {

namespace {

using detail::InPlaceField;

// The reader, with or without an account of the slips (kObserved): the
// instance without one is the reader as it always was.
//
// What the layout writes, and so reads without a word: the byte-order mark
// first, "{ID}", a line break, "{string}", and line breaks between entries
// (LF or CR LF).  Anything else is a slip, reported where it starts (see
// Slip in text.h).
template <bool kObserved>
bool ParseNesting(EntryList& entries, char16_t* text, std::size_t count, TextAccount* account) {
  InPlaceField id, body;
  bool inId = false, idDone = false, inText = false;
  // Where the reader is, kept only with an account.
  const std::size_t first = entries.size();
  std::size_t line = 1, lineStart = 0;  // the line being read and its first unit
  std::size_t idAt = 0, idLine = 1, idLineStart = 0;      // the ID's "{"
  std::size_t textAt = 0, textLine = 1, textLineStart = 0;  // the string's "{"
  bool afterClose = false;  // on the line of the "}" that ended the last string
  auto report = [&](Slip kind, std::size_t at, std::size_t onLine, std::size_t from, std::size_t begun) {
    if (inId || idDone || inText) {
      account->Report(kind, text, count, at, onLine, at - from + 1, entries.size() - first + 1, true, id.View(text),
                      begun);
    } else {
      const std::size_t done = entries.size() - first;
      account->Report(kind, text, count, at, onLine, at - from + 1, done, false,
                      done != 0 ? std::u16string_view(entries.back().id) : std::u16string_view(), 0);
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t c = text[i];
    if (c == u'{') {
      if (!inId && !idDone) {
        inId = true;
        id.Clear();
        if constexpr (kObserved) {
          idAt = i;
          idLine = line;
          idLineStart = lineStart;
        }
      } else if (!inText) {
        if constexpr (kObserved) {
          if (inId) report(Slip::kBraceInId, i, line, lineStart, idLine);
          textAt = i;
          textLine = line;
          textLineStart = lineStart;
        }
        inText = true;
        body.Clear();
      } else if constexpr (kObserved) {
        report(Slip::kBraceInString, i, line, lineStart, idLine);
      }
    } else if (c == u'}') {
      if (inId) {
        inId = false;
        idDone = true;
      } else if (inText) {
        entries.AddBorrowed(id.View(text), body.View(text));
        if constexpr (kObserved) {
          account->entryLines.push_back(idLine);
          afterClose = true;
        }
        inText = false;
        idDone = false;
      } else if constexpr (kObserved) {
        report(afterClose ? Slip::kAfterString : Slip::kStrayClose, i, line, lineStart, 0);
      }
    } else {
      if constexpr (kObserved) {
        if (c == u'\n') {
          ++line;
          lineStart = i + 1;
          afterClose = false;
        } else if (!inId && !inText && !(i == 0 && c == u'\xFEFF') &&
                   !(c == u'\r' && i + 1 < count && text[i + 1] == u'\n')) {
          report(afterClose ? Slip::kAfterString : Slip::kIgnored, i, line, lineStart, 0);
        }
      }
      if (inId) {
        id.Push(text, i);
      } else if (inText) {
        body.Push(text, i);
      }
    }
  }
  if constexpr (kObserved) {
    // What the end of the text leaves open is lost.
    if (inText) {
      report(Slip::kUnclosed, textAt, textLine, textLineStart, idLine);
    } else if (inId) {
      report(Slip::kUnclosed, idAt, idLine, idLineStart, idLine);
    } else if (idDone) {
      report(Slip::kNoString, idAt, idLine, idLineStart, idLine);
    }
  }
  return true;
}

}  // namespace

bool ParseNestingText(EntryList& entries, char16_t* text, std::size_t count, TextAccount* account) {
  return account != nullptr ? ParseNesting<true>(entries, text, count, account)
                            : ParseNesting<false>(entries, text, count, nullptr);
}

}  // namespace strandel

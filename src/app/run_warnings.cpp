// The warnings of a run: what -c notices about the text it reads, and how a
// run ends when there were any.
//
// Warnings go to standard error, grouped by kind (Warnings), and change
// nothing else: the same lines on standard output, the same bytes written,
// the same exit status.  Under --strict any warning fails the run instead,
// before the output is committed, so nothing is written and an existing
// output keeps its contents.
//
// A text that looks like another encoding or layout than the one chosen is
// read as nonsense: its entries are not what the user wrote, so warnings
// about them would only bury the one hint that matters.  Those texts get
// that hint alone.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "encode/encode.h"
#include "text/text.h"

namespace strandel {

namespace {

// Warnings are grouped by the text of their kind, so a message lands in the right group only when
// it is added with the same words. These three name the groups of the checks made on the whole
// input; KindOf does the same for single slips.
constexpr std::string_view kEncodingKind = "hints about the encoding";
constexpr std::string_view kLayoutKind = "hints about the layout";
constexpr std::string_view kNulKind = "lines where U+0000 cuts the text";

// Completes the sentence "the input looks like ..." with the layout's name and the option that
// reads it. Whatever is neither XML nor nesting gets the plain wording, so WarnAboutLayout leaves
// on kUnknown before it calls this.
std::string_view OptionOf(LayoutGuess guess) {
  switch (guess) {
    case LayoutGuess::kXml:
      return "XML: use -x";
    case LayoutGuess::kNesting:
      return "the nesting text layout: use -t";
    case LayoutGuess::kPlain:
    case LayoutGuess::kUnknown:
      break;
  }
  return "the plain layout: use neither -t nor -x";
}

// Puts the chosen layout into the terms of GuessLayout, so the two can be compared directly. It
// never gives kUnknown: a chosen layout is always a definite one.
LayoutGuess GuessOf(TextLayout layout) {
  switch (layout) {
    case TextLayout::kXml:
      return LayoutGuess::kXml;
    case TextLayout::kNesting:
      return LayoutGuess::kNesting;
    case TextLayout::kPlain:
      break;
  }
  return LayoutGuess::kPlain;
}

}  // namespace

// Returns true exactly when a hint was added, so a caller can tell a misread text from a readable
// one. A guess that fits the chosen encoding, or no guess at all, adds nothing. With -u and a
// UTF-16LE guess the hint ends in "not UTF-8: leave out -u".
bool WarnAboutEncoding(const std::uint8_t* bytes, std::size_t size, const OptionFlags& flags, Warnings& warnings) {
  const EncodingGuess encoding = GuessEncoding(bytes, size);
  std::string hint;
  if (flags.utf8) {
    switch (encoding) {
      case EncodingGuess::kUtf16Le:
        hint = "leave out -u";
        break;
      case EncodingGuess::kUtf16Be:
        hint = "save it as UTF-8, or as UTF-16LE and leave out -u";
        break;
      case EncodingGuess::kEightBit:
        hint = "save it as UTF-8";
        break;
      // ASCII bytes are already valid UTF-8, so with -u they read correctly and need no hint.
      // Without -u the same guess does get one, below.
      case EncodingGuess::kUtf8:
      case EncodingGuess::kAscii:
      case EncodingGuess::kUtf32Le:  // refused before (EncodingRefusal)
      case EncodingGuess::kUtf32Be:
      case EncodingGuess::kUnknown:
        return false;
    }
  } else {
    switch (encoding) {
      case EncodingGuess::kUtf8:
      // Read as UTF-16LE, two ASCII bytes would merge into one code unit: "ab" is 61 62 and would
      // become U+6261. Pure ASCII is therefore as wrong here as any other UTF-8.
      case EncodingGuess::kAscii:
        hint = "use -u, or save it as UTF-16LE";
        break;
      // The byte order alone spoils the text: "A" is stored as 00 41 and would be read as U+4100
      // instead of U+0041.
      case EncodingGuess::kUtf16Be:
        hint = "save it as UTF-16LE";
        break;
      case EncodingGuess::kEightBit:
        hint = "save it as UTF-16LE, or as UTF-8 and use -u";
        break;
      // UTF-16LE is what a run without -u expects. The two UTF-32 guesses stay silent because
      // EncodingRefusal words those.
      case EncodingGuess::kUtf16Le:
      case EncodingGuess::kUtf32Le:
      case EncodingGuess::kUtf32Be:
      case EncodingGuess::kUnknown:
        return false;
    }
  }
  warnings.Add(kEncodingKind, "the input looks like " + std::string(EncodingName(encoding)) + ", not " +
                                  (flags.utf8 ? "UTF-8" : "UTF-16LE") + ": " + hint);
  return true;
}

// An empty result means there is nothing to refuse. UTF-32 is refused whatever the options say;
// they only decide which encoding the message advises, so that the saved file then fits the same
// command line.
std::string EncodingRefusal(const std::uint8_t* bytes, std::size_t size, const OptionFlags& flags) {
  const EncodingGuess encoding = GuessEncoding(bytes, size);
  if (encoding != EncodingGuess::kUtf32Le && encoding != EncodingGuess::kUtf32Be) return "";
  return "it is " + std::string(EncodingName(encoding)) + " (its byte-order mark " +
         (encoding == EncodingGuess::kUtf32Le ? "FF FE 00 00" : "00 00 FE FF") +
         " says so), which no layout is read in: save it as " + (flags.utf8 ? "UTF-8" : "UTF-16LE");
}

// Returns true only when a hint was added. An unknown guess counts as agreement, so an unclear
// text is never reported. With -t chosen and an XML guess, the hint is "XML: use -x".
bool WarnAboutLayout(const char16_t* text, std::size_t count, const OptionFlags& flags, Warnings& warnings) {
  const LayoutGuess guess = GuessLayout(text, count);
  if (guess == LayoutGuess::kUnknown || guess == GuessOf(ChooseLayout(flags.xml, flags.nesting))) return false;
  warnings.Add(kLayoutKind, "the input looks like " + std::string(OptionOf(guess)));
  return true;
}

// Adds one warning for each line the scan lists, but the result is the scan's own verdict, not
// whether a warning was added. The layout goes into the scan because a U+0000 has different
// effects in different layouts.
bool WarnAboutNul(const char16_t* text, std::size_t count, const OptionFlags& flags, Warnings& warnings) {
  const TextLayout layout = ChooseLayout(flags.xml, flags.nesting);
  const NulScan scan = ScanForNul(text, count, layout);
  for (const std::size_t line : scan.lines) {
    std::string warning = "line " + std::to_string(line) + " holds U+0000, ";
    if (layout == TextLayout::kXml) {
      warning += "where reading the XML layout stops: everything after it is ignored";
    } else {
      warning += "which the plain layout reads as a line end: the string there comes back cut at it";
    }
    warnings.Add(kNulKind, std::move(warning));
  }
  return scan.found;
}

void WarnAboutIdleOptions(Direction direction, const OptionFlags& flags, Warnings& warnings) {
  constexpr std::string_view kKind = "options that do nothing here";
  // The direction decides which options can be idle. Decoding returns here, because the options
  // checked further down are the ones that do work with -d.
  if (direction == Direction::kTlkToTxt) {
    if (flags.addId) warnings.Add(kKind, "-a does nothing with -d: it prefixes strings with their ID when compiling (-c)");
    return;
  }
  if (flags.ignoreEmpty) {
    warnings.Add(kKind, "-i does nothing with -c: it leaves out empty strings when decoding (-d)");
  }
  // Checked on its own and not as an alternative to -i, so a run given both options is warned
  // about both.
  if (flags.noWalkLimit) {
    warnings.Add(kKind, "--no-walk-limit does nothing with -c: it lifts a limit of decoding (-d)");
  }
}

bool EndWarnings(Warnings& warnings, const OptionFlags& flags) {
  // Taken before printing, so the result does not depend on what PrintWarnings does with the
  // collection.
  const bool warned = warnings.size() != 0;
  PrintWarnings(warnings);
  // True tells the caller to fail the run. The note that follows says nothing was written, which
  // holds only if this is called before the output is committed.
  if (!flags.strict || !warned) return false;
  PrintNote("--strict: the warnings above fail the run; nothing was written");
  return true;
}

// ---- Slips of the readers ----------------------------------------------------

namespace {

// The group each kind of slip is counted in, after its first few.
std::string_view KindOf(Slip kind) {
  switch (kind) {
    case Slip::kIgnored:
      return "pieces of text that are ignored";
    case Slip::kExtraLine:
      return "lines after a string line, which are ignored";
    case Slip::kTextOnIdLine:
      return "ID lines with text after the ID";
    case Slip::kLoneCr:
      return "CRs without a LF after them, which are dropped";
    case Slip::kBreakInId:
      return "line breaks inside an ID";
    case Slip::kBraceInId:
      return "braces inside an ID";
    case Slip::kBraceInString:
      return "braces inside a string";
    case Slip::kCloseInString:
      return "closing braces inside a string";
    case Slip::kStrayClose:
      return "closing braces outside every entry";
    case Slip::kAfterString:
      return "pieces of text after the end of a string";
    case Slip::kUnclosed:
      return "IDs or strings left open at the end of the text";
    case Slip::kNoString:
      return "IDs without a string";
    case Slip::kElementNoId:
      return "elements without <tlkID>";
    case Slip::kEntity:
      return "entities kept as written";
    case Slip::kAfterList:
      return "pieces of text after the end of the list";
    case Slip::kNestedField:
      return "fields inside another field";
  }
  // A value outside the cases above is counted with the ignored pieces, under the same words as
  // kIgnored, so it joins that group and opens no new one.
  return "pieces of text that are ignored";
}

std::string Quoted(const TextSlip& slip) {
  std::string quoted(1, '"');
  quoted += PrintableText(slip.excerpt);
  // The dots of a shortened excerpt go inside the closing quote: an excerpt abc gives "abc" when
  // whole and "abc..." when cut.
  quoted += slip.cut ? "...\"" : "\"";
  return quoted;
}

// The entry a slip stands in, as the other warnings of -c name entries:
// ID "5" (entry 2, line 7), the line being where the entry starts.
std::string EntryOf(const TextSlip& slip) {
  std::string entry = "ID \"";
  entry += PrintableText(slip.id);
  entry += "\" (entry " + std::to_string(slip.entry);
  // The starting line is given only for a slip inside the entry, and only when one is recorded, 0
  // meaning none. A slip after the entry names it by ID and number alone.
  if (slip.inside && slip.begun != 0) entry += ", line " + std::to_string(slip.begun);
  return entry + ")";
}

// Where a slip stands, as a clause: "in ID "5" (entry 2)", "after ID "5"
// (entry 2)" or "before the first entry".
std::string PlaceOf(const TextSlip& slip) {
  // Being inside is tested first, so entry number 0 means "before the first entry" only for a slip
  // that stands in no entry.
  if (slip.inside) return "in " + EntryOf(slip);
  if (slip.entry == 0) return "before the first entry";
  return "after " + EntryOf(slip);
}

}  // namespace

// Each message says what was found, what the reader did with it and how to write it instead.
// WarnAboutSlips prints these as warnings, and WhyNoEntry reuses them as the reason a text gave no
// entry, so each must read well alone.
std::string DescribeSlip(const TextSlip& slip, TextLayout layout) {
  const std::string line = "line " + std::to_string(slip.line);
  const std::string at = line + ", column " + std::to_string(slip.column) + ": ";
  // Not plain means either -t or -x. Cases whose other wording speaks of -t or {string}, and which
  // can also arise in XML, must therefore deal with kXml first, as kIgnored and kNoString do.
  const bool plain = layout == TextLayout::kPlain;
  switch (slip.kind) {
    case Slip::kIgnored:
      if (layout == TextLayout::kXml) {
        return at + Quoted(slip) + " is ignored, " + PlaceOf(slip) +
               ": the -x layout reads only its declaration, its tags and what stands inside <tlkID> and "
               "<tlkString>";
      }
      return at + Quoted(slip) + " is ignored, " + PlaceOf(slip) + ": " +
             (plain ? "an entry is {ID} on a line of its own, its string on the next line, then an empty line"
                    : "-t reads an entry as {ID} on a line of its own, then {string}, then an empty line");
    // Gives the line without a column, since the whole line is ignored and not a piece of it.
    case Slip::kExtraLine:
      return line + ": " + Quoted(slip) + " is ignored: the string of " + EntryOf(slip) +
             " ended with the line before, as a string in the plain layout is one line; write \\n for a line "
             "break";
    case Slip::kTextOnIdLine:
      return at + Quoted(slip) + " after the } of " + EntryOf(slip) +
             " goes into its string; in the plain layout the ID stands alone on its line and the string on the "
             "next";
    case Slip::kLoneCr:
      return at + "a CR without a LF after it is dropped, " + PlaceOf(slip) + "; write \\r for a CR in a string";
    case Slip::kBreakInId:
      return at + "a line break inside the braces of " + EntryOf(slip) + " is dropped; write {ID} on one line";
    // The same brace has different effects. For {5{6} the plain reader drops 5 and begins the ID
    // again, ending with 6, while -t keeps 5 as the ID and starts its string at the second brace.
    case Slip::kBraceInId:
      if (plain) {
        return at + Quoted(slip) + ": a { inside the braces of " + EntryOf(slip) +
               " starts the ID again, and what stood before it is dropped";
      }
      return at + Quoted(slip) + ": a { inside the braces of " + EntryOf(slip) +
             " opens its string at once; an ID holds no braces";
    // In plain the whole string is lost; in -t only the brace is. The -t message also suggests a
    // missing }, because an unclosed string runs on to the next }: in {5}{text followed by
    // {6}{more} the reported brace is the one that opens ID 6.
    case Slip::kBraceInString:
      if (plain) {
        return at + Quoted(slip) + ": a { in the string of " + EntryOf(slip) +
               " starts a new ID there, and the string is lost; the plain layout cannot hold braces in a "
               "string: use -x -e";
      }
      return at + Quoted(slip) + ": a { inside the string of " + EntryOf(slip) +
             " is dropped; in -t a string ends at its first } and holds no {: if its closing } is missing, add "
             "it; for braces in a string use -x -e";
    // Worded for the plain layout only. In -t the first } ends the string, and what follows it is
    // reported as kAfterString.
    case Slip::kCloseInString:
      return at + Quoted(slip) + ": a } in the string of " + EntryOf(slip) +
             " starts the string again, and what stood before it is lost; the plain layout cannot hold braces in "
             "a string: use -x -e";
    case Slip::kStrayClose:
      if (plain) {
        return at + Quoted(slip) + ": a } outside every entry, " + PlaceOf(slip) +
               ", starts a string for an empty ID; an entry is {ID} on a line of its own, its string on the next";
      }
      return at + Quoted(slip) + ": a } outside every ID and string, " + PlaceOf(slip) + ", is ignored";
    case Slip::kAfterString:
      return at + Quoted(slip) + " after the } that ended the string of " + EntryOf(slip) +
             " is ignored; in -t a string ends at its first }, so it cannot hold one: for braces in a string use "
             "-x -e";
    case Slip::kUnclosed:
      return at + Quoted(slip) + " has no closing } before the text ends, so " + EntryOf(slip) + " is lost";
    // In XML the entry survives with an empty string; in the brace layouts it is lost. The two
    // outcomes need separate messages.
    case Slip::kNoString:
      if (layout == TextLayout::kXml) {
        return at + "a <tlkElement> without <tlkString> gives " + EntryOf(slip) + " an empty string";
      }
      return at + Quoted(slip) + " has no " + (plain ? "string line" : "{string}") +
             " after it before the text ends, so " + EntryOf(slip) + " is lost";
    // There is no ID to name this element by, so PlaceOf locates it by the entries around it.
    case Slip::kElementNoId:
      return at + "a <tlkElement> without <tlkID> is dropped, " + PlaceOf(slip);
    case Slip::kEntity: {
      // Only the entity itself.
      TextSlip entity = slip;
      // Works on a copy, as the slip itself is const. With the first semicolon at index 4 the
      // excerpt is shortened to 5 units, which keeps the semicolon and drops the text behind it.
      entity.excerpt.resize(std::min(entity.excerpt.find(u';') + 1, entity.excerpt.size()));
      entity.cut = false;
      return at + Quoted(entity) + " in the string of " + EntryOf(slip) +
             " is kept as written: the -x layout reads no entities; standard XML is read with -x -e";
    }
    case Slip::kAfterList:
      // The closing tag is 10 units long. A slip that starts with it means the list was closed too
      // early, with elements still to come; otherwise the slip is what stands behind the tag. A
      // shorter excerpt simply compares unequal.
      if (std::u16string_view(slip.excerpt).substr(0, 10) == u"</tlkList>") {
        return at + Quoted(slip) + " ends the list before the elements after it, " + PlaceOf(slip) +
               ": the -x reader reads at most one element past it and ignores the rest";
      }
      return at + Quoted(slip) + " stands after </tlkList>, " + PlaceOf(slip) +
             ": the -x reader reads at most one element there and ignores the rest";
    case Slip::kNestedField:
      return at + Quoted(slip) + " stands inside the other field of " + EntryOf(slip) +
             ", so it is read as part of both; write <tlkID>...</tlkID> and <tlkString>...</tlkString> one after "
             "the other";
  }
  return at + Quoted(slip);
}

void WarnAboutSlips(const TextAccount& account, TextLayout layout, Warnings& warnings) {
  // The slips come in the order the reader met them; the kinds are grouped
  // in that order too, the ones beyond the first few counted.
  for (const TextSlip& slip : account.slips()) warnings.Add(KindOf(slip.kind), DescribeSlip(slip, layout));
  // Slips beyond the first few are kept only as a number for each kind. Each is added with an
  // empty text under the label used above, so the group's count comes out right: 3 described and 5
  // more make 8. This follows the described ones so that those come first. The cast needs the Slip
  // values to run from 0 to kSlipKinds - 1.
  for (std::size_t k = 0; k < kSlipKinds; ++k) {
    const auto kind = static_cast<Slip>(k);
    for (std::size_t i = 0; i < account.more(kind); ++i) warnings.Add(KindOf(kind), std::string());
  }
}

// Explains a text that gave no entry with a single reason, trying the most specific first: an
// empty text, an entry that was begun and lost, a spreadsheet row, then the first stray text. The
// order matters, as the later answers claim that no {ID} line was found.
std::string WhyNoEntry(const TextAccount& account, TextLayout layout) {
  const bool plain = layout == TextLayout::kPlain;
  // Only two shapes are described, so every layout other than kPlain gets the -t wording.
  const std::string shape = plain ? "each entry is {ID} on a line of its own, its string on the next line, then an "
                                    "empty line"
                                  : "-t reads each entry as {ID} on a line of its own, then {string}, then an "
                                    "empty line";
  if (account.slips().empty() && account.total() == 0) return "the text is empty: it holds no entry";
  // Where reading gave up: an ID the text ended in, or after.
  for (const TextSlip& slip : account.slips()) {
    // Either kind shows that an ID was at least begun, so saying that no {ID} line was found would
    // mislead. The earliest such slip is used.
    if (slip.kind == Slip::kUnclosed || slip.kind == Slip::kNoString) return DescribeSlip(slip, layout);
  }
  if (!account.slips().empty()) {
    const TextSlip& first = account.slips().front();
    const std::u16string_view excerpt(first.excerpt);
    // Only the first slip is judged. It must be ignored text with a separator and no opening
    // brace: 5;Hello passes, while a line holding a {ID} next to a comma does not.
    if (first.kind == Slip::kIgnored && excerpt.find(u'{') == std::u16string_view::npos &&
        (excerpt.find(u'\t') != std::u16string_view::npos || excerpt.find(u';') != std::u16string_view::npos ||
         excerpt.find(u',') != std::u16string_view::npos)) {
      // Separators are tried in the order tab, semicolon, comma, because the text in a column may
      // itself hold the later ones: a row with a tab and the words "Hello, you" is reported as
      // separated by tabs.
      return "line " + std::to_string(first.line) + ": " + Quoted(first) +
             " looks like a row of a spreadsheet export (columns separated by " +
             (excerpt.find(u'\t') != std::u16string_view::npos ? "tabs"
              : excerpt.find(u';') != std::u16string_view::npos ? "semicolons"
                                                                  : "commas") +
             "), not a talk table text: " + shape;
    }
    return "no {ID} line was found (the first text, on line " + std::to_string(first.line) + ", is " +
           Quoted(first) + "): " + shape;
  }
  // Reached when no slip was recorded but the account's total is not zero, so there is no text to
  // quote.
  return "no {ID} line was found: " + shape;
}

}  // namespace strandel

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
#include <string>

#include "app/app.h"
#include "encode/encode.h"
#include "text/text.h"

namespace strandel {

namespace {

constexpr std::string_view kEncodingKind = "hints about the encoding";
constexpr std::string_view kLayoutKind = "hints about the layout";
constexpr std::string_view kNulKind = "lines where U+0000 cuts the text";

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
      case EncodingGuess::kAscii:
        hint = "use -u, or save it as UTF-16LE";
        break;
      case EncodingGuess::kUtf16Be:
        hint = "save it as UTF-16LE";
        break;
      case EncodingGuess::kEightBit:
        hint = "save it as UTF-16LE, or as UTF-8 and use -u";
        break;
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

std::string EncodingRefusal(const std::uint8_t* bytes, std::size_t size, const OptionFlags& flags) {
  const EncodingGuess encoding = GuessEncoding(bytes, size);
  if (encoding != EncodingGuess::kUtf32Le && encoding != EncodingGuess::kUtf32Be) return "";
  return "it is " + std::string(EncodingName(encoding)) + " (its byte-order mark " +
         (encoding == EncodingGuess::kUtf32Le ? "FF FE 00 00" : "00 00 FE FF") +
         " says so), which no layout is read in: save it as " + (flags.utf8 ? "UTF-8" : "UTF-16LE");
}

bool WarnAboutLayout(const char16_t* text, std::size_t count, const OptionFlags& flags, Warnings& warnings) {
  const LayoutGuess guess = GuessLayout(text, count);
  if (guess == LayoutGuess::kUnknown || guess == GuessOf(ChooseLayout(flags.xml, flags.nesting))) return false;
  warnings.Add(kLayoutKind, "the input looks like " + std::string(OptionOf(guess)));
  return true;
}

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
  if (direction == Direction::kTlkToTxt) {
    if (flags.addId) warnings.Add(kKind, "-a does nothing with -d: it prefixes strings with their ID when compiling (-c)");
    return;
  }
  if (flags.ignoreEmpty) {
    warnings.Add(kKind, "-i does nothing with -c: it leaves out empty strings when decoding (-d)");
  }
  if (flags.noWalkLimit) {
    warnings.Add(kKind, "--no-walk-limit does nothing with -c: it lifts a limit of decoding (-d)");
  }
}

bool EndWarnings(Warnings& warnings, const OptionFlags& flags) {
  const bool warned = warnings.size() != 0;
  warnings.Print();
  if (!flags.strict || !warned) return false;
  PrintNote("--strict: the warnings above fail the run; nothing was written");
  return true;
}

}  // namespace strandel

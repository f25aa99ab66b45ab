// The warnings of a run: what -c notices about its input, and how a run ends
// when there were any.
//
// Warnings go to standard error, grouped by kind (Warnings), and change
// nothing else: the same lines on standard output, the same bytes written,
// the same exit status.  Under --strict any warning fails the run instead,
// before the output is opened, so nothing is written and an existing output
// keeps its contents.
#include "app/app.h"
#include "encode/encode.h"
#include "text/text.h"

namespace strandel {

namespace {

constexpr std::string_view kLayoutKind = "hints about the layout";
constexpr std::string_view kEncodingKind = "hints about the encoding";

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
  const TextEncoding encoding = SniffEncoding(bytes, size);
  const std::string name(EncodingName(encoding));
  if (flags.utf8) {
    if (encoding != TextEncoding::kUtf16Le && encoding != TextEncoding::kUtf16Be) return false;
    warnings.Add(kEncodingKind, "the input looks like " + name + ", not UTF-8: leave out -u");
    return true;
  }
  if (encoding == TextEncoding::kUtf8 || encoding == TextEncoding::kAscii) {
    warnings.Add(kEncodingKind, "the input looks like " + name + ", not UTF-16LE: use -u, or save it as UTF-16LE");
    return true;
  }
  if (encoding == TextEncoding::kUtf16Be || encoding == TextEncoding::kEightBit) {
    warnings.Add(kEncodingKind, "the input looks like " + name + ", not UTF-16LE: save it as UTF-16LE");
    return true;
  }
  return false;
}

bool WarnAboutLayout(const char16_t* text, std::size_t count, const OptionFlags& flags, Warnings& warnings) {
  const LayoutGuess guess = GuessLayout(text, count);
  const TextLayout chosen = ChooseLayout(flags.xml, flags.nesting);
  if (guess == LayoutGuess::kUnknown || guess == GuessOf(chosen)) return false;
  warnings.Add(kLayoutKind, "the input looks like " + std::string(OptionOf(guess)));
  return true;
}

void WarnAboutEntries(const EntryList& entries, Warnings& warnings) {
  EntryChecks checks(warnings);
  for (const TalkEntry& entry : entries) checks.Check(entry.id, entry.text);
}

bool EndWarnings(Warnings& warnings, const OptionFlags& flags) {
  const std::size_t count = warnings.size();
  warnings.Print();
  if (count == 0 || !flags.strict) return true;
  PrintNote("--strict: " + std::to_string(count) + (count == 1 ? " warning" : " warnings") +
            ", so nothing was written");
  return false;
}

}  // namespace strandel

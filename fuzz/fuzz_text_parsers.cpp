// Fuzz target: the three text parsers, on a text file that comes from outside.
//
// The input is the file's bytes, turned into code units as the -c converter
// does (UTF-16LE, an odd last byte ignored), and then read by all three
// parsers.  Whatever the text, no parser may read out of bounds or leak.
//
// The parsers are lenient, so most garbage gives some entries.  What they
// give must be stable: rendering the entries of one parse in the same layout
// and parsing that again must give the same entries, as long as no entry
// holds a character the layout cannot carry (for nesting text a "{" in an ID;
// for XML a "<"; for plain text a backslash, since "\" then "n" reads as a
// line feed).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "text/text.h"
#include "tlk/tlk.h"

namespace strandel::fuzz {
namespace {

bool AnyId(const EntryList& entries, std::u16string_view units) {
  for (const TalkEntry& e : entries) {
    if (Contains(e.id, units)) return true;
  }
  return false;
}

bool AnyText(const EntryList& entries, std::u16string_view units) {
  for (const TalkEntry& e : entries) {
    if (Contains(e.text, units)) return true;
  }
  return false;
}

// The entries as the decoder hands them to the plain layout: line breaks escaped.
EntryList Escaped(const EntryList& entries) {
  EntryList out;
  out.reserve(entries.size());
  for (const TalkEntry& e : entries) out.emplace_back(e.id, EscapeLineBreaks(e.text));
  return out;
}

void CheckStable(const EntryList& entries, TextLayout layout, const char* what) {
  std::uint32_t ignored = 0;
  const std::u16string text =
      FormatText(layout == TextLayout::kPlain ? Escaped(entries) : entries, layout, false, ignored);
  EntryList again;
  Require(ParseText(again, layout, text.data(), text.size()), what);
  Require(SameEntries(again, entries), what);
}

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  using namespace strandel::fuzz;

  const std::u16string text = DecodeUtf16Le(data, size);

  EntryList xml, nesting, plain;
  (void)ParseXmlText(xml, text.data(), text.size());
  Require(ParseNestingText(nesting, text.data(), text.size()), "the nesting parser never fails");
  Require(ParsePlainText(plain, text.data(), text.size()), "the plain parser never fails");

  // What each parser cannot produce, whatever its input.
  Require(!AnyText(nesting, u"{}"), "a nesting text holds no brace");
  Require(!AnyId(nesting, u"}"), "a nesting ID holds no closing brace");
  Require(!AnyText(plain, u"{}") && !AnyId(plain, u"{}"), "plain IDs and texts hold no brace");
  Require(!AnyId(plain, std::u16string_view(u"\0\n\r", 3)), "a plain ID holds no line end");
  Require(!AnyText(plain, std::u16string_view(u"\0", 1)), "a plain text holds no U+0000");
  Require(!AnyText(xml, std::u16string_view(u"\0", 1)) && !AnyId(xml, std::u16string_view(u"\0", 1)),
          "XML reading stops at U+0000");

  if (!AnyId(xml, u"<") && !AnyText(xml, u"<")) CheckStable(xml, TextLayout::kXml, "XML entries are stable");
  if (!AnyId(nesting, u"{")) CheckStable(nesting, TextLayout::kNesting, "nesting entries are stable");
  if (!AnyText(plain, u"\\")) CheckStable(plain, TextLayout::kPlain, "plain entries are stable");
  return 0;
}

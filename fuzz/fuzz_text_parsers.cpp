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
// line feed).  The plain and nesting readers gather their fields in place
// over the input; the fields must be those that gathering each field in a
// string of its own gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
  std::u16string text = FormatText(layout == TextLayout::kPlain ? Escaped(entries) : entries, layout, false, ignored);
  EntryList again;
  Require(ParseText(again, layout, text.data(), text.size()), what);
  Require(SameEntries(again, entries), what);
}

// The plain and nesting layouts read the simple way, each field gathered in a
// string of its own: the readers, which gather fields in place over their
// input, must give the same entries.
using Fields = std::vector<std::pair<std::u16string, std::u16string>>;

Fields PlainFields(const std::u16string& text) {
  Fields out;
  std::u16string id, body;
  bool inId = false, inText = false;
  std::uint32_t lineEnds = 0;
  for (std::size_t j = 0; j < text.size(); ++j) {
    const char16_t c = text[j];
    if (c == u'\0' || c == u'\n') {
      if (inText) {
        if (lineEnds > 0) {
          out.emplace_back(id, body);
          id.clear();
          body.clear();
          inText = false;
        }
        ++lineEnds;
      }
    } else if (c == u'{') {
      inId = true;
      id.clear();
    } else if (c == u'}') {
      inId = false;
      inText = true;
      lineEnds = 0;
      body.clear();
    } else if (c != u'\r') {
      if (inId) id.push_back(c);
      if (!inText) continue;
      if (c == u'\\' && j + 1 < text.size() && (text[j + 1] == u'n' || text[j + 1] == u'r')) {
        body.push_back(text[++j] == u'n' ? u'\n' : u'\r');
      } else {
        body.push_back(c);
      }
    }
  }
  if (inText && lineEnds > 0) out.emplace_back(id, body);
  return out;
}

Fields NestingFields(const std::u16string& text) {
  Fields out;
  std::u16string id, body;
  bool inId = false, idDone = false, inText = false;
  for (const char16_t c : text) {
    if (c == u'{') {
      if (!inId && !idDone) {
        inId = true;
        id.clear();
      } else if (!inText) {
        inText = true;
        body.clear();
      }
    } else if (c == u'}') {
      if (inId) {
        inId = false;
        idDone = true;
      } else if (inText) {
        out.emplace_back(id, body);
        inText = false;
        idDone = false;
      }
    } else if (inId) {
      id.push_back(c);
    } else if (inText) {
      body.push_back(c);
    }
  }
  return out;
}

bool SameFields(const EntryList& entries, const Fields& fields) {
  if (entries.size() != fields.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (entries[i].id != fields[i].first || entries[i].text != fields[i].second) return false;
  }
  return true;
}

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  using namespace strandel::fuzz;

  const std::u16string text = DecodeUtf16Le(data, size);
  // The plain and nesting readers rewrite their input, and the entries
  // borrow from it: each reader gets a copy that lives as long as its entries.
  std::u16string nestingInput = text, plainInput = text;

  EntryList xml, nesting, plain;
  (void)ParseXmlText(xml, text.data(), text.size());
  Require(ParseNestingText(nesting, nestingInput.data(), nestingInput.size()), "the nesting parser never fails");
  Require(ParsePlainText(plain, plainInput.data(), plainInput.size()), "the plain parser never fails");
  Require(SameFields(nesting, NestingFields(text)), "nesting fields gathered in place are the fields");
  Require(SameFields(plain, PlainFields(text)), "plain fields gathered in place are the fields");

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

// Fuzz target: the talk table reader, on a file that comes from outside.
//
// The input is the file's bytes.  It goes through the -d converter's path in
// memory: the opening checks, then the decoder's entry point rendering
// straight into each of the three layouts, with and without -i, once with
// the table decoder and once with the reference decoder in its place.  Whatever the
// bytes, none of this may read out of bounds, overflow or leak.  The
// reference decoder's stages (tree loading, the tree check, bit expansion,
// pair reading, decompression) run beside it: the decoder must refuse
// exactly the trees the check refuses, count the same records, and write
// exactly what rendering the reference records as a whole gives.
//
// Beyond that, the text the converter writes must compile back: when no
// decoded text holds a character that a layout cannot carry (braces and
// backslashes in the plain layout, braces in the nesting layout, "<" in the
// XML layout), that layout's parser must give back exactly the decoded IDs
// and texts.  The -i rendering must give back the entries with a text.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "text/text.h"
#include "tlk/tlk.h"

namespace strandel::fuzz {
namespace {

EntryList Reparse(const EntryList& entries, TextLayout layout, bool ignoreEmpty) {
  std::uint32_t ignored = 0;
  std::u16string text = FormatText(entries, layout, ignoreEmpty, ignored);
  Require(!text.empty() && text.front() == u'\xFEFF', "rendered text starts with the byte-order mark");
  EntryList borrowed;
  Require(ParseText(borrowed, layout, text.data(), text.size()), "the parser accepts the rendered text");
  return EntryList(borrowed);  // a copy: `borrowed` refers to `text`, which goes now
}

bool AnyText(const EntryList& entries, std::u16string_view units) {
  for (const TalkEntry& e : entries) {
    if (Contains(e.text, units)) return true;
  }
  return false;
}

void CheckRenderings(const EntryList& raw, const EntryList& escaped) {
  // The plain layout carries the escaped texts; its parser undoes the escapes.
  if (!AnyText(raw, u"{}\\")) {
    Require(SameEntries(Reparse(escaped, TextLayout::kPlain, false), raw), "plain text gives back the entries");
  } else {
    std::uint32_t ignored = 0;
    (void)FormatText(escaped, TextLayout::kPlain, false, ignored);
  }

  if (!AnyText(raw, u"{}")) {
    Require(SameEntries(Reparse(raw, TextLayout::kNesting, false), raw), "nesting text gives back the entries");
    EntryList nonEmpty;
    for (const TalkEntry& e : raw) {
      if (!e.text.empty()) nonEmpty.push_back(e);
    }
    Require(SameEntries(Reparse(raw, TextLayout::kNesting, true), nonEmpty),
            "nesting text with -i gives back the entries with a text");
  } else {
    std::uint32_t ignored = 0;
    (void)FormatText(raw, TextLayout::kNesting, true, ignored);
  }

  if (!AnyText(raw, u"<")) {
    Require(SameEntries(Reparse(raw, TextLayout::kXml, false), raw), "XML text gives back the entries");
  } else {
    std::uint32_t ignored = 0;
    (void)FormatText(raw, TextLayout::kXml, false, ignored);
  }
}

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  using namespace strandel::fuzz;

  TalkTableLists lists;
  if (!OpenTalkTable(data, size, lists)) return 0;
  const Tree tree = LoadTree(lists);
  std::uint32_t nullCount = 0;
  const std::vector<IdOffsetPair> pairs = ReadIdOffsetPairs(lists, nullCount);
  Require(pairs.size() + nullCount == lists.pairCount, "every record is either kept or counted as null");
  const bool treeUsable = static_cast<bool>(CheckTree(tree, !pairs.empty()));

  EntryList raw, escaped;
  if (treeUsable) {
    const std::vector<std::uint8_t> bits = ExpandBitStream(lists);
    raw = ToEntries(DecompressStrings(tree, bits, pairs, false));
    escaped = ToEntries(DecompressStrings(tree, bits, pairs, true));
    Require(raw.size() == pairs.size() && escaped.size() == pairs.size(), "one entry per kept record");
    for (std::size_t i = 0; i < raw.size(); ++i) {
      Require(raw[i].id == SignedIdText(pairs[i].id), "the ID text is the record's ID as a signed number");
      Require(std::u16string_view(raw[i].text).find(u'\0') == std::u16string_view::npos,
              "a decoded text never holds U+0000");
      Require(escaped[i].text == EscapeLineBreaks(raw[i].text), "the plain layout's text is the escaped text");
    }
  }

  // The entry point on both paths: the table decoder the converter runs and
  // the reference decoder in its place.
  for (const CodePath path : kBothPaths) {
    for (const TextLayout layout : {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml}) {
      for (const bool ignoreEmpty : {false, true}) {
        const Streamed s = RenderStreamed(lists, layout, ignoreEmpty, DecodeOptionsFor(path));
        Require(static_cast<bool>(s.result) == treeUsable, "the decoder refuses exactly the trees the check refuses");
        Require(s.report.records == pairs.size() && s.report.nullRecords == nullCount,
                "the decoder counts the records");
        if (!treeUsable) continue;
        std::uint32_t ignored = 0;
        const std::u16string whole =
            FormatText(layout == TextLayout::kPlain ? escaped : raw, layout, ignoreEmpty, ignored);
        Require(s.bytes == EncodeUtf16Le(whole), "the streamed text is the reference records rendered whole");
        Require(s.report.ignored == ignored, "the streamed text leaves out the same records");
      }
    }
  }
  if (treeUsable) CheckRenderings(raw, escaped);
  return 0;
}

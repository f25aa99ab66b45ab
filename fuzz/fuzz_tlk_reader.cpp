// Fuzz target: the talk table reader, on a file that comes from outside.
//
// The input is the file's bytes.  It goes through the -d converter's path in
// memory: the opening checks, then the decoder's entry point rendering
// straight into each of the three layouts, with and without -i, with the
// table decoder, and in one of those six (picked by the file's length) with
// the reference decoder in its place.  Whatever the bytes, none of this may
// read out of bounds, overflow or leak.  The reference decoder's stages
// (tree loading, the tree check, bit expansion, pair reading,
// decompression) run beside it: the decoder must refuse exactly the trees
// the check refuses (and otherwise only for the walk limit, having walked
// past its budget), count the same records, and write exactly what
// rendering the reference records as a whole gives (up to kFullCheckBytes
// of text, see there).
//
// Beyond that, the text the converter writes must compile back: when no
// decoded text holds a character that a layout cannot carry (braces and
// backslashes in the plain layout, braces in the nesting layout, "<" in the
// XML layout), that layout's parser must give back exactly the decoded IDs
// and texts.  The -i rendering must give back the entries with a text.
#include <cstddef>
#include <cstdint>
#include <array>

#include "fuzz_support.h"
#include "text/text.h"
#include "tlk/tlk.h"

namespace strandel::fuzz {
namespace {

// The most bytes of plain text (UTF-16LE) for which a table gets the whole
// check; a larger one is only rendered by the table decoder, in the plain
// layout and in one other way the file's length picks (in bounds, refusing
// exactly the trees the check refuses, counting the records): a campaign
// fills the corpus with tables of megabytes of text, and six renderings of
// each were most of the time.  Every check is made record by record and unit by unit, so a
// larger text repeats what a smaller one shows, at a cost that grows with
// it: crafted tables whose strings overlap to the end of the stream give
// hundreds of kilobytes from one kilobyte of input.  The bound still lets a
// text pass the chunks the output is written in (64 KiB), where a string
// is handed over in pieces.
constexpr std::size_t kFullCheckBytes = std::size_t{1} << 17;

// The entries a layout's parser reads from `text`, the rendering of some
// entries in that layout (a copy: the parser works in place).
EntryList Reparse(std::u16string text, TextLayout layout) {
  Require(!text.empty() && text.front() == u'\xFEFF', "rendered text starts with the byte-order mark");
  EntryList borrowed;
  Require(ParseText(borrowed, layout, text.data(), text.size()), "the parser accepts the rendered text");
  return EntryList(borrowed);  // a copy: `borrowed` refers to `text`
}

// Which of the characters that some layout cannot carry the texts hold.
struct Held {
  bool braces = false, backslash = false, lessThan = false;
};
Held CharactersHeld(const EntryList& entries) {
  Held held;
  for (const TalkEntry& e : entries) {
    for (const char16_t c : e.text) {
      if (c == u'{' || c == u'}') held.braces = true;
      if (c == u'\\') held.backslash = true;
      if (c == u'<') held.lessThan = true;
    }
  }
  return held;
}

// The reference records rendered whole, by layout and -i (index 2 *
// layout + ignoreEmpty); the plain layout's from the escaped texts.
using Wholes = std::array<std::u16string, 6>;

void CheckRenderings(const EntryList& raw, const Wholes& wholes) {
  const auto whole = [&](TextLayout layout, bool ignoreEmpty) -> const std::u16string& {
    return wholes[2 * static_cast<std::size_t>(layout) + (ignoreEmpty ? 1 : 0)];
  };
  const Held held = CharactersHeld(raw);
  // The plain layout carries the escaped texts; its parser undoes the escapes.
  if (!held.braces && !held.backslash) {
    Require(SameEntries(Reparse(whole(TextLayout::kPlain, false), TextLayout::kPlain), raw),
            "plain text gives back the entries");
  }
  if (!held.braces) {
    Require(SameEntries(Reparse(whole(TextLayout::kNesting, false), TextLayout::kNesting), raw),
            "nesting text gives back the entries");
    EntryList nonEmpty;
    for (const TalkEntry& e : raw) {
      if (!e.text.empty()) nonEmpty.push_back(e);
    }
    Require(SameEntries(Reparse(whole(TextLayout::kNesting, true), TextLayout::kNesting), nonEmpty),
            "nesting text with -i gives back the entries with a text");
  }
  if (!held.lessThan) {
    Require(SameEntries(Reparse(whole(TextLayout::kXml, false), TextLayout::kXml), raw),
            "XML text gives back the entries");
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

  // The six renderings the converter can make (three layouts, with and
  // without -i) on its own path, the table decoder, first the plain one,
  // whose size says how much of the check below the table gets.
  // Each writes into the memory of its output for the last input, given
  // back when this one is done (seventh: the reference decoder's); a room
  // no rendering took stays as it is.  So an input gives back every block
  // it took, or libFuzzer would run it again to look for a leak.
  static std::vector<std::uint8_t> room[7];
  Streamed fast[6];
  struct GiveBack {
    Streamed (&fast)[6];
    ~GiveBack() {
      for (std::size_t k = 0; k < 6; ++k) {
        if (fast[k].bytes.capacity() != 0) room[k] = std::move(fast[k].bytes);
      }
    }
  } giveBack{fast};
  // The converter's options, but for the walk limit's terms.  A usable tree
  // may still be refused for the limit: a crafted table whose distinct
  // strings overlap walks its stream many times over.  A table an encoder
  // wrote walks its stream once at most from its distinct offsets, so the
  // smallest terms that keep every such table are once the stream plus a
  // little, as in the differential target: 1 and 2^12.  With the program's
  // own (8 and 2^20) a table of 4 KB gave 5 MB of text, tens of
  // milliseconds an input, and a campaign soon filled the corpus with them;
  // whether the limit refuses exactly when the distinct offsets' walks pass
  // it, whatever its terms, and what such a table gives without it, are the
  // differential target's to judge, against the reference walks.  Here a
  // refused table must have walked past the budget, and ends its check.
  const auto judge = [&](Streamed s) {
    Require(static_cast<bool>(s.result) == treeUsable, "the decoder refuses exactly the trees the check refuses");
    Require(s.report.records == pairs.size() && s.report.nullRecords == nullCount, "the decoder counts the records");
    return s;
  };
  const auto render = [&](std::size_t k, const DecodeOptions& options, std::vector<std::uint8_t>& memory) {
    const auto layout = static_cast<TextLayout>(k / 2);
    return judge(RenderStreamed(lists, layout, k % 2 != 0, options, {}, std::move(memory)));
  };
  DecodeOptions limits;
  limits.walkBitsPerStreamBit = 1;
  limits.walkAllowance = std::uint64_t{1} << 12;
  Streamed first = RenderStreamed(lists, TextLayout::kPlain, false, limits, {}, std::move(room[0]));
  if (treeUsable && first.result.status == TlkStatus::kWalkLimit) {
    Require(first.report.bitsWalked > WalkBudgetOf(lists, limits), "the walk limit refuses only past its budget");
    room[0] = std::move(first.bytes);
    return 0;
  }
  fast[0] = judge(std::move(first));
  if (fast[0].bytes.size() > kFullCheckBytes) {
    // One rendering more, in the layout and -i the file's length picks.
    if (size % 6 != 0) fast[size % 6] = render(size % 6, limits, room[size % 6]);
    return 0;
  }
  for (std::size_t k = 1; k < 6; ++k) fast[k] = render(k, limits, room[k]);
  if (!treeUsable) return 0;

  const std::vector<std::uint8_t> bits = ExpandBitStream(lists);
  std::vector<bool> firstAtOffset;
  const EntryList raw = DecompressedOnce(tree, bits, pairs, false, &firstAtOffset);
  const EntryList escaped = DecompressedOnce(tree, bits, pairs, true);
  Require(raw.size() == pairs.size() && escaped.size() == pairs.size(), "one entry per kept record");
  for (std::size_t i = 0; i < raw.size(); ++i) {
    Require(IsSignedIdText(raw[i].id, pairs[i].id), "the ID text is the record's ID as a signed number");
    // Records sharing an offset share their texts: each is looked at once.
    if (!firstAtOffset[i]) continue;
    Require(std::u16string_view(raw[i].text).find(u'\0') == std::u16string_view::npos,
            "a decoded text never holds U+0000");
    Require(IsEscapedForm(escaped[i].text, raw[i].text), "the plain layout's text is the escaped text");
  }

  // Each rendering must be the reference records rendered whole; so must
  // one of them made with the reference decoder in the table decoder's
  // place, picked by the file's length (the differential target compares
  // the two decoders in every layout on every table it takes).
  const std::size_t withReference = size % 6;
  Wholes wholes;
  for (std::size_t k = 0; k < 6; ++k) {
    const auto layout = static_cast<TextLayout>(k / 2);
    std::uint32_t ignored = 0;
    wholes[k] = FormatText(layout == TextLayout::kPlain ? escaped : raw, layout, k % 2 != 0, ignored);
    Require(SameAsUtf16Le(fast[k].bytes, wholes[k]), "the streamed text is the reference records rendered whole");
    Require(fast[k].report.ignored == ignored, "the streamed text leaves out the same records");
    if (k != withReference) continue;
    DecodeOptions options = limits;
    options.stringDecoder = MakeReferenceStringDecoder;
    Streamed reference = render(k, options, room[6]);
    Require(reference.bytes == fast[k].bytes, "the reference decoder in its place writes the same text");
    Require(reference.report.ignored == ignored, "the reference decoder in its place leaves out the same records");
    room[6] = std::move(reference.bytes);
  }
  CheckRenderings(raw, wholes);
  return 0;
}

// Fuzz target: the table-driven decoder against the reference decoder.
//
// The input describes a talk table (see ReadDifferentialTable in
// fuzz_support.h): a code tree of any shape the bytes give (leaves anywhere,
// shared subtrees, long chains, loops, children out of range, odd leaf
// values), a string list with null records and offsets at and past the end,
// and a bit stream.  Or, with the first byte's top bit set, the rest is a
// talk table file as it stands.  The table is decoded through the decoder's
// entry point twice, once with the lookup tables and once with the reference
// decoder (each distinct offset walked once, see ReferenceWalkedOnce), in
// the layout and with the options the first byte picks.  Any
// difference aborts: the status, its description, the counts, the bits walked
// and every byte written.  (Past kBothDecodersBytes of text only the table
// decoder runs; the checks below judge it alone.)
//
// Beyond agreeing with each other:
//   - the tree check refuses a tree exactly when a child names no node or a
//     path from the root comes back to itself, as worked out here another way
//     (leaves are peeled off until nothing is left, or a loop remains);
//   - an accepted table gives the text that rendering the reference
//     decoder's records as a whole gives, and walks as many bits as the
//     reference walks from its distinct offsets add up to; in UTF-8 (-u) and
//     as standard XML (-e) too, through both decoders;
//   - the walk limit refuses exactly when those bits pass it.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "fuzz_support.h"
#include "text/text.h"
#include "tlk/tlk.h"

namespace strandel::fuzz {
namespace {

// Whether a path from the root comes back to a node on it, worked out
// without a depth-first walk: repeatedly take away the reachable nodes whose
// children are all leaves or taken away; a loop is what stays.  Each
// reachable node waits for its children that are nodes (a child named on
// both sides counts twice) and goes when the last of them has gone: the
// nodes ready to go wait in a list, so every node and every child is looked
// at a few times, not once for every node taken away before it (a chain of
// a thousand nodes, listed root first, took half a million looks).
bool RootReachesALoop(const Tree& tree) {
  const std::size_t n = tree.size();
  std::vector<bool> reached(n, false);
  std::vector<std::uint32_t> todo = {static_cast<std::uint32_t>(n - 1)};
  reached[n - 1] = true;
  while (!todo.empty()) {
    const std::uint32_t node = todo.back();
    todo.pop_back();
    for (const std::int32_t child : {tree[node].zero, tree[node].one}) {
      if (child >= 0 && !reached[static_cast<std::size_t>(child)]) {
        reached[static_cast<std::size_t>(child)] = true;
        todo.push_back(static_cast<std::uint32_t>(child));
      }
    }
  }
  // The parents of every reachable node, one for each side that names it:
  // those of node c at parents[first[c]] up to parents[first[c + 1]].
  std::vector<std::uint32_t> waiting(n, 0), first(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!reached[i]) continue;
    for (const std::int32_t child : {tree[i].zero, tree[i].one}) {
      if (child < 0) continue;
      ++waiting[i];
      ++first[static_cast<std::size_t>(child) + 1];
    }
  }
  for (std::size_t i = 0; i < n; ++i) first[i + 1] += first[i];
  std::vector<std::uint32_t> parents(first[n]), filled(first.begin(), first.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (!reached[i]) continue;
    for (const std::int32_t child : {tree[i].zero, tree[i].one}) {
      if (child >= 0) parents[filled[static_cast<std::size_t>(child)]++] = static_cast<std::uint32_t>(i);
    }
  }
  std::size_t left = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!reached[i]) continue;
    ++left;
    if (waiting[i] == 0) todo.push_back(static_cast<std::uint32_t>(i));
  }
  while (!todo.empty()) {
    const std::uint32_t node = todo.back();
    todo.pop_back();
    --left;
    for (std::uint32_t k = first[node]; k < first[node + 1]; ++k) {
      if (--waiting[parents[k]] == 0) todo.push_back(parents[k]);
    }
  }
  return left != 0;
}

TlkStatus ExpectedTreeStatus(const Tree& tree, bool hasPairs) {
  if (tree.empty()) return hasPairs ? TlkStatus::kNoTree : TlkStatus::kOk;
  for (const TreeNode& node : tree) {
    if (node.zero >= static_cast<std::int64_t>(tree.size()) || node.one >= static_cast<std::int64_t>(tree.size())) {
      return TlkStatus::kNodeOutOfRange;
    }
  }
  return RootReachesALoop(tree) ? TlkStatus::kTreeCycle : TlkStatus::kOk;
}

// The most bytes of text (UTF-16LE, a refused table's up to its refusal)
// that both decoders write; past it only the table decoder does, and its
// text, outcome, counts and bits walked are judged by the reckoning of the
// reference walks alone.  A text grows past it when many records share a
// string that runs to the end of the stream: it repeats one string, and
// each further copy of it shows nothing the first ones do not.  The bound
// lets a text pass the chunks the output is written in (64 KiB), where a
// string is handed over in pieces.
constexpr std::size_t kBothDecodersBytes = std::size_t{1} << 17;

// `text` with LF and CR as the plain layout writes them (EscapeLineBreaks),
// in memory `entries` keeps; `text` itself where it holds neither.  The runs
// between line breaks are found and copied by the standard library, so a
// text of megabytes costs no instrumented comparison per unit.
std::u16string_view EscapedCopy(EntryList& entries, std::u16string_view text) {
  std::size_t breaks = 0;
  for (std::size_t at = text.find_first_of(u"\n\r"); at != std::u16string_view::npos;
       at = text.find_first_of(u"\n\r", at + 1)) {
    ++breaks;
  }
  if (breaks == 0) return text;
  char16_t* const out = entries.Allocate(text.size() + breaks);
  char16_t* to = out;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find_first_of(u"\n\r", from);
    const std::u16string_view run = text.substr(from, at == std::u16string_view::npos ? text.size() - from : at - from);
    to = std::copy(run.begin(), run.end(), to);
    if (at == std::u16string_view::npos) break;
    *to++ = u'\\';
    *to++ = text[at] == u'\n' ? u'n' : u'r';
    from = at + 1;
  }
  return {out, text.size() + breaks};
}

void Differ(const std::uint8_t* file, std::size_t size, std::uint8_t mode) {
  TalkTableLists lists;
  if (!OpenTalkTable(file, size, lists)) return;

  const auto layout = static_cast<TextLayout>((mode & 3) == 3 ? 0 : mode & 3);
  const bool ignoreEmpty = (mode & 4) != 0;
  // The walk limit of the program lets any table walk a multiple of its
  // stream plus an allowance in bits from distinct offsets.  A table an
  // encoder wrote walks its stream once at most (its strings do not
  // overlap), so the smallest terms that keep that rule are once the stream
  // plus a little: here 1 and 2^12, so that each input takes well under a
  // millisecond and a crafted table is refused after one walk of its stream,
  // not four (the limit's rule is the same whatever its terms; the tests
  // cover the program's own).  Without a limit, only tables that cannot walk
  // more than 2^16 bits.
  DecodeOptions options;
  options.walkBitsPerStreamBit = 1;
  options.walkAllowance = std::uint64_t{1} << 12;
  std::uint64_t unlimitedUpTo = std::uint64_t{1} << 16;
  if ((mode & 8) != 0) {  // a limit small tables reach
    options.walkBitsPerStreamBit = (mode >> 4) & 3;
    options.walkAllowance = 64;
    unlimitedUpTo = 64;
  }
  const std::uint64_t farthest = std::uint64_t{lists.pairCount} * 32 * lists.wordCount;
  options.walkLimit = (mode & 0x40) == 0 || farthest > unlimitedUpTo;

  // Memory kept from one input to the next: the outputs of the last input,
  // given back as room for this one's (both decoders, then both in the
  // other text form), and the whole texts they are judged by.  An output of
  // megabytes (records sharing a long string) then costs neither the
  // growing copies of a vector nor, under the sanitizers, a fresh mapping
  // whose every page faults on first touch and which is unmapped again.
  static std::vector<std::uint8_t> room[4];
  static std::u16string whole;
  static std::vector<std::uint8_t> wholeBytes;
  Streamed fast, reference, encoded, encodedReference;
  // What an input takes it gives back before it ends (the memory kept
  // apart), or libFuzzer runs it again to look for a leak: a room not taken
  // (an output not made) stays as it is, and the walks go.
  struct GiveBack {
    Streamed* outputs[4];
    ~GiveBack() {
      for (std::size_t k = 0; k < 4; ++k) {
        if (outputs[k]->bytes.capacity() != 0) room[k] = std::move(outputs[k]->bytes);
      }
      ReferenceWalkedOnce::Forget();
    }
  } giveBack{{&fast, &reference, &encoded, &encodedReference}};
  ReferenceWalkedOnce::Begin(lists);
  fast = RenderStreamed(lists, layout, ignoreEmpty, options, {}, std::move(room[0]));
  // The reference decoder writes every record unit by unit, the dearest
  // part of an input by far; past kBothDecodersBytes of text the table
  // decoder alone is judged, by the reckoning below.
  const bool bothDecoders = fast.written <= kBothDecodersBytes;
  options.stringDecoder = ReferenceWalkedOnce::Make;
  if (bothDecoders) {
    reference = RenderStreamed(lists, layout, ignoreEmpty, options, {}, std::move(room[1]));
    Require(fast.result.status == reference.result.status, "both decoders come to the same outcome");
    Require(fast.result.description == reference.result.description, "both decoders give the same reason");
    Require(fast.report.records == reference.report.records &&
                fast.report.nullRecords == reference.report.nullRecords,
            "both decoders count the same records");
    Require(fast.report.ignored == reference.report.ignored, "both decoders leave out the same records");
    Require(fast.report.bitsWalked == reference.report.bitsWalked, "both decoders walk the same bits");
    Require(fast.bytes == reference.bytes, "both decoders write the same bytes");
  }

  // The tree check, judged another way.
  const Tree tree = LoadTree(lists);
  std::uint32_t nullCount = 0;
  const std::vector<IdOffsetPair> pairs = ReadIdOffsetPairs(lists, nullCount);
  Require(fast.report.records == pairs.size() && fast.report.nullRecords == nullCount, "the counts are the records");
  const TlkStatus treeStatus = ExpectedTreeStatus(tree, !pairs.empty());
  if (treeStatus != TlkStatus::kOk) {
    Require(fast.result.status == treeStatus, "the tree check refuses exactly the trees that cannot be walked");
    return;
  }
  Require(fast.result.status == TlkStatus::kOk || fast.result.status == TlkStatus::kWalkLimit,
          "a tree that can be walked is accepted");

  // The walk, record by record, as the reference walks it.  Each distinct
  // offset counts once: records naming the same offset share one string,
  // which is what the reference's DecompressStrings would give them by
  // walking the same string again.  The reference decoder above walked from
  // the same offsets with the same function: its walks are taken as they
  // are (ReferenceWalkedOnce), and made here where it did not run.
  const std::uint64_t streamBits = ReferenceWalkedOnce::Bits().size();
  std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
  if (options.walkLimit) budget = options.walkBitsPerStreamBit * streamBits + options.walkAllowance;
  std::uint64_t walked = 0;
  bool passed = false;
  for (const IdOffsetPair& pair : pairs) {
    ReferenceWalkedOnce::Walked& walk = ReferenceWalkedOnce::Walk(tree, pair.offset);
    if (walk.counted) continue;
    walk.counted = true;
    walked += walk.bits;
    if (walked > budget) {
      passed = true;
      break;
    }
  }
  Require(fast.report.bitsWalked == walked, "the bits walked are those of the reference walks");
  Require((fast.result.status == TlkStatus::kWalkLimit) == passed, "the walk limit refuses exactly when passed");
  if (passed) return;

  // The reference records: each text is the walk from its offset, in the
  // plain layout with its line breaks escaped (as DecodeString escapes them
  // while it walks), made once for all the records that share it; every
  // record's own ID text.
  EntryList entries;
  const bool escape = layout == TextLayout::kPlain;
  std::u16string id;
  for (const IdOffsetPair& pair : pairs) {
    ReferenceWalkedOnce::Walked& walk = ReferenceWalkedOnce::Walk(tree, pair.offset);
    if (!walk.judged) {
      walk.judgedText = escape ? EscapedCopy(entries, walk.text) : std::u16string_view(walk.text);
      walk.judged = true;
    }
    FormatId(pair.id, id);
    entries.AddBorrowed(entries.StoreCopy(id), walk.judgedText);
  }
  std::uint32_t ignored = 0;
  FormatText(entries, layout, ignoreEmpty, ignored, whole);
  Require(SameAsUtf16Le(fast.bytes, whole), "the text is the reference records rendered whole");
  Require(fast.report.ignored == ignored, "the records left out are those with an empty text");

  // One other text form: the units the renderer writes itself (surrogates,
  // pairs, escapes) wherever the tree puts them.  Which one goes by the
  // file's length, so that the corpus covers them all at the cost of one
  // each; and not for texts past kBothDecodersBytes (records sharing a long
  // string), where a form's bytes say nothing the first ones do not and
  // cost most of an input's time.
  std::vector<TextForm> forms = {{true, false}};
  if (layout == TextLayout::kXml) forms.insert(forms.end(), {{false, true}, {true, true}});
  if (!bothDecoders) return;
  for (const TextForm form : {forms[size % forms.size()]}) {
    encoded = RenderStreamed(lists, layout, ignoreEmpty, DecodeOptionsFor(CodePath::kFast, options), form,
                             std::move(room[2]));
    encodedReference = RenderStreamed(lists, layout, ignoreEmpty, options, form, std::move(room[3]));
    Require(encoded.bytes == encodedReference.bytes, "both decoders write the same bytes in every text form");
    FormatTextBytes(entries, layout, form, ignoreEmpty, ignored, wholeBytes);
    Require(encoded.bytes == wholeBytes, "the text in every form is the reference records rendered whole");
  }
}

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel::fuzz;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  if ((mode & kRawFile) != 0) {
    Differ(data + 1, size - 1, mode);
  } else {
    const std::vector<std::uint8_t> file = ReadDifferentialTable(data + 1, size - 1);
    Differ(file.data(), file.size(), mode);
  }
  return 0;
}

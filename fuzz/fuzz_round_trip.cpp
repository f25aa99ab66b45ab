// Fuzz target: compiling entries into a talk table and reading it back.
//
// The input is a list of planned entries (see ReadEntryPlan in
// fuzz_support.h): each an ID written in one of several ways, with the 32-bit
// ID it stands for, and a text without U+0000.  The entries are compiled with
// the encoder and the resulting file is read with the reference decoder's
// stages and with the decoder's entry point.  The file must open and its
// tree must pass the check; the records with ID 4294967295 must be the null
// records the reader skips; every other entry must come back, in order, with
// its ID as a signed decimal number and its text code unit for code unit (and
// with line breaks escaped when asked); the decoder must write what rendering
// those entries gives, in the plain layout or the XML layout as the input's
// length picks (the layouts differ in the units they escape, and each
// rendering builds the decoder's lookup table anew, a third of an input's
// cost; the reader target renders every table in every layout).  The packed
// encoder and the reference encoder must write the same bytes.
#include <cstddef>
#include <cstdint>

#include "encode/encode.h"
#include "fuzz_support.h"
#include "tlk/tlk.h"
#include "reference/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  using namespace strandel::fuzz;

  const std::vector<PlannedEntry> plan = ReadEntryPlan(data, size);
  EntryList entries;
  for (const PlannedEntry& p : plan) entries.emplace_back(p.idText, p.text);
  if (entries.empty()) return 0;  // the converter refuses an empty list before encoding
  MemorySink packed, reference;
  Require(RunEncoder(*MakePackedEncoder(entries), packed) == TableLimit::kFits, "the packed encoder writes");
  Require(RunEncoder(*MakeReferenceEncoder(entries), reference) == TableLimit::kFits, "the reference encoder writes");
  Require(packed.bytes == reference.bytes, "the packed encoder writes the reference bytes");
  const std::vector<std::uint8_t>& file = packed.bytes;

  TalkTableLists lists;
  Require(static_cast<bool>(OpenTalkTable(file.data(), file.size(), lists)), "the written file opens");
  Require(lists.pairCount == plan.size(), "one record per entry");
  const Tree tree = LoadTree(lists);
  const std::vector<std::uint8_t> bits = ExpandBitStream(lists);
  std::uint32_t nullCount = 0;
  const std::vector<IdOffsetPair> pairs = ReadIdOffsetPairs(lists, nullCount);
  Require(static_cast<bool>(CheckTree(tree, !pairs.empty())), "the written tree passes the check");

  std::vector<bool> firstAtOffset;
  const EntryList raw = DecompressedOnce(tree, bits, pairs, false, &firstAtOffset);
  const EntryList escaped = DecompressedOnce(tree, bits, pairs, true);
  for (const TextLayout layout : {size % 2 == 0 ? TextLayout::kPlain : TextLayout::kXml}) {
    static std::vector<std::uint8_t> room;  // the last input's output, memory for this one's
    Streamed s = RenderStreamed(lists, layout, false, {}, {}, std::move(room));
    Require(static_cast<bool>(s.result), "the decoder takes the written file");
    std::uint32_t ignored = 0;
    const std::u16string whole = FormatText(layout == TextLayout::kPlain ? escaped : raw, layout, false, ignored);
    Require(SameAsUtf16Le(s.bytes, whole), "the decoder writes the entries read back");
    room = std::move(s.bytes);
  }

  std::size_t kept = 0, nulls = 0;
  for (const PlannedEntry& p : plan) {
    if (p.expectedId == kNullId) {
      ++nulls;
      continue;
    }
    Require(kept < raw.size(), "every entry with a non-null ID is read back");
    Require(IsSignedIdText(raw[kept].id, p.expectedId), "the ID comes back");
    Require(SameUnits(raw[kept].text, p.text), "the text comes back");
    // Records sharing an offset share their texts (raw and escaped alike),
    // so the escapes of each are looked at once.
    if (firstAtOffset[kept]) Require(IsEscapedForm(escaped[kept].text, p.text), "the escaped text comes back");
    ++kept;
  }
  Require(kept == raw.size(), "no entry is read back that was not written");
  Require(nullCount == nulls, "entries with ID 4294967295 are the null records");
  return 0;
}

// The decoder's one entry point: records counted, tree checked, every record
// decoded into the sink, the walk limit kept.
//
// Each record is written as its layout frames it as soon as it is decoded, so
// memory does not grow with the output.  A record whose text turns out empty
// under the sink's "leave out empty texts" rule is taken back: its frame was
// written into room made before it, and an empty text writes nothing, so the
// frame is still in the sink's buffer and the cursor simply moves back.
#include <limits>
#include <string>

#include "tlk/table_decoder.h"

namespace strandel {

namespace {


constexpr std::uint32_t kNullValue = 0xFFFFFFFFu;

using detail::OutputCursor;

// The reference decoder behind the same interface as the table decoder.
class ReferenceDecoder {
 public:
  ReferenceDecoder(const Tree& tree, const TalkTableLists& lists, const DecodeSink& sink)
      : tree_(tree), bits_(ExpandBitStream(lists)), sink_(sink) {}
  std::uint64_t bits() const { return bits_.size(); }
  std::uint64_t Decode(std::uint64_t pos, OutputCursor& out) const {
    std::uint64_t walked = 0;
    const std::u16string text = DecodeString(tree_, bits_, static_cast<std::uint32_t>(pos), false, &walked);
    for (const char16_t unit : text) {
      out.Ensure(DecodeSink::kMaxUnitBytes);
      out.at += sink_.UnitBytes(unit, out.at);
    }
    return pos + walked;
  }

 private:
  const Tree& tree_;
  const std::vector<std::uint8_t> bits_;
  const DecodeSink& sink_;
};

std::uint64_t WalkBudget(const DecodeOptions& options, std::uint64_t streamBits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (!options.walkLimit) return kMax;
  if (options.walkBitsPerStreamBit != 0 && streamBits > (kMax - options.walkAllowance) / options.walkBitsPerStreamBit) {
    return kMax;
  }
  return options.walkBitsPerStreamBit * streamBits + options.walkAllowance;
}

TlkResult WalkLimitPassed(const DecodeOptions& options, std::uint64_t streamBits, std::uint64_t walked,
                          std::uint64_t record) {
  return {TlkStatus::kWalkLimit, 0,
          "decoding had walked " + std::to_string(walked) + " bits by record " + std::to_string(record) +
              " of the string list (counting from 0), more than " + std::to_string(options.walkBitsPerStreamBit) + " times the stream's " +
              std::to_string(streamBits) + " bits plus " + std::to_string(options.walkAllowance) +
              "; a table written by an encoder stays far below that (--no-walk-limit decodes it anyway)"};
}

template <typename Decoder>
TlkResult DecodeRecords(const TalkTableLists& lists, const Decoder& decoder, DecodeSink& sink,
                        const DecodeOptions& options, DecodeReport& report) {
  const std::uint64_t streamBits = decoder.bits();
  const std::uint64_t budget = WalkBudget(options, streamBits);
  const bool skipsEmpty = sink.skipsEmpty();
  OutputCursor out(sink.out(), &sink);
  for (std::uint32_t i = 0; i < lists.pairCount; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    const std::uint32_t id = ReadU32(record);
    const std::uint32_t offset = ReadU32(record + 4);
    if (id == kNullValue || offset == kNullValue) continue;

    out.Ensure(DecodeSink::kMaxFrameBytes);
    std::uint8_t* const frame = out.at;
    out.at = sink.WriteBefore(id, out.at);
    const std::uint64_t textStart = out.Position();
    out.BeginText();
    std::uint64_t walked = 0;
    if (offset < streamBits) walked = decoder.Decode(offset, out) - offset;
    if (skipsEmpty && out.Position() == textStart) {
      out.EndText();
      out.at = frame;
      ++report.ignored;
    } else {
      sink.TextEnd(i, id, out.TextStart(), out.at);
      out.EndText();
      out.Ensure(DecodeSink::kMaxFrameBytes);
      out.at = sink.WriteAfter(out.at);
    }
    report.bitsWalked += walked;
    if (report.bitsWalked > budget) {
      out.Finish();
      return WalkLimitPassed(options, streamBits, report.bitsWalked, i);
    }
  }
  out.Finish();
  return {};
}

}  // namespace

TlkResult DecodeTalkTable(const TalkTableLists& lists, DecodeSink& sink, const DecodeOptions& options,
                          DecodeReport& report, DecodeStages* stages) {
  report = DecodeReport{};
  for (std::uint32_t i = 0; i < lists.pairCount; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * std::size_t{i};
    if (ReadU32(record) == kNullValue || ReadU32(record + 4) == kNullValue) {
      ++report.nullRecords;
    } else {
      ++report.records;
    }
  }
  if (stages != nullptr) stages->Counted(report);

  const Tree tree = LoadTree(lists);
  std::vector<std::uint32_t> below;
  TlkResult checked = detail::CheckTreeShape(tree, report.records != 0, below);
  if (!checked) return checked;
  sink.TreeReady(tree);
  if (stages != nullptr) stages->TreeAccepted();

  if (options.reference || ReferencePathForced()) {
    return DecodeRecords(lists, ReferenceDecoder(tree, lists, sink), sink, options, report);
  }
  return DecodeRecords(lists, detail::TableDecoder(tree, below, sink, lists.words, lists.wordCount), sink, options,
                       report);
}

}  // namespace strandel

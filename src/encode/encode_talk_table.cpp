// Choosing the encoder and running all its stages.
//
// A test build run with STRANDEL_REFERENCE=1 compiles through the reference
// encoder everywhere the encoder of the build is asked for (the program, the
// tests, the fuzzers), so the whole suite can be run once more against it.
#include "encode/encode.h"

namespace strandel {

std::unique_ptr<TalkTableEncoder> MakeTalkTableEncoder(const EntryList& entries) {
  if (ReferencePathForced()) return MakeReferenceEncoder(entries);
  return MakePackedEncoder(entries);
}

TableLimit RunEncoder(TalkTableEncoder& encoder, ByteSink& out) {
  encoder.CollectCharacters();
  encoder.BuildTree();
  TableLimit limit = encoder.AssignCodes();
  if (limit != TableLimit::kFits) return limit;
  limit = encoder.CompressStrings();
  if (limit != TableLimit::kFits) return limit;
  encoder.CreateBinary();
  encoder.SerializeTree();
  encoder.Write(out);
  return TableLimit::kFits;
}

std::vector<std::uint8_t> EncodeTalkTable(const EntryList& entries) {
  MemorySink sink;
  const std::unique_ptr<TalkTableEncoder> encoder = MakeTalkTableEncoder(entries);
  if (RunEncoder(*encoder, sink) != TableLimit::kFits) return {};
  return std::move(sink.bytes);
}

}  // namespace strandel

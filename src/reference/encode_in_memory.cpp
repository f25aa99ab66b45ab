// Choosing the path and running every stage of an encoder in memory.
#include "reference/reference.h"

namespace strandel {

const char* NameOf(CodePath path) { return path == CodePath::kReference ? "reference" : "fast"; }

DecodeOptions DecodeOptionsFor(CodePath path, DecodeOptions options) {
  // Assigned on both paths, so a decoder the caller had already set in `options` is replaced, by
  // null on the fast path.
  options.stringDecoder = path == CodePath::kReference ? MakeReferenceStringDecoder : nullptr;
  return options;
}

std::unique_ptr<TalkTableEncoder> MakeEncoder(const EntryList& entries, CodePath path) {
  if (path == CodePath::kReference) return MakeReferenceEncoder(entries);
  return MakePackedEncoder(entries);
}

// Only the last stage is given `out`, so a table that breaks a limit in either checked stage
// returns before a single byte reaches the sink.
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

std::vector<std::uint8_t> EncodeTalkTable(const EntryList& entries, CodePath path) {
  MemorySink sink;
  const std::unique_ptr<TalkTableEncoder> encoder = MakeEncoder(entries, path);
  if (RunEncoder(*encoder, sink) != TableLimit::kFits) return {};
  // A plain return of `sink.bytes` would copy it, as it is a member and not a local variable; the
  // move hands its buffer to the caller.
  return std::move(sink.bytes);
}

}  // namespace strandel

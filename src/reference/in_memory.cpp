// Talk tables in memory for the checks: the path of a decode or an encode
// chosen, every stage of an encoder run into memory, and tables laid out by
// hand.
#include "reference/reference.h"

namespace strandel {

const char* NameOf(CodePath path) { return path == CodePath::kReference ? "reference" : "fast"; }

DecodeOptions DecodeOptionsFor(CodePath path, DecodeOptions options) {
  options.stringDecoder = path == CodePath::kReference ? MakeReferenceStringDecoder : nullptr;
  return options;
}

std::unique_ptr<TalkTableEncoder> MakeEncoder(const EntryList& entries, CodePath path) {
  if (path == CodePath::kReference) return MakeReferenceEncoder(entries);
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

std::vector<std::uint8_t> EncodeTalkTable(const EntryList& entries, CodePath path) {
  MemorySink sink;
  const std::unique_ptr<TalkTableEncoder> encoder = MakeEncoder(entries, path);
  if (RunEncoder(*encoder, sink) != TableLimit::kFits) return {};
  return std::move(sink.bytes);
}

// ---------------------------------------------------------------------------
// A whole talk table in memory, laid out as the encoder writes one: the
// tests, the fuzz targets and the benchmark build their tables with it.  It
// is here, in a library the program does not link, so that the program,
// which streams its tables (WriteTalkTable), does not carry it.

std::vector<std::uint8_t> LayOutTalkTable(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records,
                                          const std::vector<std::int32_t>& treeValues,
                                          const std::vector<std::uint32_t>& words) {
  const auto e = static_cast<std::uint32_t>(records.size());
  const auto v = static_cast<std::uint32_t>(treeValues.size());
  std::vector<std::uint8_t> file;
  file.reserve(kEmptyTableSize + 8 * std::size_t{e} + 4 * std::size_t{v} + 4 * words.size());
  const FixedPrefix& prefix = GetFixedPrefix();
  for (const auto* piece : {&prefix.header, &prefix.htlk, &prefix.hstr, &prefix.htlkFields, &prefix.hstrFields}) {
    file.insert(file.end(), piece->begin(), piece->end());
  }
  const ListOffsets lists = WrittenListOffsets(e, v);
  AppendU32(file, lists.strings);
  AppendU32(file, lists.tree);
  AppendU32(file, lists.stream);
  AppendU32(file, e);
  for (const auto& [id, offset] : records) {
    AppendU32(file, id);
    AppendU32(file, offset);
  }
  AppendU32(file, v);
  for (const std::int32_t value : treeValues) AppendU32(file, static_cast<std::uint32_t>(value));
  AppendU32(file, static_cast<std::uint32_t>(words.size()));
  for (const std::uint32_t word : words) AppendU32(file, word);
  return file;
}

}  // namespace strandel

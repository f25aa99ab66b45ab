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
  // The size is known up front: the file is made at once and filled in
  // place, four bytes at a time (a fuzz target lays out a table for every
  // input, and a call per byte was a fair part of that).
  std::vector<std::uint8_t> file(kEmptyTableSize + 8 * std::size_t{e} + 4 * std::size_t{v} + 4 * words.size());
  std::uint8_t* at = file.data();
  const auto put = [&at](std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
    at += 4;
  };
  const FixedPrefix& prefix = GetFixedPrefix();
  for (const auto* piece : {&prefix.header, &prefix.htlk, &prefix.hstr, &prefix.htlkFields, &prefix.hstrFields}) {
    at = std::copy(piece->begin(), piece->end(), at);
  }
  const ListOffsets lists = WrittenListOffsets(e, v);
  put(lists.strings);
  put(lists.tree);
  put(lists.stream);
  put(e);
  for (const auto& [id, offset] : records) {
    put(id);
    put(offset);
  }
  put(v);
  for (const std::int32_t value : treeValues) put(static_cast<std::uint32_t>(value));
  put(static_cast<std::uint32_t>(words.size()));
  for (const std::uint32_t word : words) put(word);
  return file;
}

}  // namespace strandel

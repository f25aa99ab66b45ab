// A whole talk table in memory, laid out as the encoder writes one: the
// tests, the fuzz targets and the benchmark build their tables with it.  In a
// file of its own so that the program, which streams its tables
// (WriteTalkTable), does not carry it.
#include "tlk/tlk.h"

namespace strandel {

std::vector<std::uint8_t> LayOutTalkTable(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records,
                                          const std::vector<std::int32_t>& treeValues,
                                          const std::vector<std::uint32_t>& words) {
  const auto e = static_cast<std::uint32_t>(records.size());
  const auto v = static_cast<std::uint32_t>(treeValues.size());
  std::vector<std::uint8_t> file;
  file.reserve(kFixedFileSize + 8 * std::size_t{e} + 4 * std::size_t{v} + 4 * words.size());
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

// Text to talk table (-c): parse, count, build the tree, compress, write.
//
// Stages and their lines:
//   reading input file.      -3 if it cannot be read
//   parsing input file.      -7 if the XML layout is broken
//   count: N                 -7 if no entry was found, or under --strict
//                            if there were warnings (standard error)
//   adding IDs. (+ count)    under -a
//   collecting characters. (+ used characters)
//   creating tree. / creating bits. / compressing text. / creating binary. /
//   serializing tree.
//   writing output file.     -4 if any of the twelve pieces fails
// The pieces go to a temporary file that replaces the output only once all of
// them were written, so a failed run leaves an existing output untouched.
// Every structure is owned by a local, so each return releases everything.
#include "app/app.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

int ParseInput(const char* input, const OptionFlags& flags, EntryList& entries, Warnings& warnings) {
  PrintLine("---- Converting TXT into TLK. --------------------------------");
  PrintLine("\treading input file.");
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(input, file)) return kReadFailed;
  PrintLine("\tparsing input file.");
  std::u16string text = DecodeUtf16Le(file.data(), file.size());
  const bool misread = WarnAboutTextInput(file.data(), file.size(), text.data(), text.size(), flags, warnings);
  std::vector<std::uint8_t>().swap(file);
  if (!ParseText(entries, ChooseLayout(flags.xml, flags.nesting), text.data(), text.size())) return kParseFailed;
  if (!misread) WarnAboutEntries(entries, warnings);
  return kSuccess;
}

// All twelve pieces go through one open handle, so a pipe gets the whole
// table in one stream and two runs cannot interleave their pieces.
bool WritePieces(const char* output, const TalkTableImage& image) {
  OutputFile out;
  if (!out.Open(output)) return false;
  for (const auto& piece : image.pieces) {
    if (!out.Write(piece.data(), piece.size())) return false;
  }
  return out.Commit();
}

}  // namespace

int ConvertTxtToTlk(const char* input, const char* output, const OptionFlags& flags) {
  EntryList entries;
  Warnings warnings;
  const int parsed = ParseInput(input, flags, entries, warnings);
  if (parsed != kSuccess) {
    warnings.Print();
    return parsed;
  }

  PrintCount("\t\tcount: ", entries.size());
  if (!EndWarnings(warnings, flags) || entries.empty()) return kParseFailed;
  if (flags.addId) {
    PrintLine("\tadding IDs.");
    PrintCount("\t\tcount: ", AddIdPrefixes(entries));
  }
  PrintLine("\tcollecting characters.");
  const CharacterTable table = CollectCharacters(entries);
  PrintCount("\t\tused characters: ", table.Size());

  PrintLine("\tcreating tree.");
  const std::unique_ptr<HuffmanNode> root = BuildHuffmanTree(table);
  PrintLine("\tcreating bits.");
  BitSequence path;
  path.reserve(2 * static_cast<std::size_t>(table.Size()));
  CodeTable codes;
  AssignCodes(root.get(), path, codes);
  PrintLine("\tcompressing text.");
  CompressStrings(entries, codes);

  PrintLine("\tcreating binary.");
  BinaryLists lists = CreateBinary(entries);
  EntryList().swap(entries);  // the bits are packed now
  PrintLine("\tserializing tree.");
  const std::vector<std::int32_t> treeValues = SerializeTree(*root);
  const TalkTableImage image = AssembleTalkTable(lists, treeValues);
  lists = BinaryLists();

  PrintLine("\twriting output file.");
  return WritePieces(output, image) ? kSuccess : kWriteFailed;
}

}  // namespace strandel

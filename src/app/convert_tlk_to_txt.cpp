// Talk table to text (-d): open, decode, render, write.
//
// Stages and their lines:
//   reading input file.             -3 if it cannot be read, -5 if it is not
//                                   a talk table this program can read
//   creating tree. / creating bits. / creating ID & offset pairs. (+ counts)
//                                   -5 if the tree cannot be walked
//   decompressing strings.          -6 if an ID cannot be formatted
//   formating text. (+ ignore count under -i)
//                                   warnings on standard error about strings
//                                   the layout cannot give back; -7 for them
//                                   under --strict
//   writing output file.            -4 if the text did not reach the file
// Every structure is owned by a local, so each return releases everything.
#include "app/app.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

// The decoding stages; the input buffer is dropped on return, before the text
// is built, so the two are never held together.
int DecodeInput(const char* input, bool escapeLineBreaks, EntryList& entries) {
  PrintLine("---- Converting TLK into TXT. --------------------------------");
  PrintLine("\treading input file.");
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(input, file)) return kReadFailed;
  TalkTableLists lists;
  if (OpenTalkTable(file.data(), file.size(), lists) != kSuccess) return kNotTalkTable;

  PrintLine("\tcreating tree.");
  const Tree tree = LoadTree(lists);
  PrintLine("\tcreating bits.");
  const std::vector<std::uint8_t> bits = ExpandBitStream(lists);
  PrintLine("\tcreating ID & offset pairs.");
  std::uint32_t nullCount = 0;
  const std::vector<IdOffsetPair> pairs = ReadIdOffsetPairs(lists, nullCount);
  PrintCount("\t\tcount: ", pairs.size());
  PrintCount("\t\tignore null ID or null offset: ", nullCount);
  if (!CheckTree(tree, !pairs.empty())) return kNotTalkTable;

  PrintLine("\tdecompressing strings.");
  return DecompressStrings(tree, bits, pairs, escapeLineBreaks, entries);
}

}  // namespace

int ConvertTlkToTxt(const char* input, const char* output, const OptionFlags& flags) {
  const TextLayout layout = ChooseLayout(flags.xml, flags.nesting);
  EntryList entries;
  const int decoded = DecodeInput(input, false, entries);
  if (decoded != kSuccess) return decoded;

  PrintLine("\tformating text.");
  Warnings warnings;
  WarnAboutRenderedTexts(entries, layout, flags.ignoreEmpty, warnings);
  if (!EndWarnings(warnings, flags)) return kParseFailed;
  std::uint32_t ignored = 0;
  std::vector<std::uint8_t> bytes = EncodeUtf16Le(FormatText(entries, layout, flags.ignoreEmpty, ignored));
  if (flags.ignoreEmpty) PrintCount("\t\tignore IDs: ", ignored);
  EntryList().swap(entries);

  PrintLine("\twriting output file.");
  OutputFile out;
  if (!out.Open(output) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) return kWriteFailed;
  return kSuccess;
}

}  // namespace strandel

// Text to talk table (-c): parse, count, build the tree, compress, write.
//
// Stages and their lines:
//   reading input file.      -3 if it cannot be read
//   parsing input file.      -7 if the XML layout is broken or the text is
//                            UTF-32 (by its byte-order mark); -2 if the text
//                            is certainly in another layout than the one
//                            chosen (without -f); warnings on standard
//                            error about the text, every piece of it the
//                            reader did not take as it stands, and its
//                            entries (-7 for them under --strict, before
//                            the count)
//   count: N                 -7 if no entry was found, with the reason
//   adding IDs. (+ count)    under -a
//   collecting characters. (+ used characters)
//   creating tree. / creating bits. / compressing text.
//                            -7 if the table would break the format's limits
//   creating binary. / serializing tree.
//   writing output file.     -4 if the output cannot be written
// The reasons of failures go to standard error.  The pieces go through one
// output handle to a temporary file that replaces the output only once all
// of them were written, so a failed run leaves an existing output untouched.
//
// The entries borrow their texts from the input buffer, which therefore
// lives until the table is written; only texts that change (-a) are copied.
// Every structure is owned by a local, so each return releases everything.
#include <string>

#include "app/app.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

int ParseInput(const char* input, const OptionFlags& flags, FileBytes& file, std::u16string& units,
               EntryList& entries, Warnings& warnings, LayoutRead& read) {
  PrintLine("---- Converting TXT into TLK. --------------------------------");
  PrintLine("\treading input file.");
  int error = 0;
  if (!ReadWholeFile(input, file, &error)) {
    ReportReadFailure(input, error);
    return kReadFailed;
  }
  PrintLine("\tparsing input file.");
  return ReadTextEntries(input, file, units, flags, entries, warnings, read);
}

// Why a table cannot be compiled; kFits gives nothing to say.
void ReportLimit(const char* input, TableLimit limit) {
  std::string why;
  switch (limit) {
    case TableLimit::kFits:
      return;
    case TableLimit::kTooManyBits:
      why = "its compressed strings need more than the " + std::to_string(kMaxStreamBits) +
            " bits that the 32-bit bit offsets of a talk table can address";
      break;
    case TableLimit::kFileTooLarge:
      why = "the talk table would be larger than " + std::to_string(kMaxFileSize) +
            " bytes, the most its 32-bit offsets and sizes can describe";
      break;
    case TableLimit::kCodeTooLong:
      why = "a character's code would be longer than " + std::to_string(PackedCodes::kMaxLength) + " bits";
      break;
  }
  PrintNote("cannot compile '" + std::string(input) + "': " + why + "; nothing was written");
}

}  // namespace

void ReportParseFailure(const char* input, std::size_t line, const std::string& reason) {
  std::string note = "cannot parse '" + std::string(input) + "': ";
  if (line != 0) note += "line " + std::to_string(line) + ": ";
  PrintNote(note + reason);
}

int ConvertTxtToTlk(const char* input, const char* output, const OptionFlags& flags, std::string& refusal) {
  FileBytes file;  // holds the code units the entries refer to
  EntryList entries;
  std::u16string units;  // or, under -u, the code units decoded from it
  Warnings warnings;
  WarnAboutIdleOptions(Direction::kTxtToTlk, flags, warnings);
  LayoutRead read;
  const int parsed = ParseInput(input, flags, file, units, entries, warnings, read);
  if (parsed == kOptionError) {
    refusal = read.refusal;
    return parsed;
  }
  if (parsed != kSuccess) {
    PrintWarnings(warnings);  // hints at the encoding or layout tell why it failed
    return parsed;
  }
  if (EndWarnings(warnings, flags)) return kParseFailed;

  PrintCount("\t\tcount: ", entries.size());
  if (entries.empty()) {
    if (!read.noEntry.empty()) PrintNote("cannot compile '" + std::string(input) + "': " + read.noEntry);
    return kParseFailed;
  }
  if (flags.addId) {
    PrintLine("\tadding IDs.");
    PrintCount("\t\tcount: ", AddIdPrefixes(entries));
  }

  const std::unique_ptr<TalkTableEncoder> encoder = MakePackedEncoder(entries);
  PrintLine("\tcollecting characters.");
  PrintCount("\t\tused characters: ", encoder->CollectCharacters());
  PrintLine("\tcreating tree.");
  encoder->BuildTree();
  PrintLine("\tcreating bits.");
  TableLimit limit = encoder->AssignCodes();
  if (limit == TableLimit::kFits) {
    PrintLine("\tcompressing text.");
    limit = encoder->CompressStrings();
  }
  if (limit != TableLimit::kFits) {
    ReportLimit(input, limit);
    return kParseFailed;
  }
  PrintLine("\tcreating binary.");
  encoder->CreateBinary();
  PrintLine("\tserializing tree.");
  encoder->SerializeTree();

  PrintLine("\twriting output file.");
  OutputFile out;
  if (!out.Open(output) || !encoder->Write(out) || !out.Commit()) {
    ReportWriteFailure(output, out.reason());
    return kWriteFailed;
  }
  return kSuccess;
}

}  // namespace strandel

// Talk table to text (-d): open, decode each record straight into the text
// of its layout, write.
//
// Stages and their lines:
//   reading input file.             -3 if it cannot be read, -5 if it is not
//                                   a talk table this program can read
//   creating tree. / creating bits. / creating ID & offset pairs. (+ counts)
//                                   -5 if the tree cannot be walked
//   decompressing strings.          -5 if decoding passes the walk limit
//   formating text. (+ ignore count under -i)
//   writing output file.            -4 if the text did not reach the file;
//                                   warnings on standard error about shapes
//                                   the encoder never writes and strings the
//                                   layout cannot give back (-7 for them
//                                   under --strict, the output not committed)
// Decoding, rendering and writing are one pass: each record goes from the
// decoder into the final bytes of its layout and encoding (UTF-16LE, UTF-8
// or standard XML), in a buffer that is written out a megabyte at a time, so
// memory holds the input file and little else, however large the text.  The lines
// of the later stages are printed once that pass has ended, with the counts
// it found.  The text goes to a staged output file that replaces the target
// only when it is complete: a refused or failed run leaves no new file and an
// existing output as it was.
//
// Every failure but a refused option says why on standard error.
#include <string>

#include "app/app.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

void ReportRefusal(const char* input, const TlkResult& result) {
  PrintNote("cannot decode '" + std::string(input) + "': " + result.description);
}

// The progress lines printed while the decoder runs, and the output file
// opened once the table has passed every check (so that a refused table
// never touches the output).
class ProgressAndOutput final : public DecodeProgress {
 public:
  ProgressAndOutput(const char* output, OutputFile& file, TextRenderer& renderer)
      : output_(output), file_(file), renderer_(renderer) {}

  void Counted(const DecodeReport& report) override {
    PrintCount("\t\tcount: ", report.records);
    PrintCount("\t\tignore null ID or null offset: ", report.nullRecords);
  }
  void TreeAccepted() override {
    PrintLine("\tdecompressing strings.");
    // A file that cannot be opened fails the sink below the renderer;
    // decoding goes on regardless, so that every line and count is the
    // same as when the failure comes later.
    if (file_.Open(output_)) renderer_.WriteHead();
  }

 private:
  const char* output_;
  OutputFile& file_;
  TextRenderer& renderer_;
};

}  // namespace

int ConvertTlkToTxt(const char* input, const char* output, const OptionFlags& flags) {
  PrintLine("---- Converting TLK into TXT. --------------------------------");
  PrintLine("\treading input file.");
  FileBytes buff;
  int error = 0;
  if (!ReadWholeFile(input, buff, &error)) {
    ReportReadFailure(input, error);
    return kReadFailed;
  }
  TalkTableLists lists;
  const TlkResult opened = OpenTalkTable(buff.data(), buff.size(), lists);
  if (!opened) {
    ReportRefusal(input, opened);
    return kNotTalkTable;
  }

  PrintLine("\tcreating tree.");
  PrintLine("\tcreating bits.");
  PrintLine("\tcreating ID & offset pairs.");
  OutputFile file;
  BufferedSink buffered(file);
  // What the encoder never writes (overlapping lists, records outside the
  // stream) is named first; then every string is checked against its layout
  // right after it is rendered.  The warnings about strings that needed a
  // special form under -u and -e follow once the tail is written.
  Warnings warnings;
  WarnAboutIdleOptions(Direction::kTlkToTxt, flags, warnings);
  WarnAboutTableShape(buff.data(), buff.size(), lists, warnings);
  TextRenderer renderer(ChooseLayout(flags.xml, flags.nesting), flags.ignoreEmpty, buffered, &warnings,
                        TextFormOf(flags));
  ProgressAndOutput progress(output, file, renderer);
  DecodeOptions options;
  options.walkLimit = !flags.noWalkLimit;
  DecodeReport report;
  const TlkResult decoded = DecodeTalkTable(lists, renderer, options, report, &progress);
  if (!decoded) {
    ReportRefusal(input, decoded);
    return kNotTalkTable;  // the staged file goes with `file`
  }
  FileBytes().swap(buff);

  PrintLine("\tformating text.");
  if (flags.ignoreEmpty) PrintCount("\t\tignore IDs: ", report.ignored);
  PrintLine("\twriting output file.");
  // Under --strict a warning fails the run (-7) and the output is never
  // committed.
  if (!renderer.WriteTail()) {
    ReportWriteFailure(output, file.reason());
    return kWriteFailed;
  }
  if (EndWarnings(warnings, flags)) return kParseFailed;
  if (!buffered.Flush() || !file.Commit()) {
    ReportWriteFailure(output, file.reason());
    return kWriteFailed;
  }
  return kSuccess;
}

}  // namespace strandel

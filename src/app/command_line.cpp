// The run behind main(): options, banner, dispatch, result line.
//
// Every argument is read before anything is printed (ParseCommandLine), so
// that -h, --help and --version can answer alone and -q can silence the
// banner.  What is printed for the options of old stays line for line as it
// was: the banner; then, for too few arguments, the usage alone (-1); for an
// option or path error, its line, a blank line and the usage (-2); otherwise
// the converter's lines, a blank line and the result line, whose code is the
// exit status.
//
// Under -q standard output carries the result line only: an option error's
// line is its result line (no banner, blank line or usage), and too few
// arguments print nothing there but a note on standard error.
#include <string>

#include "app/app.h"
#include "app/exchange_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

// The build date and time as the compiler gives them ("Dec 15 2026",
// "17:05:10").
constexpr const char* kVersionLine = "\tVersion: " STRANDEL_VERSION "\tBuild Date: " __DATE__ " " __TIME__;

void PrintBanner() {
  PrintLine("Vornhollow TLK Converter");
  PrintLine(kVersionLine);
  PrintLine("");
}

int OptionError(const std::string& line) {
  PrintResultLine(line);
  PrintLine("");
  PrintUsage();
  return kOptionError;
}

void PrintResult(int result, const char* input, const char* output) {
  switch (result) {
    case kSuccess:
      PrintResultLine("Complete.");
      break;
    case kReadFailed:
      PrintResultLine(std::string("ERROR: Reading failed. ") + input);
      break;
    case kWriteFailed:
      PrintResultLine(std::string("ERROR: Writing failed. ") + output);
      break;
    case kNotTalkTable:
      PrintResultLine(std::string("ERROR: Input file is NOT TLK v0.5. ") + input);
      break;
    case kIdFormatFailed:
      PrintResultLine("ERROR: Converting ID failed.");
      break;
    case kParseFailed:
      PrintResultLine(std::string("ERROR: Parsing failed.") + input);
      break;
    default:
      PrintResultLine("ERROR: " + std::to_string(result));
      break;
  }
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv) {
  // A command word first (export, import, stats) starts a command; a file of
  // that name is given as ./export.
  if (argc >= 2 && CommandWordOf(argv[1]) != CommandWord::kNone) return RunCommand(argc, argv);
  const CommandLine line = ParseCommandLine(argc, argv);
  // Help and version answer what was asked and nothing else, whatever else
  // the command line holds.
  if (line.request == CommandLine::Request::kHelp) {
    PrintHelp();
    return kSuccess;
  }
  if (line.request == CommandLine::Request::kVersion) {
    PrintVersion();
    return kSuccess;
  }

  // Console routing is decided before the banner: when the output is
  // standard output itself, every console line goes to standard error so the
  // data stays intact.
  const ConsoleMode console = ConsoleModeFor(line.output, line.flags);
  SetConsoleMode(console);

  PrintBanner();
  // Too few arguments: nothing of what was read counts, not even an error.
  // The usage lines stay as they always were; the note on standard error
  // points to the help, which names every option added since.
  if (argc < 4) {
    PrintUsage();
    PrintNote("too few arguments; see strandel --help");
    return kUsage;
  }
  if (!line.error.empty()) return OptionError(line.error);
  // The checks that refuse an output before anything is written: the input
  // itself, an existing file of the other kind without -f.
  std::string guard;
  if (CheckOutputGuards(line.input, line.output, line.direction == Direction::kTxtToTlk, line.flags, guard) !=
      kSuccess) {
    return OptionError(guard);
  }

  // A text certainly written in another layout is refused as the guards
  // refuse an output, once it was read and before anything is written.
  std::string refusal;
  const int result = line.direction == Direction::kTlkToTxt
                         ? ConvertTlkToTxt(line.input, line.output, line.flags)
                         : ConvertTxtToTlk(line.input, line.output, line.flags, refusal);
  if (result == kOptionError) return OptionError(refusal);
  PrintLine("");
  PrintResult(result, line.input, line.output);
  return result;
}

}  // namespace strandel

// The command line: banner, usage, options, dispatch and result line.
//
// Options are arguments of two or more characters starting with "-"; their
// letters may be combined (-dix).  Every other argument, a lone "-" and an
// empty one included, is a path: the first is the input, the second the
// output, later ones are ignored.  Exactly one of -d and -c must be given.
// Every option or path error prints its line, a blank line and the usage and
// ends with -2; too few arguments print the usage alone and end with -1.
#include <clocale>
#include <locale>
#include <string>

#include "app/app.h"
#include "io/io.h"

namespace strandel {

namespace {

// The build date and time as the compiler gives them ("Dec 15 2026",
// "17:05:10").
constexpr const char* kVersionLine = "\tVersion: 0.6.1\tBuild Date: " __DATE__ " " __TIME__;

enum class Direction { kNone, kTxtToTlk, kTlkToTxt };

int OptionError(const std::string& line) {
  PrintLine(line);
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

void SetUpLocale() {
  // The process locale follows the user's settings; where they name a locale
  // that is not installed, the classic one is kept instead of giving up.
  if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C");
  std::locale user = std::locale::classic();
  try {
    user = std::locale("");
  } catch (...) {
    // The classic locale it is.
  }
  // Numbers are always plain digits: no grouping, a full stop as decimal point.
  std::locale::global(std::locale(user, std::locale::classic(), std::locale::numeric));
}

void PrintUsage() {
  PrintLine("Usage:");
  PrintLine("strandel [option]... <input path> <output path>");
  PrintLine("\tConvert selection (required & exclusion):");
  PrintLine("\t\t-d\tConvert TLK into Text(UTF-16LE).");
  PrintLine("\t\t-c\tConvert Text(UTF-16LE) into TLK.");
  PrintLine("\tFormat change:");
  PrintLine("\t\t-x\tusing XML format.");
  PrintLine("\t\t-t\tusing Nesting text format.");
  PrintLine("\tOutput control:");
  PrintLine("\t\t-i\tIgnore IDs that have an empty string (combine -d).");
  PrintLine("\t\t-a\tAdd an ID to beginning of the string (combine -c).");
  PrintLine("");
}

int RunCommandLine(int argc, const char* const* argv) {
  // Console routing is decided before the banner: it depends on the output
  // path, the second path argument.
  const char* outputPath = nullptr;
  for (int i = 1, paths = 0; i < argc && outputPath == nullptr; ++i) {
    if (std::string_view(argv[i]).size() < 2 || argv[i][0] != '-') outputPath = ++paths == 2 ? argv[i] : nullptr;
  }
  SetConsoleMode(ConsoleModeFor(outputPath, OptionFlags()));
  PrintLine("Vornhollow TLK Converter");
  PrintLine(kVersionLine);
  PrintLine("");
  if (argc < 4) {
    PrintUsage();
    return kUsage;
  }

  OptionFlags flags;
  Direction direction = Direction::kNone;
  const char* input = nullptr;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      if (input == nullptr) {
        input = argv[i];
      } else if (output == nullptr) {
        output = argv[i];
      }
      continue;
    }
    for (const char letter : arg.substr(1)) {
      switch (letter) {
        case 'a':
          flags.addId = true;
          break;
        case 'i':
          flags.ignoreEmpty = true;
          break;
        case 't':
          flags.nesting = true;
          break;
        case 'x':
          flags.xml = true;
          break;
        case 'f':
          flags.force = true;
          break;
        case 'c':
        case 'd':
          if (direction != Direction::kNone) return OptionError("ERROR: Exclusive option. Choose from -d or -c.");
          direction = letter == 'c' ? Direction::kTxtToTlk : Direction::kTlkToTxt;
          break;
        default:
          return OptionError(std::string("ERROR: Wrong option. ") + argv[i]);
      }
    }
  }
  if (direction == Direction::kNone) return OptionError("ERROR: Required option nothing. Choose from -d or -c.");
  if (input == nullptr) return OptionError("ERROR: Input path nothing.");
  if (output == nullptr) return OptionError("ERROR: Output path nothing.");
  std::string guard;
  if (CheckOutputGuards(input, output, direction == Direction::kTxtToTlk, flags, guard) != kSuccess) {
    return OptionError(guard);
  }

  const int result = direction == Direction::kTlkToTxt ? ConvertTlkToTxt(input, output, flags)
                                                       : ConvertTxtToTlk(input, output, flags);
  PrintLine("");
  PrintResult(result, input, output);
  return result;
}

}  // namespace strandel

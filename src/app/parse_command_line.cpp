// Reading the arguments into a CommandLine, with no output.
//
// An argument of two or more characters that starts with "-" is an option;
// every other argument, a lone "-" and an empty one included, is a path.
// Short options are single letters and may be combined (-dix, -dxeu).  The
// long options are whole words after "--"; any other argument starting with
// "--" is a wrong option, named in full, just like a wrong letter.
//
// The first wrong or exclusive option ends the reading: letters and
// arguments after it take no effect.  -h, --help and --version also end it,
// so "strandel -h" works alone and "-dh in out" shows the help instead of
// converting.
//
// Reading happens before the banner so that -q can silence it; nothing here
// prints, the caller reports what was found.
#include <string>
#include <string_view>

#include "app/app.h"

namespace strandel {

namespace {

const std::string kExclusive = "ERROR: Exclusive option. Choose from -d or -c.";

// Outcome of one option argument.
enum class Step { kGoOn, kStop };

Step ReadLongOption(std::string_view arg, const char* whole, CommandLine& line) {
  if (arg == "--help") {
    line.request = CommandLine::Request::kHelp;
  } else if (arg == "--version") {
    line.request = CommandLine::Request::kVersion;
  } else if (arg == "--strict") {
    line.flags.strict = true;
    return Step::kGoOn;
  } else if (arg == "--no-walk-limit") {
    line.flags.noWalkLimit = true;
    return Step::kGoOn;
  } else {
    line.error = std::string("ERROR: Wrong option. ") + whole;
  }
  return Step::kStop;
}

Step ReadLetters(std::string_view letters, const char* whole, CommandLine& line) {
  OptionFlags& flags = line.flags;
  for (const char letter : letters) {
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
      case 'u':
        flags.utf8 = true;
        break;
      case 'e':
        flags.standardXml = true;
        break;
      case 'f':
        flags.force = true;
        break;
      case 'q':
        flags.quiet = true;
        break;
      case 'h':
        line.request = CommandLine::Request::kHelp;
        return Step::kStop;
      case 'c':
      case 'd':
        if (line.direction != Direction::kNone) {
          line.error = kExclusive;
          return Step::kStop;
        }
        line.direction = letter == 'c' ? Direction::kTxtToTlk : Direction::kTlkToTxt;
        break;
      default:
        line.error = std::string("ERROR: Wrong option. ") + whole;
        return Step::kStop;
    }
  }
  return Step::kGoOn;
}

void AddPath(const char* path, CommandLine& line) {
  if (line.input == nullptr) {
    line.input = path;
  } else if (line.output == nullptr) {
    line.output = path;
  } else if (line.extra == nullptr) {
    line.extra = path;
  }
}

// The checks that need every argument, in the order they are reported.
std::string CheckComplete(const CommandLine& line) {
  if (line.direction == Direction::kNone) return "ERROR: Required option nothing. Choose from -d or -c.";
  // Standard XML is a form of the XML layout; without -x it would be
  // silently ignored and the user would get the plain layout.
  if (line.flags.standardXml && !line.flags.xml) return "ERROR: Option -e needs -x.";
  if (line.input == nullptr) return "ERROR: Input path nothing.";
  if (line.output == nullptr) return "ERROR: Output path nothing.";
  // A third path is almost always a shell pattern such as *.tlk that matched
  // more files than intended: converting the first into the second would
  // overwrite a file the user meant as an input.
  if (line.extra != nullptr) return std::string("ERROR: Too many paths. ") + line.extra;
  return {};
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      AddPath(argv[i], line);
      continue;
    }
    const bool isLong = arg.size() > 2 && arg[1] == '-';
    const Step step = isLong ? ReadLongOption(arg, argv[i], line) : ReadLetters(arg.substr(1), argv[i], line);
    if (step == Step::kStop) return line;
  }
  line.error = CheckComplete(line);
  return line;
}

}  // namespace strandel

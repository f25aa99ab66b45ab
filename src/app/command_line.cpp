// The command line: the locales of the process, reading the arguments, the
// usage and help texts, and the run behind main().
//
// ---------------------------------------------------------------------------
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
#include <clocale>
#include <locale>
#include <new>
#include <string>
#include <string_view>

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

bool processEndsAfterCommand = false;

}  // namespace

void SetProcessEndsAfterCommand(bool ends) { processEndsAfterCommand = ends; }
bool ProcessEndsAfterCommand() { return processEndsAfterCommand; }

int RunCommandLine(int argc, const char* const* argv) {
  // A command word first (export, import, stats) starts a command; a file of
  // that name is given as ./export.
  // A command ends with a command's statuses whatever happens, running out of
  // memory included (the converters' -8 is no status of theirs); the staged
  // output files are released as the exception leaves them.
  if (argc >= 2 && CommandWordOf(argv[1]) != CommandWord::kNone) {
    try {
      return RunCommand(argc, argv);
    } catch (const std::bad_alloc&) {
      PrintNote("out of memory: the input is too large for the memory at hand; nothing was written");
      return kCommandError;
    }
  }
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

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// The usage text, the help and the version line.
//
// The twelve usage lines are printed as they have always been, with every
// option error and for too few arguments; scripts and users know them.  The
// help (-h, --help) adds the options that came later after them, in the same
// form, so the usage stays a prefix of the help.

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

void PrintHelp() {
  PrintUsage();
  PrintLine("\tText encoding:");
  PrintLine("\t\t-u\tText in UTF-8, no byte-order mark, LF line breaks.");
  PrintLine("\t\t-e\tStandard XML that any XML 1.0 parser reads (combine -x).");
  PrintLine("\tSafety:");
  PrintLine("\t\t-f\tReplace an existing output of the other kind.");
  PrintLine("\t\t--strict\tFail (-7) on any warning; nothing is written.");
  PrintLine("\t\t--no-walk-limit\tDecode tables that reread their bit stream many times (combine -d).");
  PrintLine("\tMessages:");
  PrintLine("\t\t-q\tPrint nothing on standard output but the result line.");
  PrintLine("\t\t-h, --help\tPrint this help and exit.");
  PrintLine("\t\t--version\tPrint the name and version and exit.");
  PrintLine("");
  PrintLine("Commands (a command word first; a file named like one is given as ./export):");
  PrintLine("strandel export [option]... <source> [<target>] <output>");
  PrintLine("strandel import [option]... <exchange file>... <source> <output TLK, or text under -d>");
  PrintLine("strandel stats [option]... <file>...");
  PrintLine("strandel diff [option]... <old> <new>");
  PrintLine("strandel update [option]... <exchange file> <new source> <output>");
  PrintLine("strandel check [option]... <source> <target>  |  <exchange file>");
  PrintLine("\tCommand options (sources and targets are TLK files or texts read as -t, -x, -u, -e say):");
  PrintLine("\t\t--format\tNAME: po, pot, xliff, xliff2, csv, tsv, json, json-structured (else the extension);");
  PrintLine("\t\t\tstats and check: text or json; diff: text, json or csv.");
  PrintLine("\t\t--source-lang\tTAG: the source language, BCP 47 (export).");
  PrintLine("\t\t--target-lang\tTAG: the target language, BCP 47 (export).");
  PrintLine("\t\t--skip-empty\tLeave out entries with an empty source (export).");
  PrintLine("\t\t--skip-translated\tLeave out translated entries (export).");
  PrintLine("\t\t--skip-untranslated\tLeave out untranslated entries (export).");
  PrintLine("\t\t--split\tROWS: CSV or TSV in files of ROWS entries each (export).");
  PrintLine("\t\t--untranslated=\tsource|empty|fail: what an untranslated entry becomes (import).");
  PrintLine("\t\t--use-fuzzy\tTake fuzzy translations too (import).");
  PrintLine("\t\t--ids-only\tPrint only the IDs that differ, one a line (diff).");
  PrintLine("\t\t--color\t[=auto|always|never]: colour the lines (diff; auto: on a terminal).");
  PrintLine("\t\t--drop-obsolete\tLeave out the entries the new source lacks (update).");
  PrintLine("\t\t--token\tREGEX: one more kind of token to keep, besides <...>, {0} and %d (check).");
  PrintLine("\t\t--max-length\tN: the most characters of a translation (check).");
  PrintLine("\t\t--limits\tFILE: the most characters per ID, lines of ID,LIMIT (check).");
  PrintLine("\t\t--skip\tCHECK,...: checks not to run (check).");
  PrintLine("\t-q, -f and --strict apply; commands exit with 0 done, 1 problems or differences found,");
  PrintLine("\t2 usage or input error.");
  PrintLine("");
  PrintLine("Exit status: 0 done, -1 too few arguments, -2 option or path error, -3 reading failed,");
  PrintLine("-4 writing failed, -5 not a TLK v0.5, -6 converting an ID failed, -7 parsing failed,");
  PrintLine("-8 out of memory.  See strandel(1).");
}

void PrintVersion() { PrintLine(std::string("strandel ") + STRANDEL_VERSION); }

// ---------------------------------------------------------------------------
// The locales of the process, set once before anything is printed.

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

}  // namespace strandel

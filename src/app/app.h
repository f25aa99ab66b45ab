// strandel app: the command-line front end and the two converters.
//
// RunCommandLine is the whole program behind main(): options, banner,
// dispatch, result line and exit status.  Each converter runs its stages in
// order, prints one progress line per stage and returns a result code.
#pragma once

#include <string>

#include "io/io.h"
#include "text/text.h"
#include "tlk/tlk.h"

namespace strandel {

// Result codes of the converters, also the program's exit statuses.
enum ResultCode : int {
  kSuccess = 0,
  kUsage = -1,          // too few arguments: only the usage was printed
  kOptionError = -2,    // a wrong, exclusive or missing option or path
  kReadFailed = -3,
  kWriteFailed = -4,
  kNotTalkTable = -5,   // not a talk table of version 0.5 that can be read
  kIdFormatFailed = -6,
  kParseFailed = -7,    // the text could not be parsed, or held no entry
  kOutOfMemory = -8,    // an input too large for the memory at hand
};

// The option flags, set while the command line is parsed and only read after.
struct OptionFlags {
  bool ignoreEmpty = false;  // -i: skip entries with empty texts when decoding
  bool addId = false;        // -a: prefix texts with their ID when compiling
  bool xml = false;          // -x: XML layout (wins over -t)
  bool nesting = false;      // -t: nesting text layout
  bool utf8 = false;         // -u: text files in UTF-8 with LF line breaks
  bool standardXml = false;  // -e: with -x, XML that any XML 1.0 parser reads
  bool force = false;        // -f: replace an output of the other kind
  bool quiet = false;        // -q: no banner or progress lines, only the result line
  bool strict = false;       // --strict: every warning fails the run (-7), nothing written
  bool noWalkLimit = false;  // --no-walk-limit: decode tables that walk their stream many times over
};

// Sets up the locales: the user's default for everything but numbers, which
// keep the classic rules.  Falls back to the classic locale when the user's
// default cannot be made (an uninstalled LANG, say).
void SetUpLocale();

// The twelve lines printed with every option error and for too few
// arguments, the last one blank.
void PrintUsage();
// The usage followed by a line for each option added since (-h, --help).
void PrintHelp();
// "strandel 0.6.1" (--version).
void PrintVersion();

enum class Direction { kNone, kTxtToTlk, kTlkToTxt };

// Everything the arguments say, read before anything is printed.
struct CommandLine {
  enum class Request { kConvert, kHelp, kVersion };
  Request request = Request::kConvert;  // -h/--help or --version met before any error
  Direction direction = Direction::kNone;
  OptionFlags flags;
  const char* input = nullptr;   // the first path argument
  const char* output = nullptr;  // the second
  const char* extra = nullptr;   // the third, if any: a shell glob gone wrong
  std::string error;             // the line of the first option or path error; empty if none
};

// Reads every argument in order.  The first wrong or exclusive option ends
// the reading, and so does -h, --help or --version (whichever comes first
// decides).  Once every argument was read, the checks that need all of them
// run in order: a direction, -e only with -x, an input path, an output path,
// at most two paths.  Prints nothing.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Parses the arguments, runs one converter and prints the result line.
// Returns the exit status.
int RunCommandLine(int argc, const char* const* argv);

// How console lines are routed for a run that writes `output`: quiet as the
// flags say, and every line on standard error when `output` is the file that
// standard output already is (so the data and the console never share a
// file).  Called once the paths are known, before the banner is printed.
ConsoleMode ConsoleModeFor(const char* output, const OptionFlags& flags);

// The guards on the output checked once the paths are known, before anything
// is written: the output is the input itself (whatever the flags); `-d` over
// an existing talk table, or `-c` over an existing non-empty file that is not
// one (both allowed by -f).  Only regular files are checked.  Returns
// kSuccess, or kOptionError with the error line in `line`:
//   ERROR: Output path is the input file. <output>
//   ERROR: Output file is a TLK file; -f replaces it. <output>
//   ERROR: Output file is not a TLK file; -f replaces it. <output>
int CheckOutputGuards(const char* input, const char* output, bool compiling, const OptionFlags& flags,
                      std::string& line);

// Talk table to text (-d).
int ConvertTlkToTxt(const char* input, const char* output, const OptionFlags& flags);
// Text to talk table (-c).
int ConvertTxtToTlk(const char* input, const char* output, const OptionFlags& flags);

// ---- Warnings of a run -----------------------------------------------------

// -c: warnings about the input file as a whole, before it is parsed.  True
// when one was given: the entries read from such a text are not what the
// user wrote, so warnings about them would only be noise.
// An encoding other than the one expected (UTF-16LE, or UTF-8 under -u),
// with a hint; looks at the bytes as read.
bool WarnAboutEncoding(const std::uint8_t* bytes, std::size_t size, const OptionFlags& flags, Warnings& warnings);
// A text that looks like another layout than the one chosen, with the option
// to use; looks at the code units.
bool WarnAboutLayout(const char16_t* text, std::size_t count, const OptionFlags& flags, Warnings& warnings);
// -c: warnings about the parsed entries (EntryChecks).
void WarnAboutEntries(const EntryList& entries, Warnings& warnings);
// Prints the warnings of the run; false when --strict fails the run on them
// (a note on standard error says so).
bool EndWarnings(Warnings& warnings, const OptionFlags& flags);

}  // namespace strandel

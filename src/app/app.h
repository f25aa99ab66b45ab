// strandel app: the command-line front end and the two converters.
//
// RunCommandLine is the whole program behind main(): banner, options,
// dispatch, result line and exit status.  Each converter runs its stages in
// order, prints one progress line per stage and returns a result code.
#pragma once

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

void PrintUsage();

// Parses the arguments, runs one converter and prints the result line.
// Returns the exit status.
int RunCommandLine(int argc, const char* const* argv);

// Talk table to text (-d).
int ConvertTlkToTxt(const char* input, const char* output, const OptionFlags& flags);
// Text to talk table (-c).
int ConvertTxtToTlk(const char* input, const char* output, const OptionFlags& flags);

}  // namespace strandel

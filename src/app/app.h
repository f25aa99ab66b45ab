// strandel app: the command-line front end and the two converters.
//
// RunCommandLine is the whole program behind main(): banner, options,
// dispatch, result line and exit status.  Each converter runs its stages in
// order, prints one progress line per stage and returns a result code.
#pragma once

#include "tlk/tlk.h"

namespace strandel {

// The option flags, set while the command line is parsed and only read after.
struct OptionFlags {
  bool ignoreEmpty = false;  // -i: skip entries with empty texts when decoding
  bool addId = false;        // -a: prefix texts with their ID when compiling
  bool xml = false;          // -x: XML layout (wins over -t)
  bool nesting = false;      // -t: nesting text layout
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

// strandel app: the command-line front end and the two converters.
//
// RunCommandLine is the whole program behind main(): options, banner,
// dispatch, result line and exit status.  Each converter runs its stages in
// order, prints one progress line per stage and returns a result code.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "io/io.h"
#include "tlk/tlk.h"

namespace strandel {

struct TextForm;
class TextAccount;
struct TextSlip;
enum class TextLayout;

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

// ---- The command line -------------------------------------------------------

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

// Whether the process ends as soon as RunCommandLine returns (main says so;
// the tests, which run many command lines in one process, do not).  A
// command may then leave its largest structures to the end of the process
// instead of freeing them block by block: the system takes a process's
// memory back whole, in a fraction of the time a million frees take.
void SetProcessEndsAfterCommand(bool ends);
bool ProcessEndsAfterCommand();

// Moves `value` (a command's largest structure, done with) to the end of
// the process when the process ends after this command, kept reachable
// from a static pointer so that a leak checker sees it held, not lost; the
// first value of its type only, so that nothing piles up.  Otherwise, and
// when no room can be had for the pointer's object, `value` is left as it
// is, for its owner to free.
template <typename T>
void LeaveToProcessEnd(T& value) {
  static T* left = nullptr;
  if (!ProcessEndsAfterCommand() || left != nullptr) return;
  left = new (std::nothrow) T(std::move(value));
}

// ---- Checks on the output before a run --------------------------------------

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

// ---- Reading the text of -c -------------------------------------------------

// Text in UTF-8 (-u) or standard XML (-e), as the two converters read and
// write it.  The encoding of the output text those options ask for (-e only
// with -x).
TextForm TextFormOf(const OptionFlags& flags);
// The code units of the UTF-8 input text `file` (the bytes of `input`, -u),
// in `units`; `file` is released.  False after a note on standard error
// naming the place of malformed UTF-8 (byte offset and line).
bool DecodeUtf8Text(const char* input, FileBytes& file, std::u16string& units);
// The warning about each entry read from UTF-8 whose string holds an
// unpaired surrogate (read as it stands, from its three-byte form).
void WarnAboutUnpairedSurrogates(const EntryList& entries, Warnings& warnings);
// Reads the standard XML input text `file` (-x -e, in UTF-8 under -u) into
// `entries`, which hold their own copies; `file` is released.  Returns
// kSuccess, or kParseFailed after a note on standard error naming the place
// of malformed XML (line and column).  The warnings about the text and its
// entries go to `warnings` (see below), those about the entries only when
// `misencoded` is false.
int ParseStandardXmlText(const char* input, FileBytes& file, const OptionFlags& flags, EntryList& entries,
                         Warnings& warnings, bool misencoded);
// What ReadLayoutText learnt besides the entries.
struct LayoutRead {
  bool misread = false;                // a hint at the encoding or layout was given
  bool nul = false;                    // the text holds U+0000
  std::vector<std::size_t> entryLines; // the line where each entry starts
  std::string noEntry;                 // plain and -t: why no entry was found
  std::string refusal;                 // the option error line (kOptionError)
};
// -c: reads `text` (code units, rewritten in place) in the layout the flags
// choose (plain, -t, or -x without -e), with the warnings about the layout,
// U+0000 and every slip of the reader (the entries' own warnings are the
// caller's, with read.entryLines).  `misencoded`: the encoding hint was
// given, so nothing of the layout is said.  Returns kSuccess; kParseFailed
// after a note naming the place (the XML layout's missing parts); or
// kOptionError with read.refusal set, when the text is certainly in another
// layout: its first lines look like that layout, it reads there without a
// warning, and in the chosen one with warnings (not under -f).
int ReadLayoutText(const char* input, char16_t* text, std::size_t count, const OptionFlags& flags, bool misencoded,
                   EntryList& entries, Warnings& warnings, LayoutRead& read);
// The whole reading of a text as -c reads it, from the bytes of `file`: the
// refusal of a UTF-32 text, the hint at another encoding, then standard XML
// (-x -e) or the layout's reader (ReadLayoutText) over the code units (in
// `file`, or decoded into `units` under -u), and the warnings about the
// entries.  The entries may borrow from `file` or `units`.  Returns what
// ReadLayoutText returns (kParseFailed also for a refused encoding).
int ReadTextEntries(const char* input, FileBytes& file, std::u16string& units, const OptionFlags& flags,
                    EntryList& entries, Warnings& warnings, LayoutRead& read);

// The note on standard error for a text its layout's reader refused: the
// line where the faulty part starts (0: none) and why.
void ReportParseFailure(const char* input, std::size_t line, const std::string& reason);

// ---- Warnings of a run -----------------------------------------------------

// -c, the input file as a whole: a warning with a hint when its bytes look
// like another encoding than the run reads (UTF-16LE, or UTF-8 under -u).
// True when one was given: the entries read from such a text are not what
// the user wrote, and no warning about them is given.
bool WarnAboutEncoding(const std::uint8_t* bytes, std::size_t size, const OptionFlags& flags, Warnings& warnings);
// -c, the input file as a whole: why it is refused outright, or "".  A
// UTF-32 text, known by its byte-order mark, is read by no layout (as
// UTF-16 every second code unit would be U+0000), so it is not read at all.
std::string EncodingRefusal(const std::uint8_t* bytes, std::size_t size, const OptionFlags& flags);
// -c, the code units before they are parsed: a warning with the option to
// use when the text looks like another layout than the chosen one (true
// then: its entries are not looked at either).
bool WarnAboutLayout(const char16_t* text, std::size_t count, const OptionFlags& flags, Warnings& warnings);
// -c, the code units before they are parsed: a warning for each line where
// U+0000 makes the chosen layout's reader lose text.  True when the text
// holds U+0000 anywhere (so that the entries' strings may hold it).
bool WarnAboutNul(const char16_t* text, std::size_t count, const OptionFlags& flags, Warnings& warnings);
// Both converters, first thing: a warning for each option set that does
// nothing in the run's direction (-a with -d; -i and --no-walk-limit with
// -c), so that a user who expected it to work learns it did not.
void WarnAboutIdleOptions(Direction direction, const OptionFlags& flags, Warnings& warnings);
// -c, the slips a reader reported (TextAccount): one warning each, naming
// the line (and column), the entry by number and ID, an excerpt of the text
// and how to write what was probably meant; grouped per kind.
void WarnAboutSlips(const TextAccount& account, TextLayout layout, Warnings& warnings);
// The warning line of one slip (without "strandel: warning: ").
std::string DescribeSlip(const TextSlip& slip, TextLayout layout);
// -c, plain and -t: why a text gave no entry, from the slips its reader
// reported: empty, the line where reading gave up, a spreadsheet export,
// no {ID} line.
std::string WhyNoEntry(const TextAccount& account, TextLayout layout);

// Prints the warnings of a run; true when --strict makes them fail it (-7,
// with nothing written), which a note on standard error says.
bool EndWarnings(Warnings& warnings, const OptionFlags& flags);

// ---- The two converters -----------------------------------------------------

// Talk table to text (-d).
int ConvertTlkToTxt(const char* input, const char* output, const OptionFlags& flags);
// Text to talk table (-c).  kOptionError when the text is certainly in
// another layout than the one chosen: `refusal` then holds the error line.
int ConvertTxtToTlk(const char* input, const char* output, const OptionFlags& flags, std::string& refusal);

}  // namespace strandel

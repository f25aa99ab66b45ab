// The command words export, import and stats: talk tables and texts in and
// out of the files translation tools read and write (src/exchange).
//
// A command word as the first argument starts a command; every other
// command line is a conversion, as it always was.  The commands print
// nothing on standard output but what they are asked for (stats); their
// warnings, reasons and closing summary go to standard error, and their
// exit statuses are those of a command: 0 done, 1 problems found (a
// warning under --strict, an untranslated entry under --untranslated=fail),
// 2 a usage or input error (also an output that could not be written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "exchange/exchange.h"

namespace strandel {

enum CommandStatus : int { kCommandDone = 0, kCommandProblems = 1, kCommandError = 2 };

enum class CommandWord { kNone, kExport, kImport, kStats, kDiff, kUpdate, kCheck };
CommandWord CommandWordOf(const char* arg);

enum class Untranslated { kSource, kEmpty, kFail };

// Everything the arguments of a command say.
struct CommandOptions {
  CommandWord word = CommandWord::kNone;
  bool help = false;                  // --help or -h: the help is printed instead
  std::vector<const char*> paths;
  OptionFlags flags;                  // -q -f --strict, and -t -x -u -e -d --no-walk-limit for the texts
  bool hasFormat = false;             // --format NAME
  ExchangeFormat format = ExchangeFormat::kPo;
  bool statsJson = false;             // stats --format json
  std::string sourceLanguage, targetLanguage;  // --source-lang, --target-lang
  bool skipEmpty = false, skipTranslated = false, skipUntranslated = false;
  std::size_t splitRows = 0;          // --split ROWS; 0: one file
  Untranslated untranslated = Untranslated::kSource;  // --untranslated=
  bool useFuzzy = false;              // --use-fuzzy
  bool textOutput = false;            // import -d: a text in the layout of -t, -x, -u, -e
  // diff, update and check (the comparisons by ID, src/compare):
  std::string reportFormat = "text";  // diff: text, json or csv; check: text or json (--format)
  bool idsOnly = false;               // diff --ids-only
  std::string colour = "auto";        // diff --color[=auto|always|never]
  bool dropObsolete = false;          // update --drop-obsolete
  std::vector<std::string> tokens;    // check --token REGEX, each
  std::size_t maxLength = 0;          // check --max-length N; 0: none
  std::string limits;                 // check --limits FILE
  std::vector<std::string> skipped;   // check --skip CHECK,...
  std::string error;                  // the first usage error; empty if none
};

// Reads argv[2]... of a command (argv[1] is its word).  Prints nothing.
CommandOptions ParseCommandOptions(int argc, const char* const* argv);

// The strings of a talk table (a file that starts with "GFF ") or of a text
// in the layout and encoding the flags give, by the program's own readers,
// in file order.  False after the reason was printed on standard error.
// Warnings about the input go to `warnings`.
// What a reader of a talk table may leave out as it decodes: shown each
// string with its ID, Keep answers whether it is kept (a string left out
// is empty among the strings).  Only a table whose IDs rise from record to
// record is filtered, each string once per pass, on several threads at
// once; a text is read whole.
class StringFilter {
 public:
  virtual bool Keep(std::uint32_t id, std::u16string_view text) const = 0;

 protected:
  ~StringFilter() = default;
};

bool ReadTableStrings(const char* path, const OptionFlags& flags, std::vector<TableString>& strings,
                      Warnings& warnings, const StringFilter* filter = nullptr);

// The strings of the records of a talk table opened into `lists`, in file
// order, decoded in `parts` parts of the string list side by side (1: in
// one pass; the strings are the same either way).  False with the decoder's
// reason in `refusal`, and nothing in `strings`, when it refuses the table.
bool DecodeTableStrings(const TalkTableLists& lists, const OptionFlags& flags, std::size_t parts,
                        std::vector<TableString>& strings, std::string& refusal,
                        const StringFilter* filter = nullptr);

// The same for a source and its target: two talk tables are decoded side
// by side.
bool ReadTwoTableStrings(const char* first, const char* second, const OptionFlags& flags,
                         std::vector<TableString>& firstStrings, std::vector<TableString>& secondStrings,
                         Warnings& warnings);

// The one dispatch by format: the writer and the reader of each.
bool WriteExchange(ExchangeFormat format, const ExchangeFile& file, ByteSink& out, Warnings& warnings);

// export of one or two talk tables range by range (src/app/export_in_ranges.cpp):
// the bytes, warnings and counts of the whole-file export, with memory for
// the file bytes and the ranges in hand.  kNotTaken, with nothing printed,
// `warnings` as they were and nothing of `out` kept, for whatever it does
// not take: a text as an input, IDs that do not rise, --split, an input
// that cannot be read, opened or decoded, an output that cannot be opened;
// the whole-file export then runs and gives its own messages.  kWritten
// once it wrote `out` (opened on OUTPUT; `counts.writeFailed` when writing
// failed), with the warnings of the run added to `warnings`.
enum class RangeExport { kWritten, kNotTaken };
struct ExportCounts {
  std::size_t entries = 0;     // written, after the leave-out options
  std::size_t translated = 0;  // of those
  bool writeFailed = false;
};
class OutputFile;
class InputFile;
RangeExport ExportInRanges(const char* source, const char* target, ExchangeFormat format,
                           const CommandOptions& options, OutputFile& out, Warnings& warnings, ExportCounts& counts);
// The threads (0: up to four, by the table's size) and the source records
// of a range (0: the default) of ExportInRanges; the tests compare small
// ranges on one thread and several with the whole-file export.
void SetRangeExport(std::size_t threads, std::size_t recordsPerRange);
// Reads the whole file `path` in `format`; false after the reason (a read
// failure, or the place of a fault: "cannot read 'x.po': line 3, column 7:
// unterminated string") was printed on standard error.
bool ReadExchange(const char* path, ExchangeFormat format, ExchangeFile& file, Warnings& warnings);
// As ReadExchange, with the file mapped into `input` (MapWholeFile: no copy
// of its bytes, no fresh memory to fill) and kept there.  With `keepLines`
// a PO file's entries hold their lines where the writer would write them as
// they are (ExchangeEntry::poLines, views into `input`, which must outlive
// them).  A file cut short while it was parsed is refused as one that
// shrank while read (EIO); one cut short later shows in input.Damaged().
bool ReadExchangeMapped(const char* path, ExchangeFormat format, bool keepLines, ExchangeFile& file,
                        InputFile& input, Warnings& warnings);
// As ReadExchange, the entries handed to `taker` (ReadExchangeInto) instead
// of kept in `file`, with the file mapped (MapWholeFile: no copy of its
// bytes, no fresh memory to fill) only while it is read: its bytes are let
// go of as soon as the reader is done.  A file cut short while it was read
// is refused as one that shrank while read (EIO), whatever the reader made
// of it.  `reader` is ReadExchangeInto but in the tests.
using ReadExchangeIntoFunction = ExchangeReadStatus (*)(ExchangeFormat format, const std::uint8_t* bytes,
                                                         std::size_t size, ExchangeFile& file, EntryTaker& taker,
                                                         Warnings& warnings);
bool ReadExchangeTaken(const char* path, ExchangeFormat format, ExchangeFile& file, EntryTaker& taker,
                       Warnings& warnings, ReadExchangeIntoFunction reader = ReadExchangeInto);
// The format of an exchange file: --format if given, else its extension.
// False after a usage note naming the path.
bool ExchangeFormatOf(const CommandOptions& options, const char* path, ExchangeFormat& format);
// True, after the usage note, when `path` has an exchange format's extension
// where `command` reads a talk table or a text (its source or target): such
// a file would otherwise be refused as a text it is not, with advice about
// encodings that does not apply.
bool RefusedAsExchangeFile(std::string_view command, const char* path);
// Whether this build has the writer and reader of `format`.
bool FormatIsBuilt(ExchangeFormat format);

// A usage error of a command: its note, the pointer to the help, status 2.
int CommandUsageError(const std::string& line);
// The warnings of a command: printed; true when --strict makes them fail it.
bool EndCommandWarnings(Warnings& warnings, const CommandOptions& options);

int RunExport(const CommandOptions& options);
int RunImport(const CommandOptions& options);
int RunStats(const CommandOptions& options);
int RunDiff(const CommandOptions& options);
int RunUpdate(const CommandOptions& options);
int RunCheck(const CommandOptions& options);
// The help of the commands (also printed by --help after the options).
void PrintCommandHelp();

// The commands behind RunCommandLine: argv[1] is a command word.
int RunCommand(int argc, const char* const* argv);

}  // namespace strandel

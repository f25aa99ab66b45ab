// Shared helpers of the test programs: files in a private temporary folder,
// UTF-16LE fixtures, hand-built talk tables, running the built program and
// the lines it is expected to print.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reference/reference.h"

namespace strandel::test {

// Under AddressSanitizer every allocation carries red zones and shadow
// memory and every program start maps the shadow: the heaviest property and
// end-to-end tests run fewer rounds there.  The sanitizer build looks for
// memory faults; the ordinary build runs every round.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The Windows build's tests run under wine in CI, where every start of a
// program costs 100 to 200 ms and the largest data takes up to twice as long
// to build as on Linux: there, as under the sanitizers, the heaviest tests
// run a sample of the rounds that the Linux build runs in full.
#if defined(_WIN32)
inline constexpr bool kFewerRounds = true;
#else
inline constexpr bool kFewerRounds = kSanitized;
#endif

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Paths in the tests are UTF-8, as in the program; these give the file
// system's path for one (on Windows a plain string would be taken in the ANSI
// code page) and the UTF-8 name of a path's last part.
std::filesystem::path PathOf(const std::string& file);
std::string NameOf(const std::filesystem::path& path);

// The bytes of `text` as they stand.
Bytes AsciiBytes(std::string_view text);
// Every byte value once, 0x0D 0x0A (CR LF) among them, plus a lone LF, a
// lone CR and an LF CR pair: a text-mode stream would change these.
Bytes AllByteValues();
// `size` bytes that differ from their neighbours and from the same place in
// the next 4 KiB, so a misplaced page shows.
Bytes PatternBytes(std::size_t size);
Bytes ReadBytes(const std::string& file);  // empty if missing
void WriteBytes(const std::string& file, const Bytes& bytes);
bool FileExists(const std::string& file);
// `bytes` as a string, byte for byte (for comparing a written file with a text).
std::string BytesText(const Bytes& bytes);
// Runs a POSIX shell command in `dir`; its exit status, -1 if it did not
// exit (on Windows, what the system returned).
int ShellIn(const std::string& dir, const std::string& command);
// Whether `tool` is a command a POSIX shell finds.
bool HaveTool(const std::string& tool);

// UTF-16LE bytes of `text`, with no byte-order mark added.
Bytes Utf16Le(std::u16string_view text);
// UTF-16LE bytes of U+FEFF followed by `text`: a text file as the program writes it.
Bytes TextFile(std::u16string_view text);
// Bytes of little-endian 32-bit values.
Bytes Words(const std::vector<std::uint32_t>& values);
Bytes Concat(const Bytes& a, const Bytes& b);
// Overwrites the 32-bit little-endian value at byte `at` of `file`.
void PutU32(Bytes& file, std::size_t at, std::uint32_t value);

// An entry list holding copies of (ID text, text) rows.
EntryList EntriesOf(const std::vector<std::pair<std::u16string, std::u16string>>& rows);

// A random entry list: texts over a small, a printable or the whole 16-bit
// alphabet, some empty, some repeated, some holding U+0000; IDs of any form.
EntryList RandomEntries(std::mt19937& rng, int count);

// A tree built by hand as a chain: leaf k (k = 0, 1, ...) hangs at depth
// k + 1 on the left, and the last two leaves share the deepest node, so a
// chain of n leaves has codes up to n - 1 bits long.
std::unique_ptr<HuffmanNode> Chain(const std::vector<char16_t>& leaves);

// `text` for a message: ASCII as it is, every other unit as '?'.
std::string AsciiText(std::u16string_view text);

// Everything from counting to compression, in the reference encoder's forms.
struct Compressed {
  std::unique_ptr<HuffmanNode> root;
  reference::CodeTable codes;
  std::vector<reference::CompressedEntry> entries;
};
Compressed Compress(const EntryList& entries);

// The 120 bytes every written talk table starts with, spelled out byte by
// byte from the file layout (not taken from the program).
Bytes WrittenPrefix();
// A whole written talk table: that prefix, then the data block (root
// record, string list, tree list, bit-stream list) given as 32-bit values,
// negative ones as their two's complement.
Bytes WrittenTable(const std::vector<std::int64_t>& dataBlock);

struct RunResult {
  int status = 0;          // exit status as the program returned it (-5, not 251)
  std::string out;         // everything written to standard output (its CR LF made LF on Windows)
  std::vector<std::string> lines;  // `out` split at line ends (LF; CR LF on Windows), the last, empty piece dropped
  std::string err;                 // everything written to standard error (its CR LF made LF on Windows)
  long maxRssKb = 0;               // the child's peak resident memory in KiB (POSIX; 0 on Windows)
};
// The lines of a run's standard error, each without its line feed.
std::vector<std::string> ErrLines(const RunResult& run);
// `lines` as warnings: each with "strandel: warning: " before it.
std::vector<std::string> Warned(const std::vector<std::string>& lines);
// Runs the built strandel with `args` (argv[1]...), in `cwd` if not empty.
RunResult RunStrandel(const std::vector<std::string>& args, const std::string& cwd = "");

// How RunStrandelWith (and StrandelProcess) sets up the child process.
struct RunOptions {
  std::string cwd;                       // working folder, if not empty
  std::vector<std::string> environment;  // "NAME=value" entries added to (or replacing in) the inherited environment
  long long fileSizeLimit = -1;          // if 0 or more: RLIMIT_FSIZE in bytes, with SIGXFSZ ignored, so a
                                         // write past it fails with EFBIG instead of killing the program
                                         // (POSIX only)
  // POSIX only, for the tests of signals and limits (StrandelProcess):
  bool fileSizeSignal = false;      // with fileSizeLimit: SIGXFSZ keeps its default action, so the
                                    // program itself must ignore it
  std::string stdoutFile;           // if set: standard output goes into this file (created or truncated)
  std::vector<int> ignoredSignals;  // signals the program is started with ignored (as nohup does)
  bool asNobody = false;            // runs as user and group 65534 (the caller must be root)
  long long addressSpaceLimit = -1;  // if 0 or more: RLIMIT_AS in bytes, so that large allocations fail
                                     // (not under AddressSanitizer, whose shadow memory needs far more)
};
// RunStrandel with more control over the child; RunStrandel(args, cwd) is
// RunStrandelWith(args, {cwd}).
RunResult RunStrandelWith(const std::vector<std::string>& args, const RunOptions& options);

#ifndef _WIN32
// How a child ended.
struct Ending {
  bool ended = false;   // false: it did not end in time and was killed
  int wait = 0;         // the status from waitpid
  std::string out;      // standard output, unless it went into a file
  std::string err;      // standard error
  long maxRssKb = 0;    // its peak resident memory in KiB
  int Status() const;   // the exit status as the program returned it, 1000 if it did not exit
  int Signal() const;   // the signal that ended it, or 0
};

// The built program as a child process that a test acts on while it runs:
// it sends the child signals, or runs a second one beside it.
// RunStrandelWith is a StrandelProcess finished at once.  The child starts
// with every signal at its default action and none blocked (then
// `ignoredSignals` ignored), whatever the test program's own are.
class StrandelProcess {
 public:
  explicit StrandelProcess(const std::vector<std::string>& args, const RunOptions& options = {});
  ~StrandelProcess();  // a child still running is killed
  StrandelProcess(const StrandelProcess&) = delete;
  StrandelProcess& operator=(const StrandelProcess&) = delete;

  void Send(int signal) const;
  // Reads standard output and error until the child closes them, and waits
  // for its end; after `seconds` (0: no limit) the child is killed and
  // counts as hung.
  Ending Finish(int seconds = 60);

 private:
  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
};
#endif

// A talk table in memory decoded through the decoder's entry point, each
// record collected with its ID as signed decimal text and its text.
struct DecodedTable {
  TlkResult opened;   // OpenTalkTable's result
  TlkResult decoded;  // DecodeTalkTable's, if the file opened
  DecodeReport report;
  TalkTableLists lists;  // as OpenTalkTable located them in the file given
  std::vector<ReferenceRecord> records;
  bool ok() const { return opened && decoded; }
};
// With `escapeLineBreaks` LF and CR come back as the plain layout's \n and
// \r; with `ignoreEmpty` records with an empty text are left out.
DecodedTable DecodeTable(const Bytes& file, bool escapeLineBreaks = false, const DecodeOptions& options = {},
                         bool ignoreEmpty = false);
// DecodeTable with the lookup tables and with the reference decoder: the two
// must agree on the outcome, the reasons, the counts and every record.
// Returns the first.
DecodedTable DecodeBothWays(const Bytes& file, bool escapeLineBreaks = false, DecodeOptions options = {},
                            bool ignoreEmpty = false);

#ifdef _WIN32
// `arg` written for a command line so that the C runtime's splitting gives it
// back unchanged.
std::wstring QuoteArgument(const std::wstring& arg);
#endif

// The names of the entries of folder `dir`.
std::set<std::string> FilesIn(const std::string& dir);

// A talk table with two strings sharing a four-value tree: node 0 = (A, B),
// node 1 = (node 0, end of string) is the root, so A is 00, B 01 and the end
// of string 1.  The word 0x12 holds the bits 0 1 0 0 1 0 ...: from bit 0
// "BA" (ID 7), from bit 2 "A" (ID 8).  180 bytes.
Bytes TwoStringTable();
// That table decoded in the plain layout.
Bytes TwoStringText();

// Checks the three lines every run starts with: the title, the version line
// with a build date and time in the compiler's form, and a blank line.
void ExpectBanner(const RunResult& run);
// The lines of a run after its banner.
std::vector<std::string> AfterBanner(const RunResult& run);
// The twelve usage lines.
std::vector<std::string> UsageLines();

// The first line after the banner of a -d run and of a -c run.
inline const std::string kTlkHeader = "---- Converting TLK into TXT. --------------------------------";
inline const std::string kTxtHeader = "---- Converting TXT into TLK. --------------------------------";

// The lines of a -d run that gets as far as writing, up to and including
// "\twriting output file.": `count` ID and offset pairs used, `nulls` left
// out as null, and under -i (`ignored` not -1) the count of empty texts left
// out.
std::vector<std::string> DecodeProgress(int count, int nulls, int ignored = -1);
// The same for a -c run: `count` entries parsed, `used` distinct characters
// (the end of string included), and under -a (`added` not -1) the count of
// texts given an ID prefix.
std::vector<std::string> CompileProgress(int count, int used, int added = -1);
// The lines of a run that succeeded after `progress`: a blank line and
// "Complete.".
std::vector<std::string> Completed(std::vector<std::string> progress);

// `lines` followed by `more`.
template <typename T>
std::vector<T> Joined(std::vector<T> lines, const std::vector<T>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// An entry of a hand-made text: its ID text and its string, verbatim.
struct TextEntry {
  std::u16string id;
  std::u16string text;
};
// The nesting layout: {ID}, {text} with raw line breaks, an empty line.
std::u16string NestingText(const std::vector<TextEntry>& entries);
// The XML layout: the declaration and one list of elements, texts verbatim.
std::u16string XmlText(const std::vector<TextEntry>& entries);

}  // namespace strandel::test

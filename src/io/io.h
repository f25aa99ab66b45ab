// strandel io: everything the converters do with files, the console and the
// platform.  Only the front end (app) uses it; the libraries below work on
// memory and sinks (base) and never touch a file.
//
// Inputs are read whole with ReadWholeFile; every output is written through
// one OutputFile, which stages a regular file under a temporary name and
// replaces the target only once everything reached the disk.  Every failure
// gives its errno-style reason (DescribeError turns it into words), and the
// writes are checked to the end (short writes, a full disk, a failing close),
// so a conversion is never reported complete when its output did not reach
// the file.  The checks the front end makes before a run (is the output the
// input, is it standard output, what does it hold now) are here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/base.h"

namespace strandel {

// ---- Files ------------------------------------------------------------------

// The system's description of an errno-style error code ("No such file or
// directory"), for the reasons printed on standard error.
std::string DescribeError(int error);

// Reads the whole file `file` into `buff` (replacing its contents): a
// regular file by its size; anything else that reads (standard input as
// /dev/stdin, a pipe, a fifo, a device) to its end.  False when the file
// cannot be opened, is a folder, is 4 GiB or larger (sizes in this program
// are 32-bit counts), or delivers fewer bytes than its size (it shrank while
// being read).  On false `buff` is left empty and, if `error` is given, it
// receives the errno-style reason (EISDIR for a folder, EFBIG for a file too
// large, EIO for one that shrank).
bool ReadWholeFile(const char* file, FileBytes& buff, int* error = nullptr);

// An input file's bytes for a run that only reads them: a regular file
// mapped into memory (no copy, and no fresh memory to fill), anything else
// read whole as ReadWholeFile reads it.
//
// A mapping shows the file as it is on the disk, so a file cut short by
// another program while it is mapped would fault on the pages past its new
// end (SIGBUS on POSIX systems).  Those faults are caught: the pages read as
// zeros from then on and Damaged() tells of it, so that the caller can
// refuse the run as it refuses a file that shrank while being read (EIO).
// On Windows the file is always read: a page of a view the system fails to
// bring in (a network share gone) would end the run.  A program that keeps
// writing into the file while it is read can change the bytes between two
// reads, as with any mapping: the readers of this program check every value
// they read, so that costs a wrong result at worst, never a read outside the
// file.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Release(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Whether the bytes are a mapping of the file (else they were read).
  bool mapped() const { return view_ != nullptr; }
  // Whether part of the mapping could not be read since it was made (the
  // file shrank, or the system failed to read a page of it).
  bool Damaged() const;
  // Unmaps the file or frees its bytes; the object is then empty.
  void Release();

 private:
  friend bool MapWholeFile(const char* file, InputFile& input, int* error);
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* view_ = nullptr;  // the mapping, or null
  int watch_ = -1;        // POSIX: the mapping's place among those whose faults are caught
  FileBytes bytes_;       // the bytes read, when the file is not mapped
};

// Maps the whole of `file` into `input` (replacing what it held), or reads
// it where it cannot be mapped (not a regular file; an empty one).  False
// for the same reasons as ReadWholeFile, with `input` left empty.
bool MapWholeFile(const char* file, InputFile& input, int* error = nullptr);

// How an OutputFile gets its bytes to the target.
enum class OutputStaging {
  kDirect,          // written through as it is: a device, a pipe, a folder (refused)
  kBeside,          // a temporary file in the target's folder, renamed over it
  kElsewhere,       // a temporary file in the temporary folder (or memory), copied over it
  kStandardOutput,  // staged like kElsewhere, then written through standard output's descriptor
};

// The output file of a conversion.
//
// A regular file (or a name that does not exist yet) is staged: the bytes go
// to a temporary file ".strandel-XXXXXX.tmp" in the target's folder, which is
// flushed to the disk and replaces the target atomically in Commit() once
// everything has been written (the folder is flushed after the rename).  A
// symbolic link is followed to the file it finally names, which is staged in
// its own folder; the link stays a link.  A link that stands in a sticky
// folder anyone may write into and belongs to neither that folder's owner
// nor the caller is not followed (EACCES, with a reason of its own).  The
// replacement keeps the old file's mode, and its owner and group where the
// process may set them; other hard links to the old file keep the old
// contents.
//
// A file the user may write in a folder they may not write into cannot have
// a temporary file beside it: the bytes are staged in the temporary folder
// ($TMPDIR, else /tmp; in memory if no file can be made there) and copied
// over the target in Commit(), under an advisory lock on the target, so a
// refused run leaves it whole and two runs do not mix.  The file standard
// output is open on (/dev/stdout, /proc/self/fd/1, or its path) is staged
// the same way and then written through standard output's own descriptor,
// at its offset (appended under >>), never truncated or replaced.  Devices
// and pipes are written directly, and so is a file the user may not write
// (it is refused as a plain open refuses it).
//
// Destroyed without a successful Commit(), the output closes and removes its
// temporary file, so an existing target keeps its old contents; SIGINT,
// SIGTERM and SIGHUP remove it too before they end the process (the first
// Open installs the handlers; a signal ignored at start stays ignored), and
// SIGXFSZ is ignored so a file-size limit fails a write like a full disk.
// Only a signal that cannot be caught (SIGKILL) leaves the temporary file.
// error() gives the errno-style reason of the first failure of any step;
// reason() the words for it.
class OutputFile final : public ByteSink {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const char* target);
  bool Write(const std::uint8_t* data, std::size_t size) override;
  // Closes the handle and moves (or copies) a staged output over the target.
  bool Commit();
  int error() const { return error_; }
  // Why the output failed, in words: DescribeError(error()) unless a step
  // has more to say.
  std::string reason() const { return reason_.empty() ? DescribeError(error_) : reason_; }
  OutputStaging staging() const { return staging_; }
  bool staged() const { return staging_ != OutputStaging::kDirect; }

 private:
  void Discard();
  bool OpenStageElsewhere();
  bool CopyStage(int to, bool replace);

  std::string target_;         // as given
  std::string staged_target_;  // the file the temporary file replaces (links followed)
  std::string temp_;           // the temporary file beside the target, while there is one
  std::string reason_;         // words for error_ when DescribeError has too few
  FileBytes memory_;           // the staged bytes when the temporary folder holds no file
  std::uint64_t written_ = 0;  // bytes staged
  std::uint64_t started_ = 0;  // bytes staged in a file whose writing to the disk has been started
  int fd_ = -1;                // where Write puts the bytes
  int targetFd_ = -1;          // the target, opened to be written over (kElsewhere)
  int error_ = 0;
  OutputStaging staging_ = OutputStaging::kDirect;
  bool inMemory_ = false;
  bool noted_ = false;  // temp_ is the file a signal removes
};

// ---- Looking at paths before a run ------------------------------------------

// Whether `a` and `b` name the same existing file (same device and inode,
// links followed), however each path is spelled.
bool IsSameFile(const char* a, const char* b);

// Whether `file` names the file that standard output is (same device and
// inode: "/dev/stdout" or "/proc/self/fd/1", or the path of the file standard
// output was redirected into), a pipe or terminal included.
bool IsStandardOutput(const char* file);

// What a path names now, links followed.
struct PathInfo {
  bool exists = false;
  bool regular = false;            // a regular file (not a folder, device or pipe)
  std::uint64_t size = 0;          // of a regular file
  std::vector<std::uint8_t> head;  // a regular file's first bytes, as many as asked for and
                                   // present; empty when it cannot be read
};
PathInfo InspectPath(const char* file, std::size_t headSize);

// Removes the file `file` names (a link itself, not what it names): for the
// outputs an earlier run left that this run makes stale.  False, with the
// errno-style reason in `error` if given, when it could not.
bool RemoveFile(const char* file, int* error = nullptr);

// ---- Console --------------------------------------------------------------
//
// Standard output carries the banner, the progress lines and the result
// line; standard error carries everything else meant for people: warnings
// and the reasons of failures.

// How console lines are routed, set once by the front end before any
// conversion runs.
struct ConsoleMode {
  bool quiet = false;     // progress lines (PrintLine, PrintCount) are not printed
  bool toStderr = false;  // lines meant for standard output go to standard error
};
void SetConsoleMode(const ConsoleMode& mode);

// One line of narrow text on standard output, ended and flushed at once so
// that progress is visible while a long stage runs.
void PrintLine(std::string_view line);
// A count line: `label` followed by `count` as plain decimal digits.
void PrintCount(std::string_view label, std::uint64_t count);
// The result line: as PrintLine, but printed under quiet too.
void PrintResultLine(std::string_view line);
// Whether every result line so far reached its stream: false once a write or
// a flush failed (a full disk, a closed pipe), for a command whose lines are
// its output.
bool ResultLinesWritten();
// One line on standard error, "strandel: " in front of `line`.
void PrintNote(std::string_view line);

// What a command puts on standard output through a StandardOutputSink.
enum class StandardOutputKind {
  // Lines for people and line-oriented tools (a diff's lines, IDs one a
  // line, a check's lines, JSON whose strings escape every line break),
  // each ended by LF: they end as every console line of the program ends,
  // CR LF on Windows, where the C runtime's text mode widens each LF.
  kLines,
  // Data whose bytes are the format's own (CSV, which puts CR LF between
  // records and may hold a lone LF inside a quoted cell): they go out as
  // they are, on Windows too.
  kData,
};

// Standard output as a sink of bytes, for commands whose output is their
// report (a diff, a check's problems).  Lines are ended as `kind` says; for
// data, standard output is in binary mode on Windows while the sink lives,
// so a CR LF stays CR LF and an LF is not widened.  Write answers false once
// the stream failed (a closed pipe, a full disk).
class StandardOutputSink final : public ByteSink {
 public:
  explicit StandardOutputSink(StandardOutputKind kind);
  ~StandardOutputSink();
  StandardOutputSink(const StandardOutputSink&) = delete;
  StandardOutputSink& operator=(const StandardOutputSink&) = delete;
  bool Write(const std::uint8_t* data, std::size_t size) override;
  // Flushes what the stream holds; false if that failed.
  bool Flush();

 private:
#ifdef _WIN32
  int previousMode_ = -1;  // the mode binary mode replaced, given back at the end; -1 if none
#endif
};
// Whether standard output is a terminal that shows colours: a terminal,
// TERM set and not "dumb", and NO_COLOR not set.  Always false on Windows,
// whose consoles show the escapes only when asked to.
bool StandardOutputTakesColour();

// The reasons of the two file failures, as one note each:
//   strandel: cannot read 'PATH': REASON
//   strandel: cannot write 'PATH': REASON
void ReportReadFailure(std::string_view path, int error);
void ReportWriteFailure(std::string_view path, int error);
void ReportWriteFailure(std::string_view path, std::string_view reason);

// Prints the warnings collected so far on standard error, one note each
// ("strandel: warning: ..."), and forgets them.
void PrintWarnings(Warnings& warnings);

// ---- Windows ---------------------------------------------------------------
//
// Paths travel through the program as UTF-8 (the front end converts the
// UTF-16 command line once); the system's wide file interfaces take UTF-16,
// so every path is converted at this boundary and nowhere else.  Windows
// names may hold unpaired surrogates, which UTF-8 cannot carry: they are
// written as the three bytes their code point would have (the generalised
// UTF-8 known as WTF-8), so a name converts to UTF-8 and back unchanged.
#ifdef _WIN32
// UTF-8 (or WTF-8) to UTF-16.  Malformed bytes become U+FFFD.
std::wstring WidePath(std::string_view path);
// UTF-16 to UTF-8; an unpaired surrogate becomes its WTF-8 bytes.
std::string NarrowPath(std::wstring_view path);
// The errno-style code of a Windows error (GetLastError()), so that
// DescribeError and the callers' reasons work as on other systems.
int ErrnoFromWindowsError(unsigned long error);
// The same for a failure to open or replace `path`, told apart as POSIX
// systems tell them: a folder refused for access is EISDIR, and a path
// through a file as if it were a folder is ENOTDIR.
int ErrnoForPath(const std::wstring& path, unsigned long error);
#endif

}  // namespace strandel

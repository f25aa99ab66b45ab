// strandel io: everything the converters do with files and the console.
//
// All file traffic goes through three whole-file helpers.  They take the path
// exactly as it came from the command line and answer with a boolean; the
// converters turn false into their result code (-3 for reading, -4 for
// writing).  Unlike a bare stream, the writing helpers check every step after
// opening too (short writes, a full disk, a failing close), so a conversion is
// never reported complete when its output did not reach the file.
//
// StagedOutput lets a converter build its output under a temporary name next to
// the target and move it into place only once everything was written, so a
// failed run never destroys an existing output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strandel {

// The system's description of an errno-style error code ("No such file or
// directory"), for the reasons printed on standard error.
std::string DescribeError(int error);

// Reads the whole regular file `file` into `buff` (replacing its contents).
// False when the file cannot be opened, is not a regular file, is 4 GiB or
// larger (sizes in this program are 32-bit counts), or delivers fewer bytes
// than its size (it shrank while being read).  On false `buff` is left empty
// and, if `error` is given, it receives the errno-style reason (EISDIR for a
// directory, EINVAL for another non-regular file, EFBIG for a file too large,
// EIO for one that shrank).
bool ReadWholeFile(const char* file, std::vector<std::uint8_t>& buff, int* error = nullptr);

// Creates `file` or truncates it, then writes `length` bytes of `buff`.
// True only when every byte was written and the file was closed cleanly.
bool WriteWholeFile(const char* file, const std::uint8_t* buff, std::size_t length);

// As WriteWholeFile, but the bytes go to the end of an existing file; a
// missing file is created.
bool AppendToFile(const char* file, const std::uint8_t* buff, std::size_t length);

// An output that is written under a temporary name in the target's directory
// and renamed over the target by Commit().  Where that cannot work (the target
// exists but is not a regular file, e.g. a device, a pipe or a symbolic link,
// or may not be written by the user, or no temporary file can be made in that
// directory) the output is written to the target directly, as a plain write
// would.  A StagedOutput that is destroyed without a successful Commit()
// removes its temporary file, so the old target is left exactly as it was.
class StagedOutput {
 public:
  explicit StagedOutput(const char* target);
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Where the pieces of the output are to be written.
  const char* path() const;
  // Whether the output goes through a temporary file (false: written directly).
  bool staged() const { return !temp_.empty(); }
  // Moves the finished temporary file over the target.  False if that fails;
  // the temporary file is then removed.
  bool Commit();

 private:
  std::string target_;
  std::string temp_;
};

// Where bytes of an output go: a file, a buffer in memory, a buffering
// layer.  Write answers false once anything failed; a sink that failed stays
// failed.
class ByteSink {
 public:
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;

 protected:
  ByteSink() = default;
  ~ByteSink() = default;
  ByteSink(const ByteSink&) = default;
  ByteSink& operator=(const ByteSink&) = default;
};

// A sink that keeps everything in memory (tests, fuzzers, the benchmark).
class MemorySink final : public ByteSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

// Gathers small writes into blocks of `kBlockSize` bytes before they reach
// the sink below, so a file gets one system call per block.
class BufferedSink final : public ByteSink {
 public:
  // One write call per megabyte: large enough that the calls cost nothing,
  // small enough to stay in cache (a buffer the size of the whole output
  // costs more in page faults than it saves).
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  explicit BufferedSink(ByteSink& below);
  bool Write(const std::uint8_t* data, std::size_t size) override;
  // Room for at least `size` more bytes at the end of the buffer, flushing
  // first if needed; nullptr once the sink below has failed.  The caller
  // fills up to `size` bytes and reports how many with Commit.  `size` must
  // be at most kBlockSize.
  std::uint8_t* Reserve(std::size_t size);
  void Commit(std::size_t used) { fill_ += used; }
  // Sends everything buffered to the sink below.
  bool Flush();
  bool failed() const { return failed_; }

 private:
  ByteSink& below_;
  std::vector<std::uint8_t> buffer_;
  std::size_t fill_ = 0;
  bool failed_ = false;
};

// The output file of a conversion, written through one open handle.
//
// A regular file (or a name that does not exist yet) is staged: the bytes go
// to a temporary file in the target's folder, which replaces the target
// atomically in Commit() once everything has been written.  Devices and pipes
// are written directly.  Destroyed without a successful Commit(), the output
// closes and removes its temporary file, so an existing target keeps its old
// contents.  error() gives the errno-style reason of the first failure.
class OutputFile final : public ByteSink {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const char* target);
  bool Write(const std::uint8_t* data, std::size_t size) override;
  // Closes the handle and moves a staged file over the target.
  bool Commit();
  int error() const { return error_; }
  bool staged() const { return !temp_.empty(); }

 private:
  void Discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
};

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
// One line on standard error, "strandel: " in front of `line`.
void PrintNote(std::string_view line);

// The reasons of the two file failures, as one note each:
//   strandel: cannot read 'PATH': REASON
//   strandel: cannot write 'PATH': REASON
void ReportReadFailure(std::string_view path, int error);
void ReportWriteFailure(std::string_view path, int error);

// Warnings of one run, printed on standard error in groups: the first
// `kShownPerKind` lines of each kind, then one "... and N more" line.
class Warnings {
 public:
  static constexpr std::size_t kShownPerKind = 5;
  // `kind` names the group in the closing line ("strings the plain layout
  // cannot carry"); `line` is the whole warning ("ID 12 (entry 3): ...").
  void Add(std::string_view kind, std::string line);
  std::size_t size() const { return total_; }
  // Prints every group in the order its first warning came, then forgets them.
  void Print();

 private:
  struct Group {
    std::string kind;
    std::vector<std::string> shown;
    std::size_t more = 0;
  };
  std::vector<Group> groups_;
  std::size_t total_ = 0;
};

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
#endif

}  // namespace strandel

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

// Reads the whole regular file `file` into `buff` (replacing its contents).
// False when the file cannot be opened, is not a regular file, is 4 GiB or
// larger (sizes in this program are 32-bit counts), or delivers fewer bytes
// than its size (it shrank while being read).  On false `buff` is left empty.
bool ReadWholeFile(const char* file, std::vector<std::uint8_t>& buff);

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

// One line of narrow text on standard output, ended and flushed at once so
// that progress is visible while a long stage runs.
void PrintLine(std::string_view line);
// A count line: `label` followed by `count` as plain decimal digits.
void PrintCount(std::string_view label, std::uint64_t count);

}  // namespace strandel

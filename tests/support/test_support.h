// Shared helpers of the test programs: files in a private temporary folder,
// UTF-16LE fixtures, and running the built program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tlk/tlk.h"

namespace strandel::test {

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

Bytes ReadBytes(const std::string& file);  // empty if missing
void WriteBytes(const std::string& file, const Bytes& bytes);
bool FileExists(const std::string& file);

// UTF-16LE bytes of `text`, with no byte-order mark added.
Bytes Utf16Le(std::u16string_view text);
// UTF-16LE bytes of U+FEFF followed by `text`: a text file as the program writes it.
Bytes TextFile(std::u16string_view text);
// Bytes of little-endian 32-bit values.
Bytes Words(const std::vector<std::uint32_t>& values);
Bytes Concat(const Bytes& a, const Bytes& b);

// A talk table image built by hand: the 120-byte prefix the writer uses, the
// root record with the offsets of the three lists given here and the lists.
// `records` are (ID, bit offset) pairs.
Bytes MakeTalkTable(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records,
                    const std::vector<std::int32_t>& treeValues, const std::vector<std::uint32_t>& words);

struct RunResult {
  int status = 0;          // exit status as the program returned it (-5, not 251)
  std::string out;         // everything written to standard output
  std::vector<std::string> lines;  // `out` split at line feeds (the last, empty piece dropped)
};
// Runs the built strandel with `args` (argv[1]...), in `cwd` if not empty.
RunResult RunStrandel(const std::vector<std::string>& args, const std::string& cwd = "");

// How RunStrandelWith sets up the child process.
struct RunOptions {
  std::string cwd;                       // working folder, if not empty
  std::vector<std::string> environment;  // "NAME=value" entries added to (or replacing in) the inherited environment
  long long fileSizeLimit = -1;          // if 0 or more: RLIMIT_FSIZE in bytes, with SIGXFSZ ignored, so a
                                         // write past it fails with EFBIG instead of killing the program
};
// RunStrandel with more control over the child; RunStrandel(args, cwd) is
// RunStrandelWith(args, {cwd}).
RunResult RunStrandelWith(const std::vector<std::string>& args, const RunOptions& options);

// Checks the three lines every run starts with: the title, the version line
// with a build date and time in the compiler's form, and a blank line.
void ExpectBanner(const RunResult& run);
// The lines of a run after its banner.
std::vector<std::string> AfterBanner(const RunResult& run);
// The twelve usage lines.
std::vector<std::string> UsageLines();

}  // namespace strandel::test

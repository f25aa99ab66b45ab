// Checks on the output path made before anything is printed or written.
//
// Console routing: the data of a conversion and its console lines must never
// land in one file.  When the output path names the file that standard output
// already is (a redirection such as `strandel -d in.tlk /dev/stdout > out.txt`,
// or /proc/self/fd/1, or a pipe), the text would be written through one
// handle and the banner and result lines through another, each at its own
// offset, and the result line would overwrite part of the data.  Then every
// console line goes to standard error instead, banner included.
//
// Guards: mistakes that would destroy a file the user did not mean to replace
// are refused as option errors:
//   - the output is the input itself (the same file however the two paths
//     are spelled): the input would be replaced by its own conversion;
//   - decoding (-d) over an existing file that starts with the GFF magic: a
//     table given as the second path too, as a shell glob such as `*.tlk`
//     would, or a GFF container of another type, binary game data that no
//     text is meant to replace either;
//   - compiling (-c) over an existing non-empty file that is not a talk table:
//     most likely the edited text itself, or another file.  A talk table is
//     a GFF container whose file type is "TLK " (whatever its version); a
//     GFF container of another type is game data the table would destroy.
// So a GFF container of another type is replaced by neither direction
// without -f.
// -f lifts the last two (the user means to replace a file of the other kind);
// nothing lifts the first.  Replacing an output of the same kind (a table by
// a table, a text by a text) is what users do all day and stays silent.  Only
// regular files are looked at: devices and pipes are written through, and so
// is the file standard output is open on (the output goes after what it
// holds, replacing nothing), which only the first guard looks at.
#include <algorithm>

#include "app/app.h"
#include "io/io.h"

namespace strandel {

namespace {

constexpr std::size_t kGffMagicSize = 4;
// A GFF container's header names its file type in bytes 12 to 15.
constexpr std::size_t kFileTypeOffset = 12;
constexpr std::size_t kHeadSize = kFileTypeOffset + 4;

// Every GFF container starts with these four bytes.
bool StartsWithGffMagic(const std::vector<std::uint8_t>& head) {
  const std::vector<std::uint8_t>& header = GetFixedPrefix().header;
  return head.size() >= kGffMagicSize && std::equal(head.begin(), head.begin() + kGffMagicSize, header.begin());
}

// A talk table: the GFF magic and the file type "TLK ", as the header this
// program writes has them.  Its version and platform do not matter here: a
// table is replaced by a table.
bool IsTalkTable(const std::vector<std::uint8_t>& head) {
  const std::vector<std::uint8_t>& header = GetFixedPrefix().header;
  return StartsWithGffMagic(head) && head.size() >= kHeadSize &&
         std::equal(head.begin() + kFileTypeOffset, head.begin() + kHeadSize, header.begin() + kFileTypeOffset);
}

}  // namespace

ConsoleMode ConsoleModeFor(const char* output, const OptionFlags& flags) {
  ConsoleMode mode;
  mode.quiet = flags.quiet;
  mode.toStderr = output != nullptr && IsStandardOutput(output);
  return mode;
}

int CheckOutputGuards(const char* input, const char* output, bool compiling, const OptionFlags& flags,
                      std::string& line) {
  line.clear();
  const PathInfo existing = InspectPath(output, kHeadSize);
  if (!existing.regular) return kSuccess;
  if (IsSameFile(input, output)) {
    line = std::string("ERROR: Output path is the input file. ") + output;
    return kOptionError;
  }
  // Standard output's own file is written through its descriptor, after
  // what it holds (a shell's `>>`): nothing in it is replaced.
  if (IsStandardOutput(output)) return kSuccess;
  // -f, or a file whose first bytes cannot be read: nothing to tell.
  if (flags.force || (existing.size != 0 && existing.head.empty())) return kSuccess;
  if (!compiling && StartsWithGffMagic(existing.head)) {
    line = std::string("ERROR: Output file is a TLK file; -f replaces it. ") + output;
    return kOptionError;
  }
  if (compiling && !IsTalkTable(existing.head) && existing.size != 0) {
    line = std::string("ERROR: Output file is not a TLK file; -f replaces it. ") + output;
    return kOptionError;
  }
  return kSuccess;
}

}  // namespace strandel

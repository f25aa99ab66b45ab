// Looking at paths before a run, on POSIX systems: what an output path holds,
// and whether two paths (or a path and standard output) are one file; and
// removing a file a run made stale.
//
// ---------------------------------------------------------------------------
// A look at what an output path holds before it is replaced.
//
// The file is opened without waiting (O_NONBLOCK: a fifo with no writer
// would otherwise block the open) and only a regular file is read from.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/io.h"

namespace strandel {

PathInfo InspectPath(const char* file, std::size_t headSize) {
  PathInfo result;
  if (file == nullptr) return result;
  struct stat info {};
  if (::stat(file, &info) != 0) return result;
  result.exists = true;
  result.regular = S_ISREG(info.st_mode);
  if (!result.regular) return result;
  result.size = static_cast<std::uint64_t>(info.st_size);

  const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return result;
  std::vector<std::uint8_t> head(headSize);
  std::size_t done = 0;
  while (done < headSize) {
    const ssize_t got = ::read(fd, head.data() + done, headSize - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  head.resize(done);
  result.head = std::move(head);
  return result;
}

// ---------------------------------------------------------------------------
// Telling whether two paths, or a path and standard output, are one file.
//
// A path can be spelled in many ways (relative or absolute, through links,
// "./a" and "a", "/dev/stdout" and "/proc/self/fd/1"); the file behind it is
// known by its device and inode number.

namespace {

bool SameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool IsSameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  struct stat first {};
  struct stat second {};
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && SameIdentity(first, second);
}

bool IsStandardOutput(const char* file) {
  if (file == nullptr) return false;
  struct stat out {};
  struct stat named {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(file, &named) == 0 && SameIdentity(out, named);
}

bool RemoveFile(const char* file, int* error) {
  if (::unlink(file) == 0) return true;
  if (error != nullptr) *error = errno;
  return false;
}

}  // namespace strandel

// Telling whether two paths, or a path and standard output, are one file.
//
// A path can be spelled in many ways (relative or absolute, through links,
// "./a" and "a", "/dev/stdout" and "/proc/self/fd/1"); the file behind it is
// known by its device and inode number.
#include <sys/stat.h>
#include <unistd.h>

#include "io/io.h"

namespace strandel {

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

}  // namespace strandel

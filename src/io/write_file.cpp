// Writing an output file, whole or piece by piece.
//
// Every call opens, writes and closes its own descriptor, so a talk table that
// is written in several pieces reopens the file for each one.  The write is
// checked to the end: a short write, a full disk (ENOSPC, as /dev/full gives)
// and a failing close all make the helper answer false.
#include "io/io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace strandel {

namespace {

// New files get the usual permissions, narrowed by the user's umask.
constexpr mode_t kNewFileMode = 0666;

bool WriteWithFlags(const char* file, const std::uint8_t* buff, std::size_t length, int flags) {
  if (file == nullptr || (buff == nullptr && length != 0)) return false;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_CLOEXEC | flags, kNewFileMode);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::write(fd, buff + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

bool WriteWholeFile(const char* file, const std::uint8_t* buff, std::size_t length) {
  return WriteWithFlags(file, buff, length, O_TRUNC);
}

bool AppendToFile(const char* file, const std::uint8_t* buff, std::size_t length) {
  return WriteWithFlags(file, buff, length, O_APPEND);
}

}  // namespace strandel

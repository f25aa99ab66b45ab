// The output file of a conversion, written through one open handle.
//
// If the target were written directly, a failure half-way (a full disk, a
// vanished directory) would leave a truncated file where the user's old
// output was.  Instead the bytes go to a fresh file beside the target (same
// directory, so the final rename(2) is atomic and never copies) and only a
// complete output replaces the target.  The temporary file takes the
// target's permission bits, or the permissions a newly created file would
// get, so the rename changes nothing the user can see except the contents.
//
// Targets that are not regular files are written directly: renaming over
// /dev/null or a pipe would replace the special file itself instead of
// writing through it.  So is a file the user may not write, so that it is
// refused exactly as a plain open would refuse it.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/io.h"

namespace strandel {

namespace {

// Permission bits a plain create would give: 0666 narrowed by the umask.
// umask(2) can only be read by setting it, so it is set and put straight back;
// the program is single-threaded.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool OutputFile::Open(const char* target) {
  Discard();
  error_ = 0;
  if (target == nullptr) {
    error_ = EINVAL;
    return false;
  }
  target_ = target;
  struct stat info {};
  bool direct = false;
  mode_t mode = NewFileMode();
  if (::lstat(target, &info) == 0) {
    if (!S_ISREG(info.st_mode) || ::access(target, W_OK) != 0) {
      direct = true;
    } else {
      mode = info.st_mode & 07777;
    }
  }
  if (!direct) {
    const std::size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string temp = dir + ".strandel-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0 && ::fchmod(fd, mode) == 0) {
      fd_ = fd;
      temp_ = std::move(temp);
      return true;
    }
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
    }
  }
  fd_ = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool OutputFile::Write(const std::uint8_t* data, std::size_t size) {
  if (error_ != 0) return false;
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd_, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error_ = put < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool OutputFile::Commit() {
  if (error_ != 0 || fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    Discard();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error_ = errno;
    Discard();
    return false;
  }
  if (temp_.empty()) return true;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace strandel

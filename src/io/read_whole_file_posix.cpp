// Reading an input file whole.
//
// Both converters want their entire input in memory at once: a talk table is
// addressed by offsets from its start, and the text parsers make one pass
// over all code units.  The file is read with one allocation of its exact
// size, which is not zero-filled first (FileBytes): read() writes every
// byte.  Anything else that can be read (standard input as /dev/stdin, a
// pipe, a fifo, a shell's `<(...)`, a device) has no size to allocate for:
// it is read to its end, as cat would, in blocks that double as they fill,
// up to the same 4 GiB limit.  A folder is refused.
#include "io/io.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace strandel {

namespace {

// Sizes are 32-bit counts throughout the file formats, so anything larger
// cannot be a file this program understands.
constexpr std::uint64_t kMaxFileSize = UINT32_MAX;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Files from this size on are read in parts side by side.  Below it a
// second thread costs more than it saves (starting one takes tens of
// microseconds; a megabyte is read in a fraction of a millisecond when its
// pages are warm).
constexpr std::size_t kSplitReadFrom = std::size_t{8} << 20;
constexpr std::size_t kMostReadParts = 4;
static_assert(kSplitReadFrom >= 2 * kLargeAllocation, "each part is a large block's worth at least");

// Reads bytes [from, to) of the file into data + from; 0, or the errno-style
// reason (EIO when the file ends before `to`: it shrank after fstat).
int ReadRange(int fd, std::uint8_t* data, std::size_t from, std::size_t to) {
  while (from < to) {
    const ssize_t got = ::pread(fd, data + from, to - from, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    from += static_cast<std::size_t>(got);
  }
  return 0;
}

// Reads `fd`, which has no size known in advance, to its end into `buff`;
// 0 or the errno-style reason (EFBIG past kMaxFileSize).  The buffer doubles
// as it fills, so the time stays linear in what is read.
int ReadToEnd(int fd, FileBytes& buff) {
  constexpr std::size_t kFirstSize = std::size_t{1} << 16;
  std::size_t fill = 0;
  buff.resize(kFirstSize);
  for (;;) {
    if (fill == buff.size()) {
      if (buff.size() > kMaxFileSize) return EFBIG;
      buff.resize(buff.size() * 2);
    }
    const ssize_t got = ::read(fd, buff.data() + fill, buff.size() - fill);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    fill += static_cast<std::size_t>(got);
  }
  if (fill > kMaxFileSize) return EFBIG;
  buff.resize(fill);
  return 0;
}

}  // namespace

bool ReadWholeFile(const char* file, FileBytes& buff, int* error) {
  int ignored = 0;
  int& reason = error != nullptr ? *error : ignored;
  reason = 0;
  buff.clear();
  if (file == nullptr) {
    reason = EINVAL;
    return false;
  }
  // A fifo is opened as cat opens it: the open waits for a writer.
  FileDescriptor fd(::open(file, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    reason = errno;
    return false;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    reason = errno;
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = EISDIR;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = ReadToEnd(fd.get(), buff);
    if (reason != 0) {
      buff.clear();
      buff.shrink_to_fit();
    }
    return reason == 0;
  }
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) {
    reason = EFBIG;
    return false;
  }

  const auto size = static_cast<std::size_t>(info.st_size);
  buff.resize(size);  // no zero-filling: see FileBytes
  // A large file is read in parts at once (two from kSplitReadFrom on, up
  // to four from twice that).  Most of the time of a read goes to the first
  // touch of the fresh pages it fills, and each thread touches as many
  // pages in the same time.
  const std::size_t parts = size < kSplitReadFrom ? 1 : ThreadsFor(size, kSplitReadFrom / 2, kMostReadParts);
  std::vector<int> reasons(parts, 0);
  const int descriptor = fd.get();
  std::uint8_t* const data = buff.data();
  const auto read = [&](std::size_t part) {
    reasons[part] = ReadRange(descriptor, data, size / parts * part, part + 1 == parts ? size : size / parts * (part + 1));
  };
  if (parts == 1) {
    read(0);
  } else {
    RunInParts(parts, read);
  }
  for (const int found : reasons) {
    if (found == 0) continue;
    reason = found;
    buff.clear();
    buff.shrink_to_fit();
    return false;
  }
  return true;
}

}  // namespace strandel

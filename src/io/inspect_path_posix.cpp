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

}  // namespace strandel

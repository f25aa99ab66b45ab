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
//
// A command that only reads two large tables maps them instead
// (MapWholeFile): the bytes stay where the system keeps the file, so there
// is no copy and no fresh memory to clear and fill, which costs more than
// the read itself on a large file.
#include "io/io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace strandel {

namespace {

// Sizes are 32-bit counts throughout the file formats, so anything larger
// cannot be a file this program understands.
constexpr std::uint64_t kMaxFileSize = UINT32_MAX;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(-1); }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Files from this size on are read as two halves side by side.  Below it a
// second thread costs more than it saves (starting one takes tens of
// microseconds; a megabyte is read in a fraction of a millisecond when its
// pages are warm).
constexpr std::size_t kSplitReadFrom = std::size_t{8} << 20;
static_assert(kSplitReadFrom >= 2 * kLargeAllocation, "each half is a large block's worth at least");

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


// Opens `file` for reading and takes its status; false with the reason.
bool OpenInput(const char* file, FileDescriptor& fd, struct stat& info, int& reason) {
  if (file == nullptr) {
    reason = EINVAL;
    return false;
  }
  // A fifo is opened as cat opens it: the open waits for a writer.
  fd.Reset(::open(file, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    reason = errno;
    return false;
  }
  if (::fstat(fd.get(), &info) != 0) {
    reason = errno;
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = EISDIR;
    return false;
  }
  if (S_ISREG(info.st_mode) &&
      (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxFileSize)) {
    reason = EFBIG;
    return false;
  }
  return true;
}

// Reads the open file whole into `buff`; 0 or the reason.
int ReadOpened(int descriptor, const struct stat& info, FileBytes& buff) {
  if (!S_ISREG(info.st_mode)) return ReadToEnd(descriptor, buff);
  const auto size = static_cast<std::size_t>(info.st_size);
  buff.resize(size);  // no zero-filling: see FileBytes
  // A large file is read as two halves at once.  Most of the time of a read
  // goes to the first touch of the fresh pages it fills, and two threads
  // touch twice as many pages in the same time.
  int firstReason = 0, secondReason = 0;
  std::uint8_t* const data = buff.data();
  RunInHalves(size, kSplitReadFrom, [&](std::size_t from, std::size_t to) {
    (from == 0 ? firstReason : secondReason) = ReadRange(descriptor, data, from, to);
  });
  return firstReason != 0 ? firstReason : secondReason;
}

// The mappings whose faults are caught (see InputFile).  A fault in a
// mapped file's pages past its end, after another program cut it short,
// arrives as SIGBUS with the faulting address; the handler puts a page of
// zeros in the place of the faulting one, marks the mapping, and returns,
// so that the read is made again and gives zeros.  A SIGBUS anywhere else
// goes to the action that was there before.  The table is a fixed array of
// lock-free atomics, as a signal handler may read them, and the handler
// makes no call but mmap, sigaction and raise (system calls); a mapping
// beyond the table's slots is not made (the file is read instead).
struct WatchedMapping {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};  // 0: the slot is free
  std::atomic<bool> damaged{false};
};
constexpr int kWatchedMappings = 16;
WatchedMapping watched[kWatchedMappings];
struct sigaction earlierAction {};
std::uintptr_t pageSize = 4096;

void CatchMappingFault(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (WatchedMapping& mapping : watched) {
    const std::uintptr_t end = mapping.end.load();
    if (end == 0 || address < mapping.begin.load() || address >= end) continue;
    void* const page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      mapping.damaged.store(true);
      return;
    }
    break;
  }
  // Not one of ours: the earlier action's.
  if ((earlierAction.sa_flags & SA_SIGINFO) != 0 && earlierAction.sa_sigaction != nullptr) {
    earlierAction.sa_sigaction(signal, info, context);
    return;
  }
  if (earlierAction.sa_handler != SIG_DFL && earlierAction.sa_handler != SIG_IGN &&
      earlierAction.sa_handler != nullptr) {
    earlierAction.sa_handler(signal);
    return;
  }
  // The default action: ended by the signal once the handler is gone (a
  // faulting read runs again on return and faults again; a signal sent by
  // a process is sent once more).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  if (info->si_code <= 0) ::raise(signal);
}

// Installs the handler once; false when the system refused it.
bool CatchMappingFaults() {
  static const bool installed = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size > 0) pageSize = static_cast<std::uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = CatchMappingFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &earlierAction) == 0;
  }();
  return installed;
}

// A free slot taken for [begin, end), or -1.
int Watch(const void* begin, std::size_t size) {
  static std::mutex slots;
  const std::lock_guard<std::mutex> lock(slots);
  for (int i = 0; i < kWatchedMappings; ++i) {
    WatchedMapping& mapping = watched[i];
    if (mapping.end.load() != 0) continue;
    mapping.damaged.store(false);
    mapping.begin.store(reinterpret_cast<std::uintptr_t>(begin));
    mapping.end.store(reinterpret_cast<std::uintptr_t>(begin) + size);
    return i;
  }
  return -1;
}

}  // namespace

bool ReadWholeFile(const char* file, FileBytes& buff, int* error) {
  int ignored = 0;
  int& reason = error != nullptr ? *error : ignored;
  reason = 0;
  buff.clear();
  FileDescriptor fd(-1);
  struct stat info {};
  if (!OpenInput(file, fd, info, reason)) return false;
  reason = ReadOpened(fd.get(), info, buff);
  if (reason != 0) {
    buff.clear();
    buff.shrink_to_fit();
  }
  return reason == 0;
}

bool MapWholeFile(const char* file, InputFile& input, int* error) {
  int ignored = 0;
  int& reason = error != nullptr ? *error : ignored;
  reason = 0;
  input.Release();
  FileDescriptor fd(-1);
  struct stat info {};
  if (!OpenInput(file, fd, info, reason)) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (S_ISREG(info.st_mode) && size != 0 && CatchMappingFaults()) {
    void* const view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (view != MAP_FAILED) {
      const int slot = Watch(view, size);
      if (slot >= 0) {
        input.view_ = view;
        input.watch_ = slot;
        input.data_ = static_cast<const std::uint8_t*>(view);
        input.size_ = size;
        return true;
      }
      ::munmap(view, size);
    }
  }
  // Not mappable: read.
  reason = ReadOpened(fd.get(), info, input.bytes_);
  if (reason != 0) {
    input.Release();
    return false;
  }
  input.data_ = input.bytes_.data();
  input.size_ = input.bytes_.size();
  return true;
}

bool InputFile::Damaged() const { return watch_ >= 0 && watched[watch_].damaged.load(); }

void InputFile::Release() {
  if (view_ != nullptr) {
    ::munmap(view_, size_);
    watched[watch_].end.store(0);
    watched[watch_].begin.store(0);
  }
  view_ = nullptr;
  watch_ = -1;
  data_ = nullptr;
  size_ = 0;
  FileBytes().swap(bytes_);
}

}  // namespace strandel

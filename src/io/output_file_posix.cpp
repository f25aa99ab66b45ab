// The output file of a conversion, written through one open handle.
//
// If the target were written directly, a failure half-way (a full disk, a
// file-size limit, a vanished directory) would leave a truncated file where
// the user's old output was.  Instead the bytes go to a fresh file beside
// the target (same directory, so the final rename(2) is atomic and never
// copies) and only a complete output replaces the target.  The fresh file is
// flushed to the disk (fsync) before the rename and the folder after it:
// without the first, a machine that stops just after the rename can leave
// the name on an empty file; without the second, the rename itself may be
// lost.  Either way the name holds the old output or the new one.
//
// What the replacement keeps: the temporary file takes the old file's
// permission bits and, where the process may set them (root may; a user may
// set the group to one of their own groups), its owner and group.  What it
// cannot keep: other hard links to the old file.  The rename gives the
// target's name a new file, so any other name of the old file keeps the old
// contents.  Extended attributes and access control lists are not copied.
//
// A symbolic link is followed to the end of its chain, and the file it
// finally names is staged and replaced in its own folder; the link itself
// stays as it was.  Every run writes its own temporary file and the rename
// is atomic, so two runs writing the same output, each by its own spelling
// of the path, leave one complete output or the other, never a mix.  Since
// the chain is followed here and not by the kernel, the kernel's rule for
// links in shared folders is applied here too: a link in a sticky folder
// that anyone may write into (/tmp), owned by neither the folder's owner nor
// the caller, is not followed.  Another user may plant such a link to make
// whoever runs the program (root above all) replace a file they chose.
//
// The temporary file is named ".strandel-XXXXXX.tmp" (six random
// characters): short, so that it fits in any folder whatever the length of
// the target's name, and recognisable should it ever stay behind.  It does
// stay behind only when the process is killed by a signal it cannot catch
// (SIGKILL) or the machine stops; SIGINT, SIGTERM and SIGHUP remove it before
// the process ends with that signal, and SIGXFSZ (a file-size limit) is
// ignored, so such a limit fails the write like a full disk does.
//
// A file the user may write in a folder they may not write into cannot get
// a temporary file beside it.  Its output is staged in the temporary folder
// ($TMPDIR, else /tmp) in a file that has no name from the start (or loses
// it at once), so nothing is left behind there whatever ends the process;
// where no file can be made there, the output is kept in memory.  Only once
// the conversion succeeded is it copied over the target, with an advisory
// lock (flock) on the target held during the copy, so two runs copy one
// after the other and never mix; the catchable signals wait until the copy
// is done, and the target is flushed to the disk after it.  The target's
// own inode is rewritten, so its owner, mode and hard links stay.
//
// The file standard output is open on is written through standard output's
// descriptor, never by its name: a shell's `>` or `>>` gave that descriptor
// an offset (or the append mode), and text written before and after this
// run must stay around the output.  The output is staged as above first, so
// a refused run writes nothing there.
//
// Targets that are not regular files are written directly: renaming over
// /dev/null or a pipe would replace the special file itself instead of
// writing through it.  So is a file the user may not write, so that it is
// refused exactly as a plain open would refuse it.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/io.h"

namespace strandel {

namespace {

// Links followed before giving up with ELOOP, as the kernel does.
constexpr int kMaxLinks = 40;

// The name of a temporary file, after the target's folder: a fixed part,
// six characters that mkostemps replaces, and a suffix.
constexpr char kTempPrefix[] = ".strandel-";
constexpr char kTempPattern[] = "XXXXXX";
constexpr char kTempSuffix[] = ".tmp";

// ---- Removing the temporary file on a signal --------------------------------
//
// A handler may only make async-signal-safe calls, so the path of the one
// temporary file in use is kept, ready to unlink, in a static buffer.  The
// signals are blocked while the buffer and the file change together (made
// and noted, renamed and forgotten), so the handler never removes a file
// that is no longer temporary.

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

char g_tempPath[PATH_MAX];
volatile std::sig_atomic_t g_tempNoted = 0;

extern "C" void RemoveTempAndDie(int signal) {
  if (g_tempNoted != 0) ::unlink(g_tempPath);
  // End the way the signal would have ended the process without a handler,
  // so the parent sees the usual status.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Installs the handler for the three signals (once), except for a signal the
// process was started with ignored (nohup), which stays ignored; and ignores
// SIGXFSZ.
void PrepareSignals() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = RemoveTempAndDie;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kCleanupSignals) ::sigaddset(&action.sa_mask, signal);
  for (const int signal : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

// Blocks the three signals for its lifetime.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : kCleanupSignals) ::sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// ---- Where the output goes ---------------------------------------------------

// Permission bits a plain create would give: 0666 narrowed by the umask.
// umask(2) can only be read by setting it, so it is set and put straight back;
// the program is single-threaded.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// The contents of the symbolic link `link`, in `contents`.
bool ReadLink(const std::string& link, std::string& contents, int& error) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) {
      error = errno;
      return false;
    }
    if (static_cast<std::size_t>(got) < buffer.size()) {
      contents.assign(buffer.data(), static_cast<std::size_t>(got));
      return true;
    }
    buffer.resize(buffer.size() * 2);  // possibly cut short: try again with more room
  }
}

// The folder that holds `path`, as a path: what stands before its last
// slash ("/" for "/a"), or "." for a name without one.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether the kernel's rule for links in shared folders (fs.protected_symlinks)
// forbids following the link `link` (whose lstat is `info`): it stands in a
// sticky folder that anyone may write into, and belongs neither to that
// folder's owner nor to the caller.  Then `reason` says so.
bool LinkIsProtected(const std::string& link, const struct stat& info, std::string& reason) {
  const std::string folder = FolderOf(link);
  struct stat holder {};
  if (::stat(folder.c_str(), &holder) != 0) return false;  // the readlink that follows fails on its own
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((holder.st_mode & kShared) != kShared || info.st_uid == holder.st_uid || info.st_uid == ::geteuid()) {
    return false;
  }
  reason = "the symbolic link '" + link + "' stands in the sticky folder '" + folder +
           "' that anyone may write into, and belongs to user " + std::to_string(info.st_uid) +
           ", neither the folder's owner nor you; it is not followed (the kernel's fs.protected_symlinks rule)";
  return true;
}

// The path of the file that `target` finally names: `target` itself unless
// it is a symbolic link, else the end of the link chain, which need not exist
// yet (a dangling link creates its file, as a plain open would).  A relative
// link counts from the folder holding the link.  A protected link (see
// LinkIsProtected) ends the chain with EACCES and its reason.
bool FollowLinks(const char* target, std::string& path, int& error, std::string& reason) {
  path = target;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (links == kMaxLinks) {
      error = ELOOP;
      return false;
    }
    if (LinkIsProtected(path, info, reason)) {
      error = EACCES;
      return false;
    }
    std::string next;
    if (!ReadLink(path, next, error)) return false;
    if (next.empty()) {
      error = ENOENT;
      return false;
    }
    if (next.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) next.insert(0, path, 0, slash + 1);
    }
    path = std::move(next);
  }
}

// Flushes the folder `folder` to the disk, so that a rename in it lasts.  A
// folder that cannot be opened for reading (mode 0333), or a file system
// that cannot flush folders (EINVAL), is left as it is: the rename is done
// and nothing better can be had.
int FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int error = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  ::close(fd);
  return error;
}

// Writes all of [data, data + size) to `fd` at its offset; 0 or the reason.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

// A file without a name in the temporary folder ($TMPDIR, else /tmp), open
// for reading and writing; -1 if none can be made there.  O_TMPFILE makes it
// nameless from the start; where the file system lacks it, a named file is
// made and unlinked at once, with the catchable signals held in between.
int NamelessTemporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string dir = folder != nullptr && *folder != '\0' ? folder : "/tmp";
#ifdef O_TMPFILE
  const int nameless = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (nameless >= 0) return nameless;
#endif
  std::string name = dir + "/" + kTempPrefix + kTempPattern + kTempSuffix;
  const SignalsHeld held;
  const int fd = ::mkostemps(name.data(), static_cast<int>(sizeof kTempSuffix - 1), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Gives the temporary file the old target's owner and group where the
// process may set them: root may set both; a user may keep the group when
// they belong to it.  Refusals are no failure; anything else is.
bool KeepOwner(int fd, const struct stat& old, int& error) {
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
  if (errno != EPERM && errno != EINVAL) {
    error = errno;
    return false;
  }
  if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM && errno != EINVAL) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (targetFd_ >= 0) ::close(targetFd_);
  targetFd_ = -1;
  FileBytes().swap(memory_);
  inMemory_ = false;
  written_ = 0;
  started_ = 0;
  if (temp_.empty()) return;
  const SignalsHeld held;
  ::unlink(temp_.c_str());
  if (noted_) g_tempNoted = 0;
  noted_ = false;
  temp_.clear();
}

bool OutputFile::OpenStageElsewhere() {
  fd_ = NamelessTemporaryFile();
  inMemory_ = fd_ < 0;
  return true;
}

bool OutputFile::Open(const char* target) {
  Discard();
  error_ = 0;
  reason_.clear();
  staging_ = OutputStaging::kDirect;
  if (target == nullptr || *target == '\0') {
    error_ = target == nullptr ? EINVAL : ENOENT;
    return false;
  }
  PrepareSignals();
  target_ = target;

  // Standard output's own file, whatever it is (a file, a pipe, a terminal):
  // written through its descriptor once the run has succeeded.
  if (IsStandardOutput(target)) {
    staging_ = OutputStaging::kStandardOutput;
    return OpenStageElsewhere();
  }

  // A device, a pipe or a folder is written through (or refused) as it is.
  struct stat info {};
  const bool exists = ::stat(target, &info) == 0;
  bool direct = exists && !S_ISREG(info.st_mode);
  std::string final;
  if (!direct) {
    if (!FollowLinks(target, final, error_, reason_)) return false;
    if (exists) {
      // The end of the chain must be the file the target names: a link in
      // /proc to a file that was deleted, or a link changed meanwhile, names
      // another path.  Such a file, and one the user may not write, is written
      // directly, so it is refused exactly as a plain open would refuse it.
      struct stat there {};
      direct = ::lstat(final.c_str(), &there) != 0 || there.st_dev != info.st_dev || there.st_ino != info.st_ino ||
               ::faccessat(AT_FDCWD, final.c_str(), W_OK, AT_EACCESS) != 0;
    }
  }
  if (!direct) {
    const std::size_t slash = final.rfind('/');
    std::string temp = slash == std::string::npos ? std::string() : final.substr(0, slash + 1);
    temp += kTempPrefix;
    temp += kTempPattern;
    temp += kTempSuffix;
    if (temp.size() >= sizeof g_tempPath) {
      error_ = ENAMETOOLONG;
      return false;
    }
    int fd = -1;
    int reason = 0;
    {
      const SignalsHeld held;
      fd = ::mkostemps(temp.data(), static_cast<int>(sizeof kTempSuffix - 1), O_CLOEXEC);
      reason = errno;  // before unblocking the signals may change it
      if (fd >= 0 && g_tempNoted == 0) {
        std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
        g_tempNoted = 1;
        noted_ = true;
      }
    }
    if (fd < 0) {
      // Any reason but a refused folder (no space, no such folder, a
      // read-only file system) fails at once, before the target is touched;
      // so does a new file in a folder the user may not write into.
      if ((reason != EACCES && reason != EPERM) || !exists) {
        error_ = reason;
        return false;
      }
      // A folder the user may not write into, holding a file the user may
      // write: the target is opened now (refused as a plain open would be,
      // but not truncated) and written over in Commit.
      targetFd_ = ::open(final.c_str(), O_WRONLY | O_CLOEXEC);
      if (targetFd_ < 0) {
        error_ = errno;
        return false;
      }
      staging_ = OutputStaging::kElsewhere;
      return OpenStageElsewhere();
    }
    fd_ = fd;
    temp_ = std::move(temp);
    staged_target_ = std::move(final);
    staging_ = OutputStaging::kBeside;
    // Owner first: changing the owner may clear the set-user-ID bits that
    // the mode then puts back.
    if (exists && !KeepOwner(fd_, info, error_)) {
      Discard();
      return false;
    }
    if (::fchmod(fd_, exists ? info.st_mode & 07777 : NewFileMode()) != 0) {
      error_ = errno;
      Discard();
      return false;
    }
    return true;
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
  if (inMemory_) {
    memory_.insert(memory_.end(), data, data + size);
    written_ += size;
    return true;
  }
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  error_ = WriteAll(fd_, data, size);
  written_ += size;
#ifdef SYNC_FILE_RANGE_WRITE
  // The temporary file beside the target is flushed to the disk before it
  // replaces the target.  Its disk writes are started every few megabytes
  // (without waiting for them), so that they go on while the rest is made
  // and the flush finds little left to do.  A failure here is the flush's
  // to report.  (A file staged elsewhere is only copied: its bytes need not
  // reach the disk at all.)
  constexpr std::uint64_t kStartWritesEvery = std::uint64_t{8} << 20;
  if (error_ == 0 && staging_ == OutputStaging::kBeside && written_ - started_ >= kStartWritesEvery) {
    (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                            SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
#endif
  return error_ == 0;
}

// Copies the staged bytes to `to` at its offset; with `replace` (the target
// of kElsewhere) under an exclusive advisory lock, over the target's old
// contents, and flushed to the disk.
bool OutputFile::CopyStage(int to, bool replace) {
  if (replace) {
    // A file-size limit the output would pass fails it now, while the
    // target still holds its old contents.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && written_ > limit.rlim_cur) {
      error_ = EFBIG;
      return false;
    }
  }
  // The copy is not cut off half-way by Ctrl-C: the signal ends the process
  // once it is done.
  const SignalsHeld held;
  if (replace) {
    while (::flock(to, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return false;
      }
    }
    if (::ftruncate(to, 0) != 0) {
      error_ = errno;
      return false;  // the lock goes with the descriptor
    }
  }
  if (inMemory_) {
    error_ = WriteAll(to, memory_.data(), memory_.size());
  } else {
    // One megabyte at a time, from the start of the staged file.
    constexpr std::size_t kStep = std::size_t{1} << 20;
    LargeVector<std::uint8_t> block(kStep);
    off_t at = 0;
    while (error_ == 0 && static_cast<std::uint64_t>(at) < written_) {
      const ssize_t got = ::pread(fd_, block.data(), kStep, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error_ = got < 0 ? errno : EIO;
        break;
      }
      error_ = WriteAll(to, block.data(), static_cast<std::size_t>(got));
      at += got;
    }
  }
  if (error_ == 0 && replace && ::fsync(to) != 0) error_ = errno;
  return error_ == 0;
}

bool OutputFile::Commit() {
  if (error_ != 0 || (fd_ < 0 && !inMemory_)) {
    if (error_ == 0) error_ = EBADF;
    Discard();
    return false;
  }
  switch (staging_) {
    case OutputStaging::kDirect:
      break;
    case OutputStaging::kBeside:
      if (::fsync(fd_) != 0) {
        error_ = errno;
        Discard();
        return false;
      }
      break;
    case OutputStaging::kElsewhere:
    case OutputStaging::kStandardOutput: {
      const bool replace = staging_ == OutputStaging::kElsewhere;
      const bool copied = CopyStage(replace ? targetFd_ : STDOUT_FILENO, replace);
      if (copied && replace && ::close(std::exchange(targetFd_, -1)) != 0) error_ = errno;
      Discard();
      return error_ == 0;
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error_ = errno;
    Discard();
    return false;
  }
  if (temp_.empty()) return true;
  {
    const SignalsHeld held;
    if (::rename(temp_.c_str(), staged_target_.c_str()) != 0) {
      error_ = errno;
      Discard();
      return false;
    }
    if (noted_) g_tempNoted = 0;
    noted_ = false;
    temp_.clear();
  }
  error_ = FlushFolder(FolderOf(staged_target_));
  return error_ == 0;
}

}  // namespace strandel

// Writing an output under a temporary name and moving it into place.
//
// A conversion writes its output in one or several pieces.  If the target is
// written directly, a failure half-way (a full disk, a vanished directory)
// leaves a truncated file where the user's old output was.  Instead the
// pieces go to a fresh file beside the target (same directory, so the final
// rename(2) is atomic and never copies) and only a complete output replaces
// the target.  The temporary file takes the target's permission bits, or the
// permissions a newly created file would get, so the rename changes nothing
// the user can see except the contents.
//
// Targets that are not regular files are written directly: renaming over
// /dev/null, a pipe or a symbolic link would replace the special file itself
// instead of writing through it.  So is a file the user may not write, so
// that it is refused exactly as before.
#include "io/io.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

StagedOutput::StagedOutput(const char* target) : target_(target != nullptr ? target : "") {
  if (target_.empty()) return;
  mode_t mode = 0;
  struct stat info {};
  if (::lstat(target_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return;  // device, pipe, link, directory: write directly
    // A file the user may not write must stay refused, as a plain open would
    // refuse it; renaming over it would only need the directory's permission.
    if (::access(target_.c_str(), W_OK) != 0) return;
    mode = info.st_mode & 07777;
  } else {
    mode = NewFileMode();
  }

  const std::size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string temp = dir + "." + name + ".strandel-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return;  // no temporary file possible here: write directly
  const bool ok = ::fchmod(fd, mode) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(temp.c_str());
    return;
  }
  temp_ = std::move(temp);
}

StagedOutput::~StagedOutput() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

const char* StagedOutput::path() const { return temp_.empty() ? target_.c_str() : temp_.c_str(); }

bool StagedOutput::Commit() {
  if (temp_.empty()) return true;
  const bool ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
  if (ok) temp_.clear();  // nothing left to remove
  return ok;
}

}  // namespace strandel

// The output file of a conversion, on Windows.
//
// As elsewhere, a failure half-way must not leave a truncated file where the
// user's old output was: the bytes go to a fresh file in the target's folder
// and only a complete output replaces the target, with MoveFileExW asked to
// replace an existing file (in one step on the same volume) and to return
// only once the move is on the disk.  The temporary file is given the
// target's hidden, system and archive attributes before the move, so the
// replacement changes nothing the user sees in the folder but the contents.
//
// The target's folder is what stands before its last `\` or `/`; a name with
// neither but a drive letter ("D:out.tlk") is in that drive's current folder
// ("D:"); otherwise it is the current folder.
//
// Written directly, as a plain open would: anything that is not a regular
// file on a disk (a device such as NUL or CON, a pipe, a folder), a symbolic
// link or other reparse point (so the link stays a link and its target gets
// the bytes), and a file that may not be opened for writing (read-only,
// denied by its access list, locked by another program), so it is refused
// exactly as before.  So is a target in a folder where no file can be made.
//
// Every path goes through the wide interfaces; nothing is translated between
// the buffer and the file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "io/io.h"

namespace strandel {

namespace {

constexpr std::size_t kMaxStep = std::size_t{1} << 30;  // WriteFile takes a 32-bit count
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a replacement takes over from the file it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The target's folder as a prefix for a name in it: "C:\out\" for
// "C:\out\t.tlk", "D:" for "D:t.tlk", empty for "t.tlk".
std::wstring FolderPrefix(const std::wstring& target) {
  for (std::size_t i = target.size(); i > 0; --i) {
    if (IsSeparator(target[i - 1])) return target.substr(0, i);
  }
  const bool driveLetter = target.size() >= 2 && target[1] == L':' &&
                           ((target[0] >= L'A' && target[0] <= L'Z') || (target[0] >= L'a' && target[0] <= L'z'));
  return driveLetter ? target.substr(0, 2) : std::wstring();
}

// The read-only attribute is refused here rather than left to the open,
// which enforces it for every account on Windows itself but not for the
// superuser under wine on a POSIX file system.
bool IsReadOnlyFile(const std::wstring& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether an output for `target` is made beside it and moved into place
// (true) or written to the target directly.
bool MayStage(const std::wstring& target) {
  // The device namespace (\\.\pipe\name, \\.\COM1): never a file to replace,
  // and not to be opened just to look at it.
  if (target.rfind(L"\\\\.\\", 0) == 0 || target.rfind(L"//./", 0) == 0) return false;
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Only a name that is simply not there yet is made beside; a missing
    // folder or a malformed name fails in the plain open with its reason.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  // Opened for writing (nothing is truncated or written) to learn whether a
  // plain open would be allowed, and whether this is a file on a disk at all.
  const HANDLE probe = ::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  const bool disk = ::GetFileType(probe) == FILE_TYPE_DISK;
  ::CloseHandle(probe);
  return disk;
}

// A new, empty file with a name no other file has, in the target's folder;
// its handle (INVALID_HANDLE_VALUE if none could be made) and its name.
HANDLE CreateTemporaryFile(const std::wstring& target, std::wstring& temp) {
  static unsigned counter = 0;
  const std::wstring folder = FolderPrefix(target);
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint32_t seed = ::GetCurrentProcessId() * 2654435761u ^ static_cast<std::uint32_t>(now.QuadPart);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 1664525u + 1013904223u + ++counter;
    wchar_t suffix[9] = {};
    for (int k = 0; k < 8; ++k) suffix[k] = L"0123456789abcdef"[(seed >> (4 * k)) & 0xF];
    std::wstring name = folder + L".strandel-" + suffix;
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temp = std::move(name);
      return handle;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// Moves the finished `temp` over `target`, which keeps its attributes.
bool Replace(const std::wstring& temp, const std::wstring& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0) {
    ::SetFileAttributesW(temp.c_str(), attributes & kKeptAttributes);
  }
  return ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

// ---- OutputFile -------------------------------------------------------------
//
// The handle is kept as a C runtime descriptor (binary mode, for its number
// only: every write goes to the handle itself) so the class looks the same on
// every system.

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::DeleteFileW(WidePath(temp_).c_str());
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
  const std::wstring wide = WidePath(target_);
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring temp;
  if (MayStage(wide)) handle = CreateTemporaryFile(wide, temp);
  if (handle == INVALID_HANDLE_VALUE) {
    temp.clear();
    if (IsReadOnlyFile(wide)) {
      error_ = EACCES;
      return false;
    }
    handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      error_ = error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                       (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? EISDIR
                   : ErrnoFromWindowsError(error);
      return false;
    }
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    ::CloseHandle(handle);
    if (!temp.empty()) ::DeleteFileW(temp.c_str());
    error_ = EMFILE;
    return false;
  }
  fd_ = fd;
  if (!temp.empty()) temp_ = NarrowPath(temp);
  return true;
}

bool OutputFile::Write(const std::uint8_t* data, std::size_t size) {
  if (error_ != 0) return false;
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  std::size_t done = 0;
  while (done < size) {
    const std::size_t step = size - done < kMaxStep ? size - done : kMaxStep;
    DWORD put = 0;
    if (!::WriteFile(handle, data + done, static_cast<DWORD>(step), &put, nullptr)) {
      error_ = ErrnoFromWindowsError(::GetLastError());
      return false;
    }
    if (put == 0) {
      error_ = EIO;
      return false;
    }
    done += put;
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
  if (::_close(fd) != 0) {
    error_ = EIO;
    Discard();
    return false;
  }
  if (temp_.empty()) return true;
  if (!Replace(WidePath(temp_), WidePath(target_))) {
    error_ = ErrnoFromWindowsError(::GetLastError());
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

// ---- StagedOutput -----------------------------------------------------------

StagedOutput::StagedOutput(const char* target) : target_(target != nullptr ? target : "") {
  if (target_.empty()) return;
  const std::wstring wide = WidePath(target_);
  if (!MayStage(wide)) return;
  std::wstring temp;
  const HANDLE handle = CreateTemporaryFile(wide, temp);
  if (handle == INVALID_HANDLE_VALUE) return;  // no temporary file possible here: write directly
  ::CloseHandle(handle);
  temp_ = NarrowPath(temp);
}

StagedOutput::~StagedOutput() {
  if (!temp_.empty()) ::DeleteFileW(WidePath(temp_).c_str());
}

const char* StagedOutput::path() const { return temp_.empty() ? target_.c_str() : temp_.c_str(); }

bool StagedOutput::Commit() {
  if (temp_.empty()) return true;
  const bool ok = Replace(WidePath(temp_), WidePath(target_));
  if (ok) temp_.clear();
  return ok;
}

}  // namespace strandel

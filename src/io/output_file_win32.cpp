// The output file of a conversion, on Windows.
//
// As elsewhere, a failure half-way must not leave a truncated file where the
// user's old output was: the bytes go to a fresh file in the target's folder
// and only a complete output replaces the target, with MoveFileExW asked to
// replace an existing file (in one step on the same volume) and to return
// only once the move is on the disk.  The temporary file is named
// ".strandel-XXXXXX.tmp" (six random characters) and is given the target's
// hidden, system and archive attributes before the move, so the replacement
// changes nothing the user sees in the folder but the contents.  Access
// control lists are not copied: the new file has those its folder gives.
//
// The target's folder is what stands before its last `\` or `/`; a name with
// neither but a drive letter ("D:out.tlk") is in that drive's current folder
// ("D:"); otherwise it is the current folder.  A symbolic link is followed to
// the file it finally names, which is staged and replaced in its own folder;
// the link stays a link.
//
// The temporary file is flushed to the disk (FlushFileBuffers) before the
// move, and the move is made with MOVEFILE_WRITE_THROUGH, so after a power
// cut the name holds the old output or the new one, never an empty file.
//
// A file the user may write in a folder where they may not make a file is
// staged in the temporary folder (GetTempPathW) in a file deleted when it
// is closed (in memory if none can be made there), and copied over the
// target only once the conversion succeeded, under an exclusive lock on the
// whole target (LockFileEx), so two runs copy one after the other and never
// mix, and a refused run leaves the target whole.  The file standard output
// is redirected into (or a pipe it is) is staged the same way and written
// through standard output's own handle, at its position, never replaced.
//
// Written directly, as a plain open would: anything that is not a regular
// file on a disk (a device such as NUL or CON, a pipe, a folder), a file
// that may not be opened for writing (read-only, denied by its access list,
// held by another program), so it is refused exactly as before, and one that
// may be written but not replaced (held open by a program that shares
// writing but not deleting, as a console redirection into it does).
//
// Ctrl+C, Ctrl+Break and closing the console window remove the temporary
// file before the process ends; only a forced end (TerminateProcess, a
// crash, a power cut) leaves it behind.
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
// The longest path the wide interfaces take, with its terminating NUL.
constexpr std::size_t kMaxPath = 32768;

// ---- Removing the temporary file when the console ends the process ---------
//
// Windows runs a console control handler on a thread of its own, so the
// path of the one temporary file in use and the file itself change together
// (made and noted, moved and forgotten) under a lock the handler takes too.

SRWLOCK g_tempLock = SRWLOCK_INIT;
wchar_t g_tempPath[kMaxPath];
bool g_tempNoted = false;

// Holds the lock for its lifetime.
class TempLock {
 public:
  TempLock() { ::AcquireSRWLockExclusive(&g_tempLock); }
  ~TempLock() { ::ReleaseSRWLockExclusive(&g_tempLock); }
  TempLock(const TempLock&) = delete;
  TempLock& operator=(const TempLock&) = delete;
};

BOOL WINAPI RemoveTempOnControl(DWORD) {
  const TempLock lock;
  if (g_tempNoted) ::DeleteFileW(g_tempPath);
  g_tempNoted = false;
  return FALSE;  // the next handler (the system's) ends the process as usual
}

void PrepareControlHandler() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  ::SetConsoleCtrlHandler(RemoveTempOnControl, TRUE);
}

// ---- Where the output goes ---------------------------------------------------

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

// The file a symbolic link (or other name-surrogate reparse point) finally
// names, as a full path; empty if it cannot be told.
std::wstring FinalPath(const std::wstring& link) {
  const HANDLE handle =
      ::CreateFileW(link.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring path(kMaxPath, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(handle);
  if (length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  return path;
}

// Where an output for `target` is made beside and moved into place:
// `staged` is the file the temporary file will replace (the target, or the
// end of its links); empty when the target is to be written directly.
std::wstring StagedTarget(const std::wstring& target) {
  // The device namespace (\\.\pipe\name, \\.\COM1): never a file to replace,
  // and not to be opened just to look at it.
  if (target.rfind(L"\\\\.\\", 0) == 0 || target.rfind(L"//./", 0) == 0) return std::wstring();
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Only a name that is simply not there yet is made beside; a missing
    // folder or a malformed name fails in the plain open with its reason.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? target : std::wstring();
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return std::wstring();
  // Opened for writing and deleting (nothing is truncated or written) to
  // learn whether a plain open would be allowed, whether the file may be
  // replaced, and whether it is a file on a disk at all.  A file another
  // program holds open without letting it be deleted (a console redirection
  // into it, a viewer) cannot be replaced: it is written in place, as a
  // plain open would write it.
  const HANDLE probe = ::CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return std::wstring();
  const bool disk = ::GetFileType(probe) == FILE_TYPE_DISK;
  ::CloseHandle(probe);
  if (!disk) return std::wstring();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FinalPath(target);
  return target;
}

// A name for a new temporary file in `folder` (ending in a separator):
// ".strandel-" and six random letters and digits, then ".tmp".  The letters
// come from one generator, seeded from the process ID and the clock, so two
// runs, or two files of one run, try different names.
std::wstring TemporaryName(const std::wstring& folder) {
  static unsigned counter = 0;
  static std::uint32_t seed = [] {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return ::GetCurrentProcessId() * 2654435761u ^ static_cast<std::uint32_t>(now.QuadPart);
  }();
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring name = folder + L".strandel-";
  for (int k = 0; k < 6; ++k) {
    seed = seed * 1664525u + 1013904223u + ++counter;
    name += kLetters[(seed >> 16) % 36];
  }
  return name + L".tmp";
}

// A new, empty file with a name no other file has, in the folder of
// `staged`; its handle (INVALID_HANDLE_VALUE if none could be made, with
// GetLastError() telling why) and its name, noted for the control handler.
HANDLE CreateTemporaryFile(const std::wstring& staged, std::wstring& temp, bool& noted) {
  const std::wstring folder = FolderPrefix(staged);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = TemporaryName(folder);
    if (name.size() >= kMaxPath) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    const TempLock lock;
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if (!g_tempNoted) {
        name.copy(g_tempPath, name.size());
        g_tempPath[name.size()] = L'\0';
        g_tempNoted = true;
        noted = true;
      }
      temp = std::move(name);
      return handle;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Writes all of [data, data + size) to `handle` at its position; 0 or the
// errno-style reason.
int WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t step = size - done < kMaxStep ? size - done : kMaxStep;
    DWORD put = 0;
    if (!::WriteFile(handle, data + done, static_cast<DWORD>(step), &put, nullptr)) {
      return ErrnoFromWindowsError(::GetLastError());
    }
    if (put == 0) return EIO;
    done += put;
  }
  return 0;
}

// A file in the temporary folder that the system deletes when its handle is
// closed, open for reading and writing; INVALID_HANDLE_VALUE if none can be
// made there.
HANDLE NamelessTemporaryFile() {
  std::wstring folder(kMaxPath, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) return INVALID_HANDLE_VALUE;
  folder.resize(length);
  if (!IsSeparator(folder.back())) folder += L'\\';
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = TemporaryName(folder);
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

// Whether standard output is a console (then its names, CON and CONOUT$,
// are written directly, as any console output is).
bool StandardOutputIsConsole() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) != 0;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

// ---- OutputFile -------------------------------------------------------------
//
// The handle is kept as a C runtime descriptor (binary mode, for its number
// only: every write goes to the handle itself) so the class looks the same on
// every system.

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd_ >= 0) ::_close(fd_);  // a temporary file elsewhere goes with its handle
  fd_ = -1;
  if (targetFd_ >= 0) ::_close(targetFd_);
  targetFd_ = -1;
  FileBytes().swap(memory_);
  inMemory_ = false;
  written_ = 0;
  if (temp_.empty()) return;
  const TempLock lock;
  ::DeleteFileW(WidePath(temp_).c_str());
  if (noted_) g_tempNoted = false;
  noted_ = false;
  temp_.clear();
}

bool OutputFile::OpenStageElsewhere() {
  const HANDLE handle = NamelessTemporaryFile();
  inMemory_ = true;
  if (handle == INVALID_HANDLE_VALUE) return true;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDWR);
  if (fd < 0) {
    ::CloseHandle(handle);
    return true;
  }
  fd_ = fd;
  inMemory_ = false;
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
  PrepareControlHandler();
  target_ = target;
  // The file or pipe standard output goes into: written through its handle
  // once the run has succeeded.
  if (!StandardOutputIsConsole() && IsStandardOutput(target)) {
    staging_ = OutputStaging::kStandardOutput;
    return OpenStageElsewhere();
  }
  const std::wstring wide = WidePath(target_);
  const std::wstring staged = StagedTarget(wide);
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring temp;
  bool noted = false;
  if (!staged.empty()) {
    handle = CreateTemporaryFile(staged, temp, noted);
    if (handle == INVALID_HANDLE_VALUE) {
      // Any reason but a refused folder (no space, no such folder) fails at
      // once, before the target is touched.
      const DWORD error = ::GetLastError();
      if (error != ERROR_ACCESS_DENIED) {
        error_ = ErrnoForPath(staged, error);
        return false;
      }
      // A folder the user may not make a file in, holding a file they may
      // write: the target is opened now (refused as a plain open would be,
      // but not truncated) and written over in Commit.
      if (::GetFileAttributesW(staged.c_str()) != INVALID_FILE_ATTRIBUTES && !IsReadOnlyFile(staged)) {
        const HANDLE over = ::CreateFileW(staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (over == INVALID_HANDLE_VALUE) {
          error_ = ErrnoForPath(staged, ::GetLastError());
          return false;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(over), _O_BINARY | _O_WRONLY);
        if (fd < 0) {
          ::CloseHandle(over);
          error_ = EMFILE;
          return false;
        }
        targetFd_ = fd;
        staging_ = OutputStaging::kElsewhere;
        return OpenStageElsewhere();
      }
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    if (IsReadOnlyFile(wide)) {
      error_ = EACCES;
      return false;
    }
    handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error_ = ErrnoForPath(wide, ::GetLastError());
      return false;
    }
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (!temp.empty()) {
    temp_ = NarrowPath(temp);
    staged_target_ = NarrowPath(staged);
    noted_ = noted;
    staging_ = OutputStaging::kBeside;
  }
  if (fd < 0) {
    ::CloseHandle(handle);
    error_ = EMFILE;
    Discard();
    return false;
  }
  fd_ = fd;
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
  error_ = WriteAll(HandleOf(fd_), data, size);
  written_ += size;
  return error_ == 0;
}

// Copies the staged bytes to `to` at its position; with `replace` (the
// target of kElsewhere) under an exclusive lock on the whole file, over the
// target's old contents, and flushed to the disk.
bool OutputFile::CopyStage(int to, bool replace) {
  const HANDLE out = to >= 0 ? HandleOf(to) : ::GetStdHandle(STD_OUTPUT_HANDLE);
  OVERLAPPED whole{};
  if (replace) {
    if (!::LockFileEx(out, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
      error_ = ErrnoFromWindowsError(::GetLastError());
      return false;
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(out, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(out)) {
      error_ = ErrnoFromWindowsError(::GetLastError());
      ::UnlockFileEx(out, 0, MAXDWORD, MAXDWORD, &whole);
      return false;
    }
  }
  if (inMemory_) {
    error_ = WriteAll(out, memory_.data(), memory_.size());
  } else {
    const HANDLE staged = HandleOf(fd_);
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(staged, start, nullptr, FILE_BEGIN)) error_ = ErrnoFromWindowsError(::GetLastError());
    constexpr DWORD kStep = DWORD{1} << 20;
    LargeVector<std::uint8_t> block(kStep);
    std::uint64_t done = 0;
    while (error_ == 0 && done < written_) {
      DWORD got = 0;
      if (!::ReadFile(staged, block.data(), kStep, &got, nullptr)) {
        error_ = ErrnoFromWindowsError(::GetLastError());
      } else if (got == 0) {
        error_ = EIO;
      } else {
        error_ = WriteAll(out, block.data(), got);
        done += got;
      }
    }
  }
  if (replace) {
    if (error_ == 0 && !::FlushFileBuffers(out)) error_ = ErrnoFromWindowsError(::GetLastError());
    ::UnlockFileEx(out, 0, MAXDWORD, MAXDWORD, &whole);
  }
  return error_ == 0;
}

bool OutputFile::Commit() {
  if (error_ != 0 || (fd_ < 0 && !inMemory_)) {
    if (error_ == 0) error_ = EBADF;
    Discard();
    return false;
  }
  if (staging_ == OutputStaging::kElsewhere || staging_ == OutputStaging::kStandardOutput) {
    const bool replace = staging_ == OutputStaging::kElsewhere;
    CopyStage(replace ? targetFd_ : -1, replace);
    Discard();
    return error_ == 0;
  }
  // The staged file reaches the disk before it replaces the target.
  if (staging_ == OutputStaging::kBeside && !::FlushFileBuffers(HandleOf(fd_))) {
    error_ = ErrnoFromWindowsError(::GetLastError());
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
  const std::wstring temp = WidePath(temp_);
  const std::wstring staged = WidePath(staged_target_);
  // The replacement takes over the old file's visible attributes.
  const DWORD attributes = ::GetFileAttributesW(staged.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0) {
    ::SetFileAttributesW(temp.c_str(), attributes & kKeptAttributes);
  }
  const TempLock lock;
  if (!::MoveFileExW(temp.c_str(), staged.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error_ = ErrnoForPath(staged, ::GetLastError());
    ::DeleteFileW(temp.c_str());
    if (noted_) g_tempNoted = false;
    noted_ = false;
    temp_.clear();
    return false;
  }
  if (noted_) g_tempNoted = false;
  noted_ = false;
  temp_.clear();
  return true;
}

}  // namespace strandel

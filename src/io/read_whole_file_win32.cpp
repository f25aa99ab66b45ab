// Reading an input file whole, on Windows.
//
// As elsewhere, the whole input is read with one allocation of its exact
// size, not zero-filled first (FileBytes: ReadFile writes every byte).  A
// pipe, a console or a device such as NUL has no size to allocate for: it is
// read to its end (a pipe ends when its writer closes it), in blocks that
// double as they fill, up to the same 4 GiB limit.  A folder is refused.  The
// file is
// opened through the wide interface (so any name works, whatever the code
// page), in binary form (no byte is translated: a text-mode read would stop
// at the first 0x1A and fold CR LF), and shared for reading, writing and
// deleting, so that no other program is locked out while it is read.
//
// MapWholeFile reads here too.  A mapped view's page that the system fails
// to bring in (a network share gone, a failing disk) raises an in-page
// exception at the instruction that touched it, which this program could
// only catch with structured exception handling around every reader; a
// read reports the same failure as an error code.
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "io/io.h"

namespace strandel {

namespace {

constexpr std::uint64_t kMaxFileSize = UINT32_MAX;
// ReadFile takes a 32-bit count; larger files are read in steps of 1 GiB.
constexpr std::size_t kMaxStep = std::size_t{1} << 30;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Reset(INVALID_HANDLE_VALUE); }
  void Reset(HANDLE handle) {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = handle;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Reads `handle`, which has no size known in advance, to its end into
// `buff`; 0 or the errno-style reason (EFBIG past kMaxFileSize).  A pipe
// whose writer has gone reports ERROR_BROKEN_PIPE: that is its end.
int ReadToEnd(HANDLE handle, FileBytes& buff) {
  constexpr std::size_t kFirstSize = std::size_t{1} << 16;
  std::size_t fill = 0;
  buff.resize(kFirstSize);
  for (;;) {
    if (fill == buff.size()) {
      if (buff.size() > kMaxFileSize) return EFBIG;
      buff.resize(buff.size() * 2);
    }
    const std::size_t room = buff.size() - fill;
    DWORD got = 0;
    if (!::ReadFile(handle, buff.data() + fill, static_cast<DWORD>(room < kMaxStep ? room : kMaxStep), &got,
                    nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      return ErrnoFromWindowsError(error);
    }
    if (got == 0) break;
    fill += got;
  }
  if (fill > kMaxFileSize) return EFBIG;
  buff.resize(fill);
  return 0;
}


// Opens `file` for reading; false with the reason.  `disk`: a file on a
// disk, whose size is then in `size`.
bool OpenInput(const char* file, Handle& handle, bool& disk, std::size_t& size, int& reason) {
  if (file == nullptr) {
    reason = EINVAL;
    return false;
  }
  const std::wstring path = WidePath(file);
  handle.Reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    reason = ErrnoForPath(path, ::GetLastError());
    return false;
  }
  disk = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
  if (!disk) return true;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) {
    reason = ErrnoFromWindowsError(::GetLastError());
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = EISDIR;
    return false;
  }
  const std::uint64_t length = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (length > kMaxFileSize) {
    reason = EFBIG;
    return false;
  }
  size = static_cast<std::size_t>(length);
  return true;
}

// Reads the open file whole into `buff`; 0 or the reason.
int ReadOpened(HANDLE handle, bool disk, std::size_t size, FileBytes& buff) {
  if (!disk) return ReadToEnd(handle, buff);
  buff.resize(size);  // no zero-filling: see FileBytes
  std::size_t done = 0;
  while (done < size) {
    const std::size_t step = size - done < kMaxStep ? size - done : kMaxStep;
    DWORD got = 0;
    const BOOL ok = ::ReadFile(handle, buff.data() + done, static_cast<DWORD>(step), &got, nullptr);
    if (!ok || got == 0) return ok ? EIO : ErrnoFromWindowsError(::GetLastError());  // or it shrank after its size was taken
    done += got;
  }
  return 0;
}

}  // namespace

bool ReadWholeFile(const char* file, FileBytes& buff, int* error) {
  int ignored = 0;
  int& reason = error != nullptr ? *error : ignored;
  reason = 0;
  buff.clear();
  Handle handle(INVALID_HANDLE_VALUE);
  bool disk = false;
  std::size_t size = 0;
  if (!OpenInput(file, handle, disk, size, reason)) return false;
  reason = ReadOpened(handle.get(), disk, size, buff);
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
  Handle handle(INVALID_HANDLE_VALUE);
  bool disk = false;
  std::size_t size = 0;
  if (!OpenInput(file, handle, disk, size, reason)) return false;
  reason = ReadOpened(handle.get(), disk, size, input.bytes_);
  if (reason != 0) {
    input.Release();
    return false;
  }
  input.data_ = input.bytes_.data();
  input.size_ = input.bytes_.size();
  return true;
}

bool InputFile::Damaged() const { return false; }

void InputFile::Release() {
  view_ = nullptr;  // never set here: every input is read
  watch_ = -1;
  data_ = nullptr;
  size_ = 0;
  FileBytes().swap(bytes_);
}

}  // namespace strandel

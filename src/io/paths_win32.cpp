// Looking at paths before a run, on Windows: what an output path holds, and
// whether two paths (or a path and standard output) are one file; and
// removing a file a run made stale.
//
// ---------------------------------------------------------------------------
// A look at what an output path holds before it is replaced, on Windows.
//
// The path is opened for reading with every kind of sharing allowed, so a
// file another program has open is still looked at; only a regular file on
// a disk is read from (a device such as CON could wait for input).
#include <cwctype>
#include <windows.h>

#include "io/io.h"

namespace strandel {

PathInfo InspectPath(const char* file, std::size_t headSize) {
  PathInfo result;
  if (file == nullptr) return result;
  const std::wstring path = WidePath(file);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Devices (NUL, CON) have no attributes to give but do exist.
    const HANDLE device = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return result;
    ::CloseHandle(device);
    result.exists = true;
    return result;
  }
  result.exists = true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return result;

  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Not readable now (held by another program, say): a regular file
    // whose first bytes are unknown, if its kind can be told at all.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      result.regular = true;
      result.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    }
    return result;
  }
  LARGE_INTEGER size{};
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size)) {
    result.regular = true;
    result.size = static_cast<std::uint64_t>(size.QuadPart);
    std::vector<std::uint8_t> head(headSize);
    std::size_t done = 0;
    while (done < headSize) {
      DWORD got = 0;
      if (!::ReadFile(handle, head.data() + done, static_cast<DWORD>(headSize - done), &got, nullptr) || got == 0) {
        break;
      }
      done += got;
    }
    head.resize(done);
    result.head = std::move(head);
  }
  ::CloseHandle(handle);
  return result;
}

// ---------------------------------------------------------------------------
// Telling whether two paths, or a path and standard output, are one file, on
// Windows.
//
// A path can be spelled in many ways (relative or absolute, `\` or `/`, short
// 8.3 names, different case, through links); the file behind it is known by
// its volume's serial number and its file index.  Standard output has no
// path of its own except the console's names, CON and CONOUT$.

namespace {

// The volume and index of the file `handle` is open on.
bool IdentityOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) != 0;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Opens `file` only to look at it: no access asked, every kind of sharing
// allowed, folders too, links followed.
HANDLE OpenToLookAt(const char* file) {
  return ::CreateFileW(WidePath(file).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool Identity(const char* file, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE handle = OpenToLookAt(file);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, info);
  ::CloseHandle(handle);
  return known;
}

// Whether `file` is one of the console's names (any case, any folder part
// ignored as Windows ignores it for devices).
bool NamesTheConsole(const char* file) {
  std::wstring name = WidePath(file);
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name == L"CON" || name == L"CONOUT$";
}

}  // namespace

bool IsSameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return Identity(a, first) && Identity(b, second) && SameIdentity(first, second);
}

bool IsStandardOutput(const char* file) {
  if (file == nullptr) return false;
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) return NamesTheConsole(file);
  BY_HANDLE_FILE_INFORMATION stdoutInfo{};
  BY_HANDLE_FILE_INFORMATION named{};
  return IdentityOf(out, stdoutInfo) && Identity(file, named) && SameIdentity(stdoutInfo, named);
}

bool RemoveFile(const char* file, int* error) {
  const std::wstring path = WidePath(file);
  if (::DeleteFileW(path.c_str()) != 0) return true;
  if (error != nullptr) *error = ErrnoForPath(path, ::GetLastError());
  return false;
}

}  // namespace strandel

// Telling whether two paths, or a path and standard output, are one file, on
// Windows.
//
// A path can be spelled in many ways (relative or absolute, `\` or `/`, short
// 8.3 names, different case, through links); the file behind it is known by
// its volume's serial number and its file index.  Standard output has no
// path of its own except the console's names, CON and CONOUT$.
#include <windows.h>

#include <cwctype>

#include "io/io.h"

namespace strandel {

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

}  // namespace strandel

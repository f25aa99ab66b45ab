// Writing an output file, whole or piece by piece, on Windows.
//
// Every call opens, writes and closes its own handle, through the wide
// interface and without any translation of the bytes.  The write is checked
// to the end: a short write, a full disk and a failing close all make the
// helper answer false.
#include <windows.h>

#include "io/io.h"

namespace strandel {

namespace {

constexpr std::size_t kMaxStep = std::size_t{1} << 30;  // WriteFile takes a 32-bit count

bool WriteWithMode(const char* file, const std::uint8_t* buff, std::size_t length, bool append) {
  if (file == nullptr || (buff == nullptr && length != 0)) return false;
  const std::wstring path = WidePath(file);
  // A read-only file is refused as Windows refuses it (wine lets the
  // superuser write it).
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  // FILE_APPEND_DATA alone makes every write go to the end of the file.
  const HANDLE handle = ::CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::size_t done = 0;
  while (done < length) {
    const std::size_t step = length - done < kMaxStep ? length - done : kMaxStep;
    DWORD put = 0;
    if (!::WriteFile(handle, buff + done, static_cast<DWORD>(step), &put, nullptr) || put == 0) {
      ok = false;
      break;
    }
    done += put;
  }
  if (!::CloseHandle(handle)) ok = false;
  return ok;
}

}  // namespace

bool WriteWholeFile(const char* file, const std::uint8_t* buff, std::size_t length) {
  return WriteWithMode(file, buff, length, false);
}

bool AppendToFile(const char* file, const std::uint8_t* buff, std::size_t length) {
  return WriteWithMode(file, buff, length, true);
}

}  // namespace strandel

// A look at what an output path holds before it is replaced, on Windows.
//
// The path is opened for reading with every kind of sharing allowed, so a
// file another program has open is still looked at; only a regular file on
// a disk is read from (a device such as CON could wait for input).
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

}  // namespace strandel

// The Windows boundary: paths between the program's UTF-8 and the UTF-16 of
// the Windows interfaces, and Windows error codes in errno-style terms.
//
// ---------------------------------------------------------------------------
// Paths between the program's UTF-8 and the UTF-16 of the Windows interfaces.
//
// The conversion is written out instead of calling MultiByteToWideChar and
// WideCharToMultiByte because those replace an unpaired surrogate with U+FFFD,
// and a file whose name holds one (Windows allows it) could then be neither
// read nor written.  Here such a surrogate takes the three bytes of its code
// point on the way to UTF-8 and comes back as the same code unit, so every
// name survives the trip.
#include <cerrno>
#include <windows.h>

#include "io/io.h"

namespace strandel {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t point) {
  char bytes[kMaxUtf8Bytes];
  out.append(bytes, PutUtf8(bytes, point));
}

}  // namespace

std::wstring WidePath(std::string_view path) {
  std::wstring out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    const Utf8Sequence sequence = ReadUtf8(path.data() + i, path.size() - i);
    if (sequence.fault != Utf8Fault::kNone) {
      out += kReplacement;  // one malformed byte, one replacement
      ++i;
      continue;
    }
    wchar_t units[2];
    out.append(units, PutUtf16(units, sequence.point));  // a lone surrogate from WTF-8 included
    i += sequence.length;
  }
  return out;
}

std::string NarrowPath(std::wstring_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(path[i]));
    if (IsHighSurrogate(unit) && i + 1 < path.size()) {
      const auto low = static_cast<char32_t>(static_cast<std::uint16_t>(path[i + 1]));
      if (IsLowSurrogate(low)) {
        AppendUtf8(out, CombineSurrogates(static_cast<char16_t>(unit), static_cast<char16_t>(low)));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, unit);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Windows error codes in the errno-style terms the rest of the program uses.
//
// The reasons printed for a failed read or write come from DescribeError,
// which knows errno values; the codes a user can meet with files are mapped
// to the value that describes them best, anything else to EIO.

int ErrnoFromWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:  // a folder name that is a file
      return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

int ErrnoForPath(const std::wstring& path, unsigned long error) {
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  }
  if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
    // The deepest folder named on the way that exists: a file there means
    // the path goes through a file.
    std::wstring folder = path;
    for (;;) {
      const std::size_t separator = folder.find_last_of(L"\\/");
      if (separator == std::wstring::npos || separator == 0) break;
      folder.resize(separator);
      const DWORD attributes = ::GetFileAttributesW(folder.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
      break;
    }
  }
  return ErrnoFromWindowsError(error);
}

}  // namespace strandel

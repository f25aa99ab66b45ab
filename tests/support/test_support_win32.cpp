// The Windows side of the test helpers: temporary folders and running the
// built program with CreateProcessW.
//
// The program's arguments are passed as one command line, which the child's
// C runtime splits again; QuoteArgument writes each argument so that it
// comes back exactly (blanks, quotes, backslashes and empty arguments
// included).  Standard output and standard error arrive through pipes; the
// program ends its lines with CR LF there, which RunStrandelWith checks on
// standard output and takes off both, so the tests compare the same text on
// every system.  CSV on standard output (diff --format csv) is data, not
// lines: its bytes are the same on every system and are left as they are.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"

namespace strandel::test {

namespace {

// A handle closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// Names in an environment block compare without regard to case.
std::wstring NameOfEntry(const std::wstring& entry) {
  // A leading "=" belongs to the name (the hidden "=C:" entries).
  const std::size_t equals = entry.find(L'=', 1);
  std::wstring name = entry.substr(0, equals);
  std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
  return name;
}

// The inherited environment with `extra` ("NAME=value") added or replacing,
// as the NUL-separated block CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> added;
  for (const std::string& entry : extra) added.push_back(WidePath(entry));
  std::vector<std::wstring> entries;
  wchar_t* inherited = ::GetEnvironmentStringsW();
  for (const wchar_t* at = inherited; at != nullptr && *at != L'\0'; at += std::wcslen(at) + 1) {
    const std::wstring entry = at;
    const bool replaced = std::any_of(added.begin(), added.end(),
                                      [&](const std::wstring& a) { return NameOfEntry(a) == NameOfEntry(entry); });
    if (!replaced) entries.push_back(entry);
  }
  if (inherited != nullptr) ::FreeEnvironmentStringsW(inherited);
  entries.insert(entries.end(), added.begin(), added.end());
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Everything that arrives through `pipe` until its writing ends are closed.
std::string ReadAll(HANDLE pipe) {
  std::string all;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) all.append(chunk, got);
  return all;
}

// `text` with the CR of every CR LF taken out.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "\r\n") != 0) out += text[at];
  }
  return out;
}

// Whether the arguments ask for CSV on standard output: "--format csv" or
// "--format=csv" (diff's report for scripts).
bool AsksForCsv(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format=csv" || (args[i] == "--format" && i + 1 < args.size() && args[i + 1] == "csv")) {
      return true;
    }
  }
  return false;
}

// CSV's rule for line breaks: every record ends in CR LF, and a CR or LF
// anywhere else is inside a quoted cell (a string with a line break is a
// cell that holds it as it is).  A failure for a break outside quotes that
// is not a record's CR LF.
void CheckCsvLineEnds(const std::string& out) {
  bool quoted = false;
  for (std::size_t at = 0; at < out.size(); ++at) {
    const char c = out[at];
    if (c == '"') {
      quoted = !quoted;  // a doubled quote inside a cell turns it off and on again
    } else if (!quoted && out.compare(at, 2, "\r\n") == 0) {
      ++at;
    } else if (!quoted && (c == '\r' || c == '\n')) {
      ADD_FAILURE() << "a CSV record not ended by CR LF at byte " << at << ": " << out;
      return;
    }
  }
  if (quoted || (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0))) {
    ADD_FAILURE() << "CSV output whose last record is not ended by CR LF: " << out;
  }
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  // Inside quotes, backslashes are literal unless they come before a quote:
  // then each one is doubled, and the quote itself is escaped.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(2 * backslashes + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');  // before the closing quote
  quoted += L'"';
  return quoted;
}

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) {
    ADD_FAILURE() << "GetTempPathW failed";
    return;
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(base) + L"strandel-test-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++counter) + L"-" + std::to_wstring(::GetTickCount64() % 100000);
    if (::CreateDirectoryW(name.c_str(), nullptr)) {
      path_ = NarrowPath(name);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  ADD_FAILURE() << "cannot make a temporary folder";
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Read-only files (a test may have made some) cannot be deleted as they are.
  for (auto it = std::filesystem::recursive_directory_iterator(PathOf(path_), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    const std::wstring name = it->path().wstring();
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ::SetFileAttributesW(name.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
  }
  std::filesystem::remove_all(PathOf(path_), ignored);
}

RunResult RunStrandelWith(const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  if (options.fileSizeLimit >= 0) {
    ADD_FAILURE() << "a file size limit exists only on POSIX systems";
    return result;
  }
  const std::wstring program = WidePath(STRANDEL_BINARY);
  std::wstring commandLine = QuoteArgument(program);
  for (const std::string& arg : args) commandLine += L" " + QuoteArgument(WidePath(arg));
  std::wstring environment = EnvironmentBlock(options.environment);
  const std::wstring cwd = WidePath(options.cwd);

  // The child's standard output and standard error are the writing ends of
  // two pipes, and it reads from NUL.  Only these three handles are
  // inheritable.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd;
  Handle writeEnd;
  Handle errorReadEnd;
  Handle errorWriteEnd;
  if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) ||
      !::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0) ||
      !::CreatePipe(errorReadEnd.out(), errorWriteEnd.out(), &inherit, 0) ||
      !::SetHandleInformation(errorReadEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return result;
  }
  Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = errorWriteEnd.get();
  PROCESS_INFORMATION process{};
  // Under wine, starting a process now and then fails at once with
  // ERROR_INTERNAL_ERROR while other processes start beside it; the same
  // call a moment later succeeds.  Only that error is tried again.
  bool started = false;
  DWORD error = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt != 0) ::Sleep(200);
    started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                               environment.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0;
    error = started ? 0 : ::GetLastError();
    if (!started && error != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed with error " << error << " for " << STRANDEL_BINARY;
    return result;
  }
  const Handle processHandle(process.hProcess);
  const Handle threadHandle(process.hThread);
  // Our copies of the writing ends go, so each pipe ends when the child's
  // does.  Standard error is read beside, so neither pipe can fill up and
  // stop the child.
  writeEnd.Reset();
  errorWriteEnd.Reset();
  std::string err;
  std::thread errorReader([&err, &errorReadEnd] { err = ReadAll(errorReadEnd.get()); });
  result.out = ReadAll(readEnd.get());
  errorReader.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  result.status = static_cast<int>(code);

  result.err = WithoutCarriageReturns(err);
  if (AsksForCsv(args)) {
    // The one format on standard output whose records may hold a lone LF:
    // a CSV cell in quotes keeps a string's line breaks as they are.  Its
    // bytes are compared as they are, and split into lines at LF as on
    // other systems.
    CheckCsvLineEnds(result.out);
    for (std::size_t start = 0; start < result.out.size();) {
      const std::size_t end = std::min(result.out.find('\n', start), result.out.size());
      result.lines.push_back(result.out.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }
  // Every line ends in CR LF, and nothing else in the output is a CR or LF.
  std::size_t start = 0;
  while (start < result.out.size()) {
    const std::size_t end = result.out.find("\r\n", start);
    if (end == std::string::npos) {
      result.lines.push_back(result.out.substr(start));
      break;
    }
    result.lines.push_back(result.out.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : result.lines) {
    if (line.find_first_of("\r\n") != std::string::npos) ADD_FAILURE() << "a line not ended by CR LF: " << line;
  }
  // Both streams as the tests compare them everywhere: lines ended by LF.
  result.out = WithoutCarriageReturns(result.out);
  return result;
}

}  // namespace strandel::test

// What only Windows has: its devices and pipes, file attributes instead of
// permission bits, `\` and drive letters in paths, files held open by other
// programs, symbolic links made with CreateSymbolicLinkW, the command line
// passed as one string, and console lines ending in CR LF.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

namespace fs = std::filesystem;

DWORD AttributesOf(const std::string& file) { return ::GetFileAttributesW(WidePath(file).c_str()); }

void SetAttributes(const std::string& file, DWORD attributes) {
  ASSERT_TRUE(::SetFileAttributesW(WidePath(file).c_str(), attributes)) << file;
}

// A handle closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The current folder for the lifetime of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) : old_(fs::current_path()) { fs::current_path(PathOf(folder)); }
  ~CurrentFolder() { fs::current_path(old_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path old_;
};

// Runs the program in `dir` with `arguments` (a command line, quoted
// already) and its standard output going to the new file `file` there, the
// way a console redirection gives it (shared for reading and writing, not
// for deleting); no standard input or error.  Gives the exit status.
DWORD RunIntoFile(const TempDir& dir, const std::wstring& arguments, const std::string& file) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const Handle out(::CreateFileW(WidePath(dir.File(file)).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, CREATE_ALWAYS, 0, nullptr));
  EXPECT_NE(out.get(), INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out.get();
  const std::wstring program = WidePath(STRANDEL_BINARY);
  std::wstring commandLine = QuoteArgument(program) + L" " + arguments;
  const std::wstring cwd = WidePath(dir.path());
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                        &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed with error " << ::GetLastError();
    return 1000;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1000;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return code;
}

// Writes `bytes` through an OutputFile and commits; the reason on failure.
int WriteOutput(const std::string& target, const Bytes& bytes) {
  OutputFile out;
  if (!out.Open(target.c_str())) return out.error();
  if (!out.Write(bytes.data(), bytes.size()) || !out.Commit()) return out.error();
  return 0;
}

// ---- Reading ------------------------------------------------------------------

TEST(WindowsRead, RefusesFoldersAndMissingFilesWithTheirReasons) {
  TempDir dir;
  fs::create_directory(PathOf(dir.File("folder")));
  struct Case {
    const char* name;
    std::string path;
    int reason;
  };
  const std::vector<Case> cases = {
      {"a folder", dir.File("folder"), EISDIR},
      {"a folder named with backslashes", dir.path() + "\\folder\\", EISDIR},
      {"a missing file", dir.File("missing.tlk"), ENOENT},
      {"a missing folder", dir.path() + "\\nowhere\\in.tlk", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileBytes buff = {1, 2};
    int reason = 0;
    EXPECT_FALSE(ReadWholeFile(c.path.c_str(), buff, &reason));
    EXPECT_TRUE(buff.empty());
    EXPECT_EQ(reason, c.reason) << DescribeError(reason);
  }
}

TEST(WindowsRead, ReadsTheNulDeviceAndAPipeToTheirEnd) {
  // What has no size is read until it ends: NUL at once, a pipe when its
  // server closes it after sending more than the first block holds.
  FileBytes buff = {1, 2};
  int reason = -1;
  EXPECT_TRUE(ReadWholeFile("NUL", buff, &reason));
  EXPECT_TRUE(buff.empty());
  EXPECT_EQ(reason, 0);

  const std::wstring pipeName = L"\\\\.\\pipe\\strandel-read-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                           4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  Bytes sent;
  for (int k = 0; k < 300000; ++k) sent.push_back(static_cast<std::uint8_t>(k * 7 + k / 256));
  std::thread writer([&] {
    if (::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
      for (std::size_t at = 0; at < sent.size(); at += 70000) {
        DWORD put = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(70000, sent.size() - at));
        if (!::WriteFile(server, sent.data() + at, size, &put, nullptr) || put != size) break;
      }
      ::FlushFileBuffers(server);  // waits until the reader has everything
    }
    ::CloseHandle(server);
  });
  const bool read = ReadWholeFile(NarrowPath(pipeName).c_str(), buff, &reason);
  writer.join();
  EXPECT_TRUE(read);
  EXPECT_EQ(reason, 0) << DescribeError(reason);
  EXPECT_EQ(Bytes(buff.begin(), buff.end()), sent);
}

TEST(WindowsRead, RefusesAFileOf4GiB) {
  TempDir dir;
  const std::string file = dir.File("huge.tlk");
  {
    const Handle handle(::CreateFileW(WidePath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_NE(handle.get(), INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    // Sparse where the volume knows how, so the size costs no space.
    ::DeviceIoControl(handle.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = LONGLONG{1} << 32;
    if (!::SetFilePointerEx(handle.get(), size, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle.get())) {
      GTEST_SKIP() << "this volume cannot hold a 4 GiB file";
    }
  }
  FileBytes buff = {1};
  int reason = 0;
  EXPECT_FALSE(ReadWholeFile(file.c_str(), buff, &reason));
  EXPECT_TRUE(buff.empty());
  EXPECT_EQ(reason, EFBIG);
}

TEST(WindowsRead, ReadsAFileOtherProgramsHaveOpenForWriting) {
  TempDir dir;
  const std::string file = dir.File("open.tlk");
  WriteBytes(file, AsciiBytes("\x1A\r\n bytes"));
  const Handle writer(::CreateFileW(WidePath(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
  FileBytes buff;
  EXPECT_TRUE(ReadWholeFile(file.c_str(), buff));
  EXPECT_EQ(Bytes(buff.begin(), buff.end()), AsciiBytes("\x1A\r\n bytes"));
}

// ---- Writing ------------------------------------------------------------------

TEST(WindowsOutput, ReplacesAnExistingFileAndKeepsItsHiddenAttribute) {
  TempDir dir;
  const std::string target = dir.File("out.tlk");
  WriteBytes(target, Bytes(500, 0x44));
  SetAttributes(target, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(WriteOutput(target, AsciiBytes("new\r\n")), 0);
  EXPECT_EQ(ReadBytes(target), AsciiBytes("new\r\n"));
  EXPECT_NE(AttributesOf(target) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"out.tlk"});
}

TEST(WindowsOutput, AReadOnlyTargetIsRefusedAndKeptAsItWas) {
  TempDir dir;
  const std::string target = dir.File("out.tlk");
  WriteBytes(target, AsciiBytes("old"));
  SetAttributes(target, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(WriteOutput(target, AsciiBytes("new")), EACCES);
  EXPECT_EQ(ReadBytes(target), AsciiBytes("old"));
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"out.tlk"});
}

TEST(WindowsOutput, AFileHeldOpenByAnotherProgramIsRefusedAndKept) {
  TempDir dir;
  const std::string target = dir.File("out.tlk");
  WriteBytes(target, AsciiBytes("old"));
  // Opened the way many editors do: others may read, not write or delete.
  const Handle holder(
      ::CreateFileW(WidePath(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteOutput(target, AsciiBytes("new")), EBUSY);
  EXPECT_EQ(ReadBytes(target), AsciiBytes("old"));
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"out.tlk"});
}

TEST(WindowsOutput, ReplacingLeavesTheOldContentsToAnotherHardLink) {
  // As on POSIX systems: the replacement gives the target's name a new file,
  // so another name of the old file keeps the old contents.
  TempDir dir;
  const std::string target = dir.File("out.tlk");
  WriteBytes(target, AsciiBytes("old"));
  fs::create_hard_link(PathOf(target), PathOf(dir.File("other name")));
  EXPECT_EQ(WriteOutput(target, AsciiBytes("new")), 0);
  EXPECT_EQ(ReadBytes(target), AsciiBytes("new"));
  EXPECT_EQ(ReadBytes(dir.File("other name")), AsciiBytes("old"));
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"other name", "out.tlk"}));
}

TEST(WindowsOutput, TheNulDeviceIsWrittenDirectly) {
  OutputFile out;
  ASSERT_TRUE(out.Open("NUL"));
  EXPECT_FALSE(out.staged());
  EXPECT_TRUE(out.Write(AsciiBytes("discarded").data(), 9));
  EXPECT_TRUE(out.Commit());
}

TEST(WindowsOutput, AFolderIsNotReplaced) {
  TempDir dir;
  fs::create_directory(PathOf(dir.File("folder")));
  EXPECT_EQ(WriteOutput(dir.File("folder"), AsciiBytes("x")), EISDIR);
  EXPECT_TRUE(fs::is_directory(PathOf(dir.File("folder"))));
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"folder"});
}

TEST(WindowsOutput, ASymbolicLinkIsWrittenThroughAndStaysALink) {
  TempDir dir;
  WriteBytes(dir.File("real.txt"), Bytes(100, 0x11));
  const std::wstring link = WidePath(dir.File("link.txt"));
  if (!::CreateSymbolicLinkW(link.c_str(), L"real.txt", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "this account may not make symbolic links (error " << ::GetLastError() << ")";
  }
  // wine 8 answers success and makes nothing.
  const DWORD made = AttributesOf(dir.File("link.txt"));
  if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system reports making a symbolic link but made none";
  }
  EXPECT_EQ(WriteOutput(dir.File("link.txt"), AsciiBytes("through")), 0);
  EXPECT_NE(AttributesOf(dir.File("link.txt")) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(ReadBytes(dir.File("real.txt")), AsciiBytes("through"));
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"link.txt", "real.txt"}));
}

// The staged file must be made in the target's folder (so the move is a
// rename on one volume), wherever and however the path names it.
TEST(WindowsOutput, TheTemporaryFileIsMadeInTheTargetsFolder) {
  TempDir dir;
  fs::create_directories(PathOf(dir.File("a/b")));
  const CurrentFolder current(dir.path());
  const std::string drive = dir.path().substr(0, 2);  // "C:"
  ASSERT_EQ(drive[1], ':');
  struct Case {
    const char* name;
    std::string target;
    std::string folder;  // where the file lands, within dir
  };
  const std::vector<Case> cases = {
      {"backslashes", dir.path() + "\\a\\b\\out.tlk", "a/b"},
      {"relative with backslashes", "a\\b\\out.tlk", "a/b"},
      {"mixed separators", "a/b\\out.tlk", "a/b"},
      {"drive and current folder", drive + "out.tlk", ""},
      {"name alone", "out.tlk", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = c.folder.empty() ? dir.path() : dir.File(c.folder);
    WriteBytes(folder + "/out.tlk", AsciiBytes("old"));
    OutputFile out;
    ASSERT_TRUE(out.Open(c.target.c_str()));
    EXPECT_TRUE(out.staged());
    // While the output is written, its temporary file sits beside the old one.
    EXPECT_EQ(FilesIn(folder).size(), c.folder.empty() ? 3u : 2u);
    ASSERT_TRUE(out.Write(AsciiBytes("new").data(), 3));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadBytes(folder + "/out.tlk"), AsciiBytes("new"));
    fs::remove(PathOf(folder + "/out.tlk"));
  }
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"a"});
  EXPECT_EQ(FilesIn(dir.File("a/b")), std::set<std::string>{});
}

TEST(WindowsOutput, PathsTakeEveryCharacterThroughTheWideInterfaces) {
  TempDir dir;
  // "ß", "日本語" and a character outside the basic plane.  (Names with an
  // unpaired surrogate, which the path conversion also carries, cannot be
  // made by wine on a POSIX file system, so they are not tried here.)
  const std::vector<std::string> names = {"\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.tlk", "\xF0\x9F\x98\x80.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    ASSERT_EQ(WriteOutput(file, AsciiBytes("first")), 0);
    ASSERT_EQ(WriteOutput(file, AsciiBytes("second")), 0);
    FileBytes buff;
    ASSERT_TRUE(ReadWholeFile(file.c_str(), buff));
    EXPECT_EQ(Bytes(buff.begin(), buff.end()), AsciiBytes("second"));
    EXPECT_EQ(NarrowPath(WidePath(file)), file);
  }
  EXPECT_EQ(FilesIn(dir.path()).size(), names.size());
}

TEST(WindowsPaths, ConvertBetweenUtf8AndUtf16) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  };
  const std::vector<Case> cases = {
      {"ASCII", "C:\\a/b.tlk", L"C:\\a/b.tlk"},
      {"two, three and four bytes", "\xC3\x9F\xE6\x97\xA5\xF0\x9F\x98\x80", L"\u00DF\u65E5\U0001F600"},
      {"unpaired surrogates", "\xED\xA0\x80x\xED\xBF\xBF", std::wstring{wchar_t(0xD800), L'x', wchar_t(0xDFFF)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WidePath(c.utf8), c.utf16);
    EXPECT_EQ(NarrowPath(c.utf16), c.utf8);
  }
  // Malformed bytes: a stray continuation byte, a cut sequence, an overlong
  // form and a code point past U+10FFFF each give U+FFFD per byte.
  EXPECT_EQ(WidePath("a\x80" "b"), L"a\uFFFDb");
  EXPECT_EQ(WidePath("\xE6\x97"), L"\uFFFD\uFFFD");
  EXPECT_EQ(WidePath("\xC0\xAF"), L"\uFFFD\uFFFD");
  EXPECT_EQ(WidePath("\xF4\x90\x80\x80"), L"\uFFFD\uFFFD\uFFFD\uFFFD");
}

// ---- Looks at paths ----------------------------------------------------------------

TEST(WindowsPaths, IsSameFileKnowsAFileHoweverItsPathIsSpelled) {
  TempDir dir;
  fs::create_directory(PathOf(dir.File("sub")));
  WriteBytes(dir.File("a.txt"), AsciiBytes("same bytes"));
  WriteBytes(dir.File("b.txt"), AsciiBytes("same bytes"));
  fs::create_hard_link(PathOf(dir.File("a.txt")), PathOf(dir.File("hard")));
  const CurrentFolder current(dir.path());
  struct Case {
    std::string other;
    bool same;
  };
  const std::vector<Case> cases = {
      {"a.txt", true},
      {"A.TXT", true},  // names are compared without regard to case
      {"sub\\..\\a.txt", true},
      {dir.path() + "\\a.txt", true},
      {dir.path().substr(0, 2) + "a.txt", true},  // drive and current folder
      {"hard", true},
      {"b.txt", false},  // same contents, another file
      {"missing", false},
      {dir.path(), false},
      {"NUL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(IsSameFile(dir.File("a.txt").c_str(), c.other.c_str()), c.same);
    EXPECT_EQ(IsSameFile(c.other.c_str(), dir.File("a.txt").c_str()), c.same);
  }
}

TEST(WindowsPaths, InspectPathTellsWhatAPathHolds) {
  TempDir dir;
  fs::create_directory(PathOf(dir.File("folder")));
  WriteBytes(dir.File("empty"), {});
  WriteBytes(dir.File("table"), AsciiBytes("GFF V4.0PC  TLK V0.5"));
  struct Case {
    std::string path;
    bool exists;
    bool regular;
    std::uint64_t size;
    Bytes head;
  };
  const std::vector<Case> cases = {
      {dir.File("missing"), false, false, 0, {}},
      {dir.File("folder"), true, false, 0, {}},
      {"NUL", true, false, 0, {}},
      {dir.File("empty"), true, true, 0, {}},
      {dir.File("table"), true, true, 20, AsciiBytes("GFF ")},
      {dir.path() + "\\TABLE", true, true, 20, AsciiBytes("GFF ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathInfo info = InspectPath(c.path.c_str(), 4);
    EXPECT_EQ(info.exists, c.exists);
    EXPECT_EQ(info.regular, c.regular);
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.head, c.head);
  }
}

TEST(WindowsPaths, IsStandardOutputKnowsTheFileStandardOutputIs) {
  // The test's own standard output is whatever ctest gave it; a child whose
  // standard output is a file must know that file, by any spelling, and
  // nothing else.  The program's guard shows it: decoding into the file its
  // standard output goes to sends every console line to standard error.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  EXPECT_FALSE(IsStandardOutput(dir.File("in.tlk").c_str()));
  EXPECT_FALSE(IsStandardOutput(dir.File("missing").c_str()));
  EXPECT_EQ(RunIntoFile(dir, L"-d in.tlk CONSOLE", "console"), 0u);
  // Only the text: no banner or result line in between.
  EXPECT_EQ(ReadBytes(dir.File("console")), TwoStringText());
}

// ---- The program ----------------------------------------------------------------

TEST(WindowsProgram, ArgumentsArriveExactlyAsGiven) {
  // Arguments with blanks, quotes, backslashes before quotes and at the end,
  // and non-ASCII characters: the reading failure names the input exactly.
  const std::vector<std::string> inputs = {
      "with blank.tlk",  "say \"hi\".tlk",      "back\\\\slashes\\\\",  "before quote\\\"x",
      "tab\there",       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\x9F.tlk",
  };
  TempDir dir;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const RunResult run = RunStrandel({"-d", input, "out.txt"}, dir.path());
    EXPECT_EQ(run.status, -3);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "ERROR: Reading failed. " + input);
  }
}

TEST(WindowsProgram, QuotingGivesTheCommandLineTheRuntimeSplitsBack) {
  struct Case {
    std::wstring arg;
    std::wstring quoted;
  };
  const std::vector<Case> cases = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"a\"b", L"\"a\\\"b\""},
      {L"a\\b", L"a\\b"},
      {L"a b\\", L"\"a b\\\\\""},
      {L"a\\\"b c", L"\"a\\\\\\\"b c\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteArgument(c.arg), c.quoted);
}

TEST(WindowsProgram, ConsoleLinesEndInCrLf) {
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  EXPECT_EQ(RunIntoFile(dir, L"-d in.tlk out.txt", "console"), 0u);
  // Every line, the banner's too, ends in CR LF (RunStrandel checks that on
  // every run); here the lines after the banner are spelled out.
  const Bytes console = ReadBytes(dir.File("console"));
  const std::string printed(console.begin(), console.end());
  std::string expected;
  for (const std::string& line : Completed(DecodeProgress(2, 0))) expected += line + "\r\n";
  ASSERT_NE(printed.find(kTlkHeader), std::string::npos) << printed;
  EXPECT_EQ(printed.substr(printed.find(kTlkHeader)), expected);
  EXPECT_EQ(printed.substr(0, 26), "Vornhollow TLK Converter\r\n");
  // The text file keeps its own CR LF, never doubled into CR CR LF.
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), TwoStringText());
}

TEST(WindowsProgram, ReadOnlyOrHeldOutputsFailWithMinusFourAndStayAsTheyWere) {
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "held open");
    TempDir dir;
    WriteBytes(dir.File("in.tlk"), TwoStringTable());
    WriteBytes(dir.File("out.txt"), AsciiBytes("old"));
    if (readOnly) SetAttributes(dir.File("out.txt"), FILE_ATTRIBUTE_READONLY);
    const Handle holder(readOnly ? INVALID_HANDLE_VALUE
                                 : ::CreateFileW(WidePath(dir.File("out.txt")).c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    const RunResult run = RunStrandel({"-d", "in.tlk", "out.txt"}, dir.path());
    EXPECT_EQ(AfterBanner(run), Joined(DecodeProgress(2, 0), {"", "ERROR: Writing failed. out.txt"}));
    EXPECT_EQ(run.status, -4);
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), AsciiBytes("old"));
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tlk", "out.txt"}));
  }
}

TEST(WindowsProgram, BackslashPathsWorkForInputAndOutput) {
  TempDir dir;
  fs::create_directories(PathOf(dir.File("in dir/sub")));
  fs::create_directories(PathOf(dir.File("out dir")));
  WriteBytes(dir.File("in dir/sub/in.tlk"), TwoStringTable());
  const RunResult decode = RunStrandel({"-d", "in dir\\sub\\in.tlk", "out dir\\out.txt"}, dir.path());
  EXPECT_EQ(decode.status, 0) << decode.out;
  EXPECT_EQ(ReadBytes(dir.File("out dir/out.txt")), TwoStringText());
  const RunResult compile = RunStrandel({"-c", dir.path() + "\\out dir\\out.txt", dir.path() + "\\out dir\\out.tlk"});
  EXPECT_EQ(compile.status, 0) << compile.out;
  const RunResult reference = RunStrandel({"-c", "out dir/out.txt", "ref.tlk"}, dir.path());
  ASSERT_EQ(reference.status, 0) << reference.out;
  EXPECT_EQ(ReadBytes(dir.File("out dir/out.tlk")), ReadBytes(dir.File("ref.tlk")));
  EXPECT_EQ(FilesIn(dir.File("out dir")), (std::set<std::string>{"out.txt", "out.tlk"}));
}

}  // namespace
}  // namespace strandel::test

// How the built program treats its output around the conversion itself:
// named pipes, symbolic links and races between runs, full disks and
// file-size limits, signals, standard output named as the output, and the
// owner of a replaced file.  Each test runs the program as a user would and
// looks at what is left on disk afterwards.
// Everything here needs a POSIX system: fork and exec with signals and
// limits, fifos, inotify, /dev/stdout.  On Windows one test says so; the
// Windows forms of what matters there are in files_win32_test.cpp.
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(OutputSafety, NeedsAPosixSystem) {
  GTEST_SKIP() << "fork, signals, file-size limits, fifos and inotify are POSIX only (Windows: files_win32_test)";
}
#else
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- Running the program with full control over its process ----------------------
//
// StrandelProcess (tests/support) starts the program and lets a test send it
// signals or start a second one beside it before it ends.

// `stream` as the lines of a run, for ExpectBanner and AfterBanner.
RunResult AsRun(const std::string& stream) {
  RunResult run;
  run.out = stream;
  std::istringstream in(stream);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// ---- Fixtures ---------------------------------------------------------------------------

// A plain-layout text of `count` entries, each string its ID's digits and
// `length` letters from `base` on, so no two strings are the same and the
// table is large.
Bytes ManyEntriesText(int count, int length, char16_t base) {
  std::u16string text;
  for (int i = 0; i < count; ++i) {
    std::u16string digits;
    for (const char c : std::to_string(i)) digits += static_cast<char16_t>(c);
    text += u"{" + digits + u"}\r\n" + digits;
    for (int k = 0; k < length; ++k) text += static_cast<char16_t>(base + (i * 7 + k * 13) % 26);
    text += u"\r\n\r\n";
  }
  return TextFile(text);
}

// A talk table of `count` strings of `length` times "A" each: the tree has
// the leaf "A" on code 0 and the end of string on code 1, and string k
// starts at bit k * (length + 1).  Decoded, its text is about 2 * count *
// length bytes: a large output from a small table.
Bytes LongStringsTable(std::uint32_t count, std::uint32_t length) {
  const std::uint64_t bits = static_cast<std::uint64_t>(count) * (length + 1);
  std::vector<std::uint32_t> words((bits + 31) / 32, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t start = static_cast<std::uint64_t>(k) * (length + 1);
    records.emplace_back(k + 1, static_cast<std::uint32_t>(start));
    const std::uint64_t end = start + length;
    words[end / 32] |= std::uint32_t{1} << (end % 32);
  }
  return LayOutTalkTable(records, {-66, -1}, words);
}

// The temporary output files in `dir`: ".strandel-" six characters ".tmp".
std::set<std::string> TemporaryFiles(const std::string& dir) {
  std::set<std::string> names;
  for (const std::string& name : FilesIn(dir)) {
    if (IsTemporaryName(name)) names.insert(name);
  }
  return names;
}

// What `option` makes of `input`, written to a regular file in `dir`; the
// run's console lines in `lines` if given.
Bytes Reference(const TempDir& dir, const std::string& option, const std::string& input,
                std::vector<std::string>* lines = nullptr) {
  const std::string file = dir.File("reference.out");
  const RunResult run = RunStrandel({option, input, file});
  EXPECT_EQ(run.status, 0) << run.out;
  if (lines != nullptr) *lines = run.lines;
  Bytes bytes = ReadBytes(file);
  fs::remove(file);
  return bytes;
}

// ---- Named pipes ----------------------------------------------------------------------------

TEST(NamedPipe, AReaderGetsTheWholeOutputOnceAndTheRunEnds) {
  // Written piece by piece with an open for each, the reader saw the end of
  // the stream after the first piece and the next open waited forever for a
  // reader that was gone.
  TempDir dir;
  WriteBytes(dir.File("in.txt"), ManyEntriesText(300, 400, u'a'));
  WriteBytes(dir.File("in.tlk"), LongStringsTable(4, 20000));
  struct Case {
    std::string option;
    std::string input;
    int runs;
  };
  // Both outputs are larger than a pipe holds, so the writer waits for the
  // reader again and again.
  for (const Case& c : {Case{"-c", dir.File("in.txt"), 20}, Case{"-d", dir.File("in.tlk"), 5}}) {
    SCOPED_TRACE(c.option);
    std::vector<std::string> lines;
    const Bytes expected = Reference(dir, c.option, c.input, &lines);
    ASSERT_GT(expected.size(), 65536u);
    ASSERT_EQ(lines.back(), "Complete.");
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      // Opened without waiting; poll then waits for the writer to come and go.
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      StrandelProcess child({c.option, c.input, fifo});
      Bytes got;
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      for (;;) {
        pollfd p{reader, POLLIN, 0};
        if (::poll(&p, 1, 1000) == 0) {
          if (Clock::now() > deadline) break;
          continue;
        }
        std::uint8_t chunk[65536];
        const ssize_t n = ::read(reader, chunk, sizeof chunk);
        if (n > 0) {
          got.insert(got.end(), chunk, chunk + n);
        } else if (n == 0 || errno != EAGAIN) {
          break;  // every writer closed the pipe
        }
      }
      ::close(reader);
      const Ending ending = child.Finish(10);
      ASSERT_TRUE(ending.ended) << "the run hung after the reader had " << got.size() << " bytes";
      EXPECT_EQ(ending.Status(), 0) << ending.out;
      EXPECT_EQ(AsRun(ending.out).lines, lines);
      EXPECT_EQ(got, expected);
    }
    fs::remove(fifo);
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.txt", "in.tlk"}));
  }
}

// Two texts of many entries in `dir` (a.txt, b.txt) and the tables they
// compile to, for runs that race onto one output.
std::pair<Bytes, Bytes> TwoDifferentTables(const TempDir& dir) {
  WriteBytes(dir.File("a.txt"), ManyEntriesText(3000, 30, u'a'));
  WriteBytes(dir.File("b.txt"), ManyEntriesText(2000, 20, u'A'));
  return {Reference(dir, "-c", dir.File("a.txt")), Reference(dir, "-c", dir.File("b.txt"))};
}

// ---- Symbolic links ---------------------------------------------------------------------------

TEST(SymbolicLink, TwoRunsOntoOneOutputThroughALinkLeaveOneWholeTable) {
  // One run writes through the link, the other to the file it names.  Every
  // time, the file must be exactly one of the two tables.
  TempDir dir;
  const auto [a, b] = TwoDifferentTables(dir);
  ASSERT_NE(a, b);
  ASSERT_EQ(::symlink("real.tlk", dir.File("link.tlk").c_str()), 0);
  int mixed = 0;
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    StrandelProcess first({"-c", dir.File("a.txt"), dir.File("link.tlk")});
    StrandelProcess second({"-c", dir.File("b.txt"), run % 2 == 0 ? dir.File("real.tlk") : dir.File("link.tlk")});
    const Ending one = first.Finish();
    const Ending two = second.Finish();
    ASSERT_TRUE(one.ended && two.ended);
    EXPECT_EQ(one.Status(), 0) << one.out;
    EXPECT_EQ(two.Status(), 0) << two.out;
    const Bytes result = ReadBytes(dir.File("real.tlk"));
    if (result != a && result != b) ++mixed;
    EXPECT_TRUE(fs::is_symlink(dir.File("link.tlk")));
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"a.txt", "b.txt", "link.tlk", "real.tlk"}));
  }
  EXPECT_EQ(mixed, 0) << "runs that left a table mixed from both";
}

TEST(SymbolicLink, TheLinkStaysALinkAndItsTargetGetsTheOutput) {
  // The chain link.txt -> sub/inner.txt -> ../real/target.txt; the
  // temporary file is made beside the final target, in real/.
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "existing target" : "dangling link");
    TempDir dir;
    for (const char* folder : {"sub", "real"}) fs::create_directory(dir.File(folder));
    WriteBytes(dir.File("in.tlk"), TwoStringTable());
    fs::create_symlink("sub/inner.txt", dir.File("link.txt"));
    fs::create_symlink("../real/target.txt", dir.File("sub/inner.txt"));
    if (exists) WriteBytes(dir.File("real/target.txt"), Bytes(500, 0x11));
    const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), dir.File("link.txt")});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(AfterBanner(run), Completed(DecodeProgress(2, 0)));
    EXPECT_EQ(fs::read_symlink(dir.File("link.txt")), fs::path("sub/inner.txt"));
    EXPECT_EQ(ReadBytes(dir.File("real/target.txt")), TwoStringText());
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tlk", "link.txt", "real", "sub"}));
    EXPECT_EQ(FilesIn(dir.File("real")), std::set<std::string>{"target.txt"});
  }
}

// ---- Full disks and file-size limits ------------------------------------------------------------

TEST(FileSizeLimit, IsAWriteFailureWithItsResultLineAndLeavesTheOldOutput) {
  // The program sets nothing up itself here: SIGXFSZ has its default action
  // (end the process) when it starts, as under `ulimit -f` in a shell.
  struct Case {
    const char* name;
    std::string option;
    Bytes input;
    Bytes old;
    long long limit;
  };
  const std::vector<Case> cases = {
      {"compile", "-c", ManyEntriesText(50, 10, u'a'), TwoStringTable(), 200},
      {"decode", "-d", LongStringsTable(4, 100), Bytes(40, 0x41), 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.File("in"), c.input);
    ASSERT_GT(Reference(dir, c.option, dir.File("in")).size(), static_cast<std::size_t>(c.limit));
    WriteBytes(dir.File("out"), c.old);
    RunOptions setup;
    setup.fileSizeLimit = c.limit;
    setup.fileSizeSignal = true;  // the program must ignore SIGXFSZ itself
    StrandelProcess child({c.option, dir.File("in"), dir.File("out")}, setup);
    const Ending ending = child.Finish();
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.Signal(), 0);
    EXPECT_EQ(ending.Status(), -4);
    const std::vector<std::string> lines = AsRun(ending.out).lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "ERROR: Writing failed. " + dir.File("out"));
    EXPECT_EQ(ReadBytes(dir.File("out")), c.old);
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in", "out"}));
  }
}

TEST(FileSizeLimit, ALongOutputNameIsStagedToo) {
  // Names of 239 to 255 bytes left no room for a temporary name made from
  // them; the output was then written directly and left cut short.
  for (const std::size_t length : {239u, 250u, 255u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    WriteBytes(dir.File("in.txt"), ManyEntriesText(50, 10, u'a'));
    const std::string name(length, 'o');
    const Bytes old = Concat(TwoStringTable(), Bytes(64, 0x55));
    WriteBytes(dir.File(name), old);
    RunOptions options;
    options.fileSizeLimit = 150;
    const RunResult run = RunStrandelWith({"-c", dir.File("in.txt"), dir.File(name)}, options);
    EXPECT_EQ(run.status, -4) << run.out;
    EXPECT_EQ(run.lines.back(), "ERROR: Writing failed. " + dir.File(name));
    EXPECT_EQ(ReadBytes(dir.File(name)), old);
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.txt", name}));
  }
}

// ---- Signals ----------------------------------------------------------------------------------

// Waits until a temporary output file appears in the folder `watch` watches
// (via inotify); false after `seconds`.
bool WaitForTemporaryFile(int watch, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  alignas(inotify_event) char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len != 0 && IsTemporaryName(event->name)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

TEST(Signal, InterruptingAWriteRemovesTheTemporaryFileAndEndsWithTheSignal) {
  // A table of 4 MB that decodes to a text of about 32 MB: the signal is
  // sent as soon as the temporary file appears, while the text is written.
  // A run that finished before the signal landed is tried again; each case
  // must be caught at least once.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), LongStringsTable(500, 32000));
  const Bytes whole = Reference(dir, "-d", dir.File("in.tlk"));
  ASSERT_GT(whole.size(), 30000000u);
  const Bytes old(100, 0x41);
  struct Case {
    const char* name;
    int signal;
    bool leavesTemporaryFile;
  };
  const std::vector<Case> cases = {
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      // Cannot be caught: the temporary file stays, under its documented name.
      {"SIGKILL", SIGKILL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int caught = 0;
    for (int attempt = 0; attempt < 10 && caught == 0; ++attempt) {
      WriteBytes(dir.File("out.txt"), old);
      const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
      StrandelProcess child({"-d", dir.File("in.tlk"), dir.File("out.txt")});
      const bool seen = WaitForTemporaryFile(watch, 60);
      if (seen) child.Send(c.signal);
      ::close(watch);
      const Ending ending = child.Finish();
      ASSERT_TRUE(seen && ending.ended);
      const Bytes result = ReadBytes(dir.File("out.txt"));
      // Whenever the signal landed, the output is the old one or the whole
      // new one, never a part.
      EXPECT_TRUE(result == old || result == whole) << result.size() << " bytes";
      if (ending.Signal() == 0) {
        EXPECT_EQ(ending.Status(), 0) << ending.out;  // finished before the signal
        EXPECT_EQ(result, whole);
        continue;
      }
      EXPECT_EQ(ending.Signal(), c.signal);
      const std::set<std::string> temporary = TemporaryFiles(dir.path());
      if (result == old) {
        ++caught;
        EXPECT_EQ(temporary.size(), c.leavesTemporaryFile ? 1u : 0u);
      }
      for (const std::string& name : temporary) fs::remove(dir.File(name));
      EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tlk", "out.txt"}));
    }
    EXPECT_GT(caught, 0) << "the signal never arrived while the output was written";
  }
}

TEST(Signal, AHangupIgnoredAtStartStaysIgnored) {
  // As under nohup: the run goes on and completes.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), LongStringsTable(500, 32000));
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  RunOptions setup;
  setup.ignoredSignals = {SIGHUP};
  StrandelProcess child({"-d", dir.File("in.tlk"), dir.File("out.txt")}, setup);
  const bool seen = WaitForTemporaryFile(watch, 60);
  ::close(watch);
  child.Send(SIGHUP);
  const Ending ending = child.Finish();
  ASSERT_TRUE(seen && ending.ended);
  EXPECT_EQ(ending.Signal(), 0);
  EXPECT_EQ(ending.Status(), 0) << ending.out;
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), Reference(dir, "-d", dir.File("in.tlk")));
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tlk", "out.txt"}));
}

// ---- Standard output as the output ------------------------------------------------------------

TEST(StandardOutputAsOutput, TheDataStaysIntactAndEveryConsoleLineGoesToStandardError) {
  // The result line written through standard output's own handle used to
  // overwrite the text in the file both shared.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  WriteBytes(dir.File("in.txt"), TwoStringText());
  const Bytes table = Reference(dir, "-c", dir.File("in.txt"));
  struct Case {
    const char* name;
    std::string option;
    std::string input;
    std::string output;  // "@file": the file standard output goes into
    bool redirected;     // standard output goes into a file (else a pipe)
    Bytes expected;
    std::vector<std::string> lines;
  };
  const std::string console = dir.File("console");
  const std::vector<Case> cases = {
      {"/dev/stdout into a file", "-d", dir.File("in.tlk"), "/dev/stdout", true, TwoStringText(),
       Completed(DecodeProgress(2, 0))},
      {"/proc/self/fd/1 into a file", "-d", dir.File("in.tlk"), "/proc/self/fd/1", true, TwoStringText(),
       Completed(DecodeProgress(2, 0))},
      {"the path of that file", "-c", dir.File("in.txt"), console, true, table, Completed(CompileProgress(2, 3))},
      {"/dev/stdout as a pipe", "-d", dir.File("in.tlk"), "/dev/stdout", false, TwoStringText(),
       Completed(DecodeProgress(2, 0))},
      {"table into a pipe", "-c", dir.File("in.txt"), "/dev/stdout", false, table, Completed(CompileProgress(2, 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(console, ignored);
    RunOptions setup;
    if (c.redirected) setup.stdoutFile = console;
    StrandelProcess child({c.option, c.input, c.output}, setup);
    const Ending ending = child.Finish();
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.Status(), 0) << ending.err;
    const Bytes data = c.redirected ? ReadBytes(console) : Bytes(ending.out.begin(), ending.out.end());
    EXPECT_EQ(data, c.expected);
    // Banner, progress and result line, all on standard error.
    const RunResult asRun = AsRun(ending.err);
    ExpectBanner(asRun);
    EXPECT_EQ(AfterBanner(asRun), c.lines);
  }
}

TEST(StandardOutputAsOutput, AnotherOutputKeepsTheConsoleOnStandardOutput) {
  // The counter-check: standard output redirected into a file that is not
  // the output gets the console lines, standard error nothing.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  RunOptions setup;
  setup.stdoutFile = dir.File("console");
  StrandelProcess child({"-d", dir.File("in.tlk"), dir.File("out.txt")}, setup);
  const Ending ending = child.Finish();
  ASSERT_TRUE(ending.ended);
  EXPECT_EQ(ending.Status(), 0);
  EXPECT_EQ(ending.err, "");
  const Bytes console = ReadBytes(dir.File("console"));
  const RunResult asRun = AsRun(std::string(console.begin(), console.end()));
  ExpectBanner(asRun);
  EXPECT_EQ(AfterBanner(asRun), Completed(DecodeProgress(2, 0)));
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), TwoStringText());
}

// ---- What a replacement keeps -----------------------------------------------------------------

TEST(Replacement, KeepsTheOwnerGroupAndModeOfAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  struct Case {
    std::string option;
    Bytes input;
    Bytes old;
  };
  for (const Case& c : {Case{"-c", TwoStringText(), TwoStringTable()}, Case{"-d", TwoStringTable(), Bytes(9, 0x41)}}) {
    SCOPED_TRACE(c.option);
    TempDir dir;
    WriteBytes(dir.File("in"), c.input);
    WriteBytes(dir.File("out"), c.old);
    // 65534 is "nobody" (and "nogroup") on most systems; any ids would do.
    ASSERT_EQ(::chown(dir.File("out").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.File("out").c_str(), 0640), 0);
    const RunResult run = RunStrandel({c.option, dir.File("in"), dir.File("out")});
    EXPECT_EQ(run.status, 0) << run.out;
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("out").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(dir.File("out")), c.option == "-c" ? Reference(dir, "-c", dir.File("in")) : TwoStringText());
  }
}

// Runs `script` with /bin/sh (bash where it needs <(...)) in `dir`, with
// $S the built program; gives its exit status.
int RunScript(const TempDir& dir, const std::string& script, const char* shell = "/bin/sh") {
  std::ofstream(dir.File("script.sh")) << "S='" << STRANDEL_BINARY << "'\ncd '" << dir.path() << "'\n" << script << "\n";
  const int status = std::system((std::string(shell) + " '" + dir.File("script.sh") + "'").c_str());
  fs::remove(dir.File("script.sh"));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
}

// ---- A file the user may write in a folder they may not write into ---------------------------

// A folder `locked` in `dir` that the running user cannot make files in,
// holding `out`, which they may write; the test's own folder opened for
// them too.  As root, permissions do not hold for root itself: the program
// then runs as user 65534 (asNobody), for whom `out` (0666) is writable and
// `locked` (0555, root's) is not.
struct LockedFolder {
  std::string folder;
  std::string out;
  bool asNobody = false;
};
LockedFolder MakeLockedFolder(const TempDir& dir, const Bytes& old) {
  LockedFolder locked;
  locked.asNobody = ::geteuid() == 0;
  EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  locked.folder = dir.File("locked");
  locked.out = locked.folder + "/out";
  EXPECT_EQ(::mkdir(locked.folder.c_str(), 0755), 0);
  WriteBytes(locked.out, old);
  EXPECT_EQ(::chmod(locked.out.c_str(), 0666), 0);
  EXPECT_EQ(::chmod(locked.folder.c_str(), 0555), 0);
  return locked;
}

// A table whose second string holds a brace: decoded in the plain layout it
// gives a warning, which --strict turns into a refusal (-7) after the output
// was opened.
Bytes BraceTable(const TempDir& dir) {
  WriteBytes(dir.File("brace.xml"), TextFile(XmlText({{u"4", u"plain"}, {u"5", u"a{b}c"}})));
  const Bytes table = Reference(dir, "-cx", dir.File("brace.xml"));
  fs::remove(dir.File("brace.xml"));
  return table;
}

TEST(StagedElsewhere, ARefusedOrFailedRunLeavesTheOldFileWholeAndASuccessWritesItOver) {
  // Such a file was truncated when the output was opened: --strict left a
  // byte-order mark, a file-size limit a part of the text.  Now the output
  // is staged in the temporary folder and copied over the file only once
  // the run succeeded.
  TempDir dir;
  const Bytes old = Concat(TwoStringTable(), Bytes(3000, 0x5A));
  const LockedFolder locked = MakeLockedFolder(dir, old);
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  WriteBytes(dir.File("brace.tlk"), BraceTable(dir));
  WriteBytes(dir.File("long.tlk"), LongStringsTable(4, 2000));
  WriteBytes(dir.File("twice.txt"), TextFile(u"{1}\r\na\r\n\r\n{1}\r\nb\r\n\r\n"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    long long fileSizeLimit;
    int status;
    std::string lastLine;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"--strict -d", {"-d", "-f", "--strict", dir.File("brace.tlk"), locked.out}, -1, -7,
       "ERROR: Parsing failed." + dir.File("brace.tlk"), old},
      {"--strict -c", {"-c", "--strict", dir.File("twice.txt"), locked.out}, -1, -7,
       "ERROR: Parsing failed." + dir.File("twice.txt"), old},
      {"a file-size limit", {"-d", "-f", dir.File("long.tlk"), locked.out}, 4000, -4,
       "ERROR: Writing failed. " + locked.out, old},
      {"success", {"-d", "-f", dir.File("in.tlk"), locked.out}, -1, 0, "Complete.", TwoStringText()},
  };
  struct stat before {};
  ASSERT_EQ(::stat(locked.out.c_str(), &before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions setup;
    setup.asNobody = locked.asNobody;
    setup.fileSizeLimit = c.fileSizeLimit;
    setup.fileSizeSignal = true;  // the program must ignore SIGXFSZ itself
    StrandelProcess child(c.args, setup);
    const Ending ending = child.Finish();
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.Status(), c.status) << ending.err;
    EXPECT_EQ(AsRun(ending.out).lines.back(), c.lastLine);
    EXPECT_EQ(ReadBytes(locked.out), c.expected);
    EXPECT_EQ(FilesIn(locked.folder), std::set<std::string>{"out"});
  }
  // The file was written over, not replaced: the same inode, owner and mode.
  struct stat after {};
  ASSERT_EQ(::stat(locked.out.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  ::chmod(locked.folder.c_str(), 0755);
}

TEST(StagedElsewhere, TwoRunsAtOnceLeaveOneWholeOutput) {
  // Both runs copy under a lock on the file, one after the other.
  TempDir dir;
  const auto [a, b] = TwoDifferentTables(dir);
  ASSERT_NE(a, b);
  const LockedFolder locked = MakeLockedFolder(dir, TwoStringTable());
  RunOptions setup;
  setup.asNobody = locked.asNobody;
  int mixed = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    StrandelProcess first({"-c", dir.File("a.txt"), locked.out}, setup);
    StrandelProcess second({"-c", dir.File("b.txt"), locked.out}, setup);
    const Ending one = first.Finish();
    const Ending two = second.Finish();
    ASSERT_TRUE(one.ended && two.ended);
    EXPECT_EQ(one.Status(), 0) << one.err;
    EXPECT_EQ(two.Status(), 0) << two.err;
    const Bytes result = ReadBytes(locked.out);
    if (result != a && result != b) ++mixed;
  }
  EXPECT_EQ(mixed, 0) << "runs that left a table mixed from both";
  EXPECT_EQ(FilesIn(locked.folder), std::set<std::string>{"out"});
  ::chmod(locked.folder.c_str(), 0755);
}

// ---- Durable replacement -------------------------------------------------------------------

TEST(DurableReplace, TheFileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  // Without the first flush a machine that stops after the rename can leave
  // the name on an empty file; without the second the rename may be lost.
  // What reaches the disk when cannot be seen from here: the order of the
  // calls is, through strace.
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  WriteBytes(dir.File("in.txt"), TwoStringText());
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  for (const std::string option : {"-c", "-d"}) {
    SCOPED_TRACE(option);
    const std::string input = dir.File(option == "-c" ? "in.txt" : "in.tlk");
    const std::string trace = dir.File("trace");
    // LeakSanitizer cannot run under ptrace: the sanitizer build checks
    // leaks everywhere else.
    ASSERT_EQ(RunScript(dir, "ASAN_OPTIONS=detect_leaks=0 strace -o trace -e trace=fsync,rename,openat \"$S\" " + option + " -f '" + input +
                                 "' '" + dir.File("out") + "' >/dev/null"),
              0);
    std::ifstream in(trace);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("fsync(", 0) == 0 || line.rfind("rename(", 0) == 0 ||
          (line.rfind("openat(", 0) == 0 && line.find("O_DIRECTORY") != std::string::npos &&
           line.find("\"" + dir.path() + "\"") != std::string::npos)) {
        calls.push_back(line.substr(0, line.find('(')));
      }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync", "rename", "openat", "fsync"}));
    fs::remove(trace);
    fs::remove(dir.File("out"));
  }
}

// ---- Links in shared folders ----------------------------------------------------------------

TEST(ProtectedLink, ALinkOfAnotherUserInASharedStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user (lchown)";
  // shared/ is a sticky folder anyone may write into, as /tmp is; a link
  // there to ../victim.txt.  Who owns the link and the folder decides.
  struct Case {
    const char* name;
    uid_t linkOwner;
    uid_t folderOwner;
    mode_t folderMode;
    bool throughAnotherLink;  // the output is a link of the caller's to the shared one
    bool refused;
  };
  const std::vector<Case> cases = {
      {"another user's link", 65534, 0, 01777, false, true},
      {"reached through a link of the caller's", 65534, 0, 01777, true, true},
      {"the caller's own link", 0, 0, 01777, false, false},
      {"the folder owner's link", 65534, 65534, 01777, false, false},
      {"a folder that is not sticky", 65534, 0, 0777, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string shared = dir.File("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    const Bytes precious = AsciiBytes("precious");
    WriteBytes(dir.File("victim.txt"), precious);
    WriteBytes(dir.File("in.tlk"), TwoStringTable());
    const std::string link = shared + "/link.txt";
    ASSERT_EQ(::symlink("../victim.txt", link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    std::string output = link;
    if (c.throughAnotherLink) {
      output = dir.File("mine.txt");
      ASSERT_EQ(::symlink("shared/link.txt", output.c_str()), 0);
    }
    const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), output});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FilesIn(shared), std::set<std::string>{"link.txt"});
    if (c.refused) {
      EXPECT_EQ(run.status, -4) << run.out;
      EXPECT_EQ(run.lines.back(), "ERROR: Writing failed. " + output);
      EXPECT_EQ(run.err, "strandel: cannot write '" + output + "': the symbolic link '" + link +
                             "' stands in the sticky folder '" + shared +
                             "' that anyone may write into, and belongs to user 65534, neither the folder's owner "
                             "nor you; it is not followed (the kernel's fs.protected_symlinks rule)\n");
      EXPECT_EQ(ReadBytes(dir.File("victim.txt")), precious);
    } else {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(ReadBytes(dir.File("victim.txt")), TwoStringText());
    }
  }
}

// ---- Standard output and standard input as a shell gives them ------------------------------------

TEST(StandardOutputAsOutput, TextWrittenBeforeAndAfterTheRunStaysAroundTheOutput) {
  // The file behind standard output used to be replaced: the header, the
  // earlier contents under >> and the footer were lost.  Now the output goes
  // through standard output's descriptor at its place, and a refused run
  // writes nothing there.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  WriteBytes(dir.File("in.txt"), TwoStringText());
  WriteBytes(dir.File("brace.tlk"), BraceTable(dir));
  const Bytes utf8 = Reference(dir, "-du", dir.File("in.tlk"));
  const Bytes table = Reference(dir, "-c", dir.File("in.txt"));
  struct Case {
    const char* name;
    std::string run;   // the command, between the header and the footer
    std::string into;  // "> log" or ">> log"
    Bytes before;      // what log holds before
    Bytes expected;    // between the header and the status line
    int status;
  };
  const std::string earlier = "earlier lines\n";
  const std::vector<Case> cases = {
      {"/dev/stdout", "\"$S\" -du in.tlk /dev/stdout", "> log", {}, utf8, 0},
      {"/proc/self/fd/1 under >>", "\"$S\" -du in.tlk /proc/self/fd/1", ">> log", AsciiBytes(earlier), utf8, 0},
      {"the path of the file itself", "\"$S\" -du in.tlk log", ">> log", AsciiBytes(earlier), utf8, 0},
      // Appending a table after text: nothing is replaced, so the guard
      // against replacing a text by a table does not stand in the way.
      {"a table after text", "\"$S\" -c in.txt /dev/stdout", ">> log", AsciiBytes(earlier), table, 0},
      {"refused by --strict", "\"$S\" -d --strict brace.tlk /dev/stdout", ">> log", AsciiBytes(earlier), {},
       256 - 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File("log"), c.before);
    ASSERT_EQ(RunScript(dir, "{ echo header; " + c.run + " 2>err; echo \"status $?\"; echo footer; } " + c.into), 0);
    Bytes expected = Concat(c.before, AsciiBytes("header\n"));
    expected = Concat(Concat(expected, c.expected), AsciiBytes("status " + std::to_string(c.status) + "\nfooter\n"));
    EXPECT_EQ(ReadBytes(dir.File("log")), expected);
    // The console lines went to standard error.
    const Bytes err = ReadBytes(dir.File("err"));
    const std::string lines(err.begin(), err.end());
    EXPECT_NE(lines.find(c.status == 0 ? "\nComplete.\n" : "\nERROR: Parsing failed."), std::string::npos) << lines;
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"brace.tlk", "err", "in.tlk", "in.txt", "log"}));
  }
}

TEST(StandardInput, AnInputThatIsNotARegularFileIsReadToItsEnd) {
  // Standard input, a pipe, a fifo and a shell's <(...) used to be refused
  // with "Invalid argument".  `-` stays a path.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), LongStringsTable(6, 30000));  // more than a pipe holds
  WriteBytes(dir.File("in.txt"), ManyEntriesText(300, 400, u'a'));
  const Bytes text = Reference(dir, "-d", dir.File("in.tlk"));
  const Bytes table = Reference(dir, "-c", dir.File("in.txt"));
  struct Case {
    const char* name;
    std::string script;
    const char* shell;
    int status;
    Bytes expected;  // in out
  };
  const std::vector<Case> cases = {
      {"/dev/stdin from a pipe", "cat in.tlk | \"$S\" -d /dev/stdin out", "/bin/sh", 0, text},
      {"/dev/stdin from a file", "\"$S\" -d /dev/stdin out < in.tlk", "/bin/sh", 0, text},
      {"text from a pipe", "cat in.txt | \"$S\" -c /dev/stdin out", "/bin/sh", 0, table},
      {"a fifo", "mkfifo f && { cat in.tlk > f & } && \"$S\" -d f out; s=$?; wait; rm f; exit $s", "/bin/sh", 0, text},
      {"<(...)", "\"$S\" -c <(cat in.txt) out", "/bin/bash", 0, table},
      {"- is a path", "\"$S\" -d - out < in.tlk", "/bin/sh", 256 - 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunScript(dir, c.script + " >console 2>err", c.shell), c.status);
    EXPECT_EQ(ReadBytes(dir.File("out")), c.expected);
    const Bytes err = ReadBytes(dir.File("err"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              c.status == 0 ? "" : "strandel: cannot read '-': No such file or directory\n");
    std::error_code ignored;
    fs::remove(dir.File("out"), ignored);
  }
}

}  // namespace
}  // namespace strandel::test
#endif

// The output file of a conversion: staged under a temporary name and put in
// place only when complete, whatever the target is.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

namespace fs = std::filesystem;

// Names of the entries of `dir`, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Tests that need what only POSIX systems have (fifos, permission bits and
// the umask, owners, /dev and /proc, symbolic links made by any user) are
// skipped on Windows; files_win32_test.cpp holds their Windows counterparts.
#ifndef _WIN32
unsigned ModeOf(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    ADD_FAILURE() << "cannot stat " << file;
    return 0;
  }
  return static_cast<unsigned>(info.st_mode & 07777);
}

// Sets the umask for the lifetime of the object.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};
#endif

// Writes `pieces` through one OutputFile opened on `target` and commits.
[[maybe_unused]] bool WriteOutput(const std::string& target, const std::vector<Bytes>& pieces, int* error = nullptr) {
  OutputFile out;
  bool ok = out.Open(target.c_str());
  for (const Bytes& piece : pieces) ok = ok && out.Write(piece.data(), piece.size());
  ok = ok && out.Commit();
  if (error != nullptr) *error = out.error();
  return ok;
}

// The temporary files in `dir`.
std::vector<std::string> TemporaryFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : Listing(dir)) {
    if (IsTemporaryName(name)) names.push_back(name);
  }
  return names;
}

#ifndef _WIN32
struct stat StatOf(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info;
}
#endif

TEST(OutputFile, WritesItsPiecesThroughATemporaryFileThatReplacesTheTargetOnCommit) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes old;  // empty: no file before
    std::vector<Bytes> pieces;
  };
  const std::vector<Case> cases = {
      {"new file", {}, {AsciiBytes("abc")}},
      {"longer file replaced", Bytes(1000, 0x77), {AsciiBytes("sh"), AsciiBytes("ort")}},
      {"nothing written empties the file", AsciiBytes("old contents"), {}},
      {"empty pieces among others", AsciiBytes("x"), {{}, AsciiBytes("GFF "), {}, AsciiBytes("V4.0")}},
      {"every byte value and line breaks", AsciiBytes("x"), {AllByteValues(), AllByteValues()}},
      // Past the megabytes after which the disk writes of a staged file are
      // started while it is written: every piece is still in the file, in
      // its place.
      {"pieces past the start of the disk writes", Bytes(1000, 0x77),
       {Bytes(std::size_t{7} << 20, 0x41), AllByteValues(), Bytes(std::size_t{7} << 20, 0x42),
        Bytes(std::size_t{5} << 20, 0x43), AsciiBytes("end")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.File("out.bin");
    std::error_code ignored;
    fs::remove(target, ignored);
    if (!c.old.empty()) WriteBytes(target, c.old);
    Bytes expected;
    {
      OutputFile out;
      ASSERT_TRUE(out.Open(target.c_str()));
      EXPECT_TRUE(out.staged());
      for (const Bytes& piece : c.pieces) {
        ASSERT_TRUE(out.Write(piece.data(), piece.size()));
        expected = Concat(expected, piece);
      }
      // Until the commit the old output is untouched, and the bytes sit in
      // one temporary file beside it.
      EXPECT_EQ(ReadBytes(target), c.old);
      EXPECT_EQ(TemporaryFiles(dir.path()).size(), 1u);
      ASSERT_TRUE(out.Commit());
      EXPECT_EQ(out.error(), 0);
    }
    EXPECT_EQ(ReadBytes(target), expected);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out.bin"});
  }
}

TEST(OutputFile, WithoutCommitLeavesTheOldTargetAndNoTemporaryFile) {
  TempDir dir;
  struct Case {
    const char* name;
    bool targetExists;
    bool written;
  };
  const std::vector<Case> cases = {
      {"existing target, output written", true, true},
      {"existing target, nothing written", true, false},
      {"new target, output written", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.File("out.txt");
    std::error_code ignored;
    fs::remove(target, ignored);
    if (c.targetExists) WriteBytes(target, AsciiBytes("old"));
    {
      OutputFile out;
      ASSERT_TRUE(out.Open(target.c_str()));
      const Bytes half = AsciiBytes("half an output");
      if (c.written) {
        ASSERT_TRUE(out.Write(half.data(), half.size()));
      }
    }
    if (c.targetExists) {
      EXPECT_EQ(ReadBytes(target), AsciiBytes("old"));
      EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out.txt"});
    } else {
      EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
    }
  }
}

TEST(OutputFile, TheTemporaryNameIsShortWhateverTheLengthOfTheTargetName) {
  // A name of 255 bytes, the most a folder entry holds: a temporary name
  // made from it would not fit.
  TempDir dir;
  const std::string target = dir.File(std::string(255, 'n'));
  WriteBytes(target, AsciiBytes("old"));
  OutputFile out;
  ASSERT_TRUE(out.Open(target.c_str()));
  EXPECT_TRUE(out.staged());
  EXPECT_EQ(TemporaryFiles(dir.path()).size(), 1u);
  const Bytes bytes = AsciiBytes("new");
  ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(ReadBytes(target), bytes);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{std::string(255, 'n')});
}

TEST(OutputFile, FailedCommitKeepsTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string target = dir.File("out");
  WriteBytes(target, AsciiBytes("old"));
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(target.c_str()));
    const Bytes bytes = AsciiBytes("new");
    ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
    // The target turns into a non-empty directory meanwhile: no file can be
    // renamed over it.
    fs::remove(target);
    ASSERT_TRUE(fs::create_directory(target));
    WriteBytes(target + "/keep", AsciiBytes("kept"));
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(out.error(), EISDIR) << DescribeError(out.error());
    EXPECT_FALSE(out.Commit());  // a failed output stays failed
  }
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadBytes(target + "/keep"), AsciiBytes("kept"));
}

TEST(OutputFile, EveryFailureGivesItsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX links and devices (Windows form: files_win32_test)";
#else
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  WriteBytes(dir.File("file"), AsciiBytes("a file"));
  ASSERT_EQ(::symlink("loop2", dir.File("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", dir.File("loop2").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere/out", dir.File("dangling-into-nowhere").c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
    int error;
    bool opens;  // the open works and a later step fails
  };
  const std::vector<Case> cases = {
      {"missing directory", dir.File("nowhere/out.txt"), ENOENT, false},
      {"directory as path", dir.File("folder"), EISDIR, false},
      {"a file used as a folder", dir.File("file/out.txt"), ENOTDIR, false},
      {"empty path", "", ENOENT, false},
      {"links in a loop", dir.File("loop1"), ELOOP, false},
      {"link into a missing directory", dir.File("dangling-into-nowhere"), ENOENT, false},
      {"full device", "/dev/full", ENOSPC, true},
  };
  const Bytes bytes = AsciiBytes("some bytes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFile out;
    EXPECT_EQ(out.Open(c.path.c_str()), c.opens);
    if (c.opens) {
      // The device takes the write into its buffer or refuses it at once;
      // either way the failure shows by the commit.
      const bool wrote = out.Write(bytes.data(), bytes.size());
      EXPECT_FALSE(wrote && out.Commit());
    }
    EXPECT_EQ(out.error(), c.error) << DescribeError(out.error());
    const Bytes more = AsciiBytes("more");
    EXPECT_FALSE(out.Write(more.data(), more.size()));  // a failed output stays failed
    EXPECT_EQ(out.error(), c.error);
    EXPECT_FALSE(out.Commit());
  }
  EXPECT_EQ(Listing(dir.path()),
            (std::vector<std::string>{"dangling-into-nowhere", "file", "folder", "loop1", "loop2"}));
  EXPECT_EQ(Listing(dir.File("folder")), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(dir.File("file")), AsciiBytes("a file"));
#endif
}

TEST(OutputFile, UsedWithoutOpenFailsWithAReason) {
  OutputFile out;
  const Bytes bytes = AsciiBytes("x");
  EXPECT_FALSE(out.Write(bytes.data(), bytes.size()));
  EXPECT_EQ(out.error(), EBADF);
  OutputFile other;
  EXPECT_FALSE(other.Commit());
  EXPECT_EQ(other.error(), EBADF);
}

TEST(OutputFile, KeepsThePermissionBitsOfAnExistingTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "no permission bits on Windows (Windows form: files_win32_test)";
#else
  // A umask that would give other bits shows the mode is the old file's.
  const UmaskGuard umaskGuard(077);
  TempDir dir;
  for (const unsigned mode : {0640u, 0644u, 0600u, 0755u, 0664u, 04755u}) {
    SCOPED_TRACE(mode);
    const std::string target = dir.File("out.txt");
    WriteBytes(target, AsciiBytes("old"));
    ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(mode)), 0);
    ASSERT_TRUE(WriteOutput(target, {AsciiBytes("new")}));
    EXPECT_EQ(ModeOf(target), mode);
    EXPECT_EQ(ReadBytes(target), AsciiBytes("new"));
  }
#endif
}

TEST(OutputFile, NewTargetGetsTheModeOfAPlainCreate) {
#ifdef _WIN32
  GTEST_SKIP() << "no umask on Windows";
#else
  TempDir dir;
  struct Case {
    mode_t mask;
    unsigned mode;  // 0666 narrowed by the mask
  };
  const std::vector<Case> cases = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}, {002, 0664}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const std::string target = dir.File("new.txt");
    std::error_code ignored;
    fs::remove(target, ignored);
    const UmaskGuard umaskGuard(c.mask);
    ASSERT_TRUE(WriteOutput(target, {AsciiBytes("x")}));
    EXPECT_EQ(ModeOf(target), c.mode);
  }
#endif
}

TEST(OutputFile, KeepsTheOwnerAndGroupOfAFileOfAnotherUser) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX owners and groups";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  const std::string target = dir.File("out.txt");
  WriteBytes(target, AsciiBytes("old"));
  // 65534 is "nobody" and "nogroup" on most systems; any other ids would do.
  ASSERT_EQ(::chown(target.c_str(), 65534, 65533), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(WriteOutput(target, {AsciiBytes("new")}));
  const struct stat info = StatOf(target);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65533u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(target), AsciiBytes("new"));
#endif
}

#ifndef _WIN32
// Runs `body` in a child process as user and group 65534 ("nobody" on most
// systems) and gives its exit status.
int AsAnotherUser(int (*body)(const std::string& dir), const std::string& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(body(dir));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}
#endif

TEST(OutputFile, AUserWhoMayNotDoEverythingGetsWhatAPlainOpenWouldGive) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX users and permission bits (Windows form: files_win32_test)";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  // The test's folder belongs to root and may be entered, not written into,
  // by others; open/ may be written into by anyone.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.File("open").c_str(), 0777), 0);
  WriteBytes(dir.File("shared.txt"), AsciiBytes("old shared"));
  ASSERT_EQ(::chmod(dir.File("shared.txt").c_str(), 0666), 0);
  const ino_t sharedInode = StatOf(dir.File("shared.txt")).st_ino;
  WriteBytes(dir.File("private.txt"), AsciiBytes("old private"));
  ASSERT_EQ(::chmod(dir.File("private.txt").c_str(), 0644), 0);
  WriteBytes(dir.File("open/root.txt"), AsciiBytes("old root"));
  ASSERT_EQ(::chmod(dir.File("open/root.txt").c_str(), 0666), 0);

  // Each step exits with its own code at the first thing that is not as
  // expected, 0 when all is.
  const int status = AsAnotherUser(
      [](const std::string& base) {
        const Bytes bytes = AsciiBytes("new");
        {
          // A writable file in a folder the user may not write into: no
          // temporary file can be made there, so the output is staged in the
          // temporary folder and copied over the file only on Commit.
          OutputFile out;
          if (!out.Open((base + "/shared.txt").c_str()) || out.staging() != OutputStaging::kElsewhere) return 1;
          if (!out.Write(bytes.data(), bytes.size())) return 2;
          FileBytes before;
          if (!ReadWholeFile((base + "/shared.txt").c_str(), before) || before.size() != 10) return 7;
          if (!out.Commit()) return 2;
        }
        {
          // With no temporary folder to stage in, the bytes wait in memory.
          ::setenv("TMPDIR", (base + "/missing").c_str(), 1);
          OutputFile out;
          const Bytes again = AsciiBytes("newer");
          if (!out.Open((base + "/shared.txt").c_str()) || out.staging() != OutputStaging::kElsewhere) return 8;
          if (!out.Write(again.data(), again.size()) || !out.Commit()) return 9;
          FileBytes after;
          if (!ReadWholeFile((base + "/shared.txt").c_str(), after) || Bytes(after.begin(), after.end()) != again) {
            return 10;
          }
          if (!out.Open((base + "/shared.txt").c_str()) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
            return 11;
          }
        }
        {
          // A file the user may not write: refused as a plain open refuses it.
          OutputFile out;
          if (out.Open((base + "/private.txt").c_str()) || out.error() != EACCES) return 3;
        }
        {
          // A new file in that folder: refused too.
          OutputFile out;
          if (out.Open((base + "/new.txt").c_str()) || out.error() != EACCES) return 4;
        }
        {
          // Root's writable file in a folder anyone may write into: staged;
          // the owner cannot be kept, which is no failure.
          OutputFile out;
          if (!out.Open((base + "/open/root.txt").c_str()) || !out.staged()) return 5;
          if (!out.Write(bytes.data(), bytes.size()) || !out.Commit()) return 6;
        }
        return 0;
      },
      dir.path());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(dir.File("shared.txt")), AsciiBytes("new"));
  EXPECT_EQ(StatOf(dir.File("shared.txt")).st_ino, sharedInode);  // written over, not replaced
  EXPECT_EQ(ReadBytes(dir.File("private.txt")), AsciiBytes("old private"));
  EXPECT_EQ(ReadBytes(dir.File("open/root.txt")), AsciiBytes("new"));
  EXPECT_EQ(StatOf(dir.File("open/root.txt")).st_uid, 65534u);
  EXPECT_EQ(ModeOf(dir.File("open/root.txt")), 0666u);
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"open", "private.txt", "shared.txt"}));
  EXPECT_EQ(Listing(dir.File("open")), std::vector<std::string>{"root.txt"});
#endif
}

TEST(OutputFile, ReplacingBreaksOtherHardLinksToTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX link counts (Windows form: files_win32_test)";
#else
  // What the staged replacement cannot keep: the other name of the old file
  // keeps the old contents.
  TempDir dir;
  const std::string target = dir.File("out.txt");
  WriteBytes(target, AsciiBytes("old"));
  ASSERT_EQ(::link(target.c_str(), dir.File("other-name").c_str()), 0);
  ASSERT_TRUE(WriteOutput(target, {AsciiBytes("new")}));
  EXPECT_EQ(ReadBytes(target), AsciiBytes("new"));
  EXPECT_EQ(ReadBytes(dir.File("other-name")), AsciiBytes("old"));
  EXPECT_EQ(StatOf(target).st_nlink, 1u);
#endif
}

TEST(OutputFile, TargetInTheWorkingDirectoryIsStagedThere) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  WriteBytes("out.txt", AsciiBytes("old"));
  std::vector<std::string> during;
  {
    OutputFile out;
    EXPECT_TRUE(out.Open("out.txt"));
    EXPECT_TRUE(out.staged());
    during = TemporaryFiles(".");
    const Bytes bytes = AsciiBytes("new");
    EXPECT_TRUE(out.Write(bytes.data(), bytes.size()));
    EXPECT_TRUE(out.Commit());
  }
  fs::current_path(before);
  EXPECT_EQ(during.size(), 1u);
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), AsciiBytes("new"));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, SymbolicLinksAreFollowedToTheFileThatIsStagedInItsOwnFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX symbolic links (Windows form: files_win32_test)";
#else
  // link.txt -> sub/inner.txt -> ../real/target.txt: relative links count
  // from the folder that holds them.
  TempDir dir;
  for (const char* folder : {"sub", "real"}) ASSERT_EQ(::mkdir(dir.File(folder).c_str(), 0755), 0);
  ASSERT_EQ(::symlink("sub/inner.txt", dir.File("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("../real/target.txt", dir.File("sub/inner.txt").c_str()), 0);
  struct Case {
    const char* name;
    bool targetExists;
  };
  for (const Case& c : {Case{"existing target", true}, Case{"dangling chain: the target is created", false}}) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(dir.File("real/target.txt"), ignored);
    if (c.targetExists) {
      WriteBytes(dir.File("real/target.txt"), AsciiBytes("old contents"));
      ASSERT_EQ(::chmod(dir.File("real/target.txt").c_str(), 0604), 0);
    }
    {
      OutputFile out;
      ASSERT_TRUE(out.Open(dir.File("link.txt").c_str()));
      EXPECT_TRUE(out.staged());
      EXPECT_EQ(TemporaryFiles(dir.File("real")).size(), 1u);
      EXPECT_EQ(TemporaryFiles(dir.path()).size(), 0u);
      const Bytes bytes = AsciiBytes("new");
      ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
      ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(fs::read_symlink(dir.File("link.txt")), fs::path("sub/inner.txt"));
    EXPECT_EQ(fs::read_symlink(dir.File("sub/inner.txt")), fs::path("../real/target.txt"));
    EXPECT_EQ(ReadBytes(dir.File("real/target.txt")), AsciiBytes("new"));
    if (c.targetExists) {
      EXPECT_EQ(ModeOf(dir.File("real/target.txt")), 0604u);
    }
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"link.txt", "real", "sub"}));
    EXPECT_EQ(Listing(dir.File("real")), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(Listing(dir.File("sub")), std::vector<std::string>{"inner.txt"});
  }
#endif
}

TEST(OutputFile, AnAbsoluteLinkIsFollowedToo) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX symbolic links (Windows form: files_win32_test)";
#else
  TempDir dir;
  TempDir elsewhere;
  WriteBytes(elsewhere.File("target.txt"), AsciiBytes("old"));
  ASSERT_EQ(::symlink(elsewhere.File("target.txt").c_str(), dir.File("link.txt").c_str()), 0);
  ASSERT_TRUE(WriteOutput(dir.File("link.txt"), {AsciiBytes("new")}));
  EXPECT_TRUE(fs::is_symlink(dir.File("link.txt")));
  EXPECT_EQ(ReadBytes(elsewhere.File("target.txt")), AsciiBytes("new"));
  EXPECT_EQ(Listing(elsewhere.path()), std::vector<std::string>{"target.txt"});
#endif
}

TEST(OutputFile, DeviceIsWrittenDirectly) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev on Windows (Windows form: files_win32_test)";
#else
  OutputFile out;
  ASSERT_TRUE(out.Open("/dev/null"));
  // Checked before anything is committed: a staged output would rename a
  // regular file over the system's device.
  EXPECT_FALSE(out.staged());
  const Bytes bytes = AsciiBytes("discarded");
  EXPECT_TRUE(out.Write(bytes.data(), bytes.size()));
  EXPECT_TRUE(out.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
}

TEST(OutputFile, FifoIsWrittenDirectlyThroughOneHandle) {
#ifdef _WIN32
  GTEST_SKIP() << "no fifos on Windows (Windows form: files_win32_test)";
#else
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Our own reading end lets the writes go through without waiting.
  const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(fifo.c_str()));
    EXPECT_FALSE(out.staged());
    for (const char* piece : {"thr", "ough"}) {
      const Bytes bytes = AsciiBytes(piece);
      ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
    }
    EXPECT_TRUE(out.Commit());
  }
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got, 7), "through");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pipe"});
#endif
}

}  // namespace
}  // namespace strandel::test

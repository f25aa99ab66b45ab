// Whole-file reading and writing, and outputs staged under a temporary name.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

namespace fs = std::filesystem;

// Runs the whole-file calls and StagedOutput on real files in a TempDir and compares what ends up
// on disk with the expected bytes. Files are prepared with WriteBytes and inspected with
// ReadBytes, so the call under test is not its own judge. A staged test builds the object on a
// target, checks staged(), writes to path(), then calls Commit() or lets the object go out of
// scope; where staging does not apply, path() is the target itself. A directory listing then shows
// whether a temporary file stayed behind. The umask and the working directory belong to the whole
// process, so tests that change them put them back.
Bytes AsciiBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every byte value once, 0x0D 0x0A (CR LF) among them, plus a lone LF, a
// lone CR and an LF CR pair: a text-mode stream would change these.
Bytes AllByteValues() {
  Bytes out;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) out.push_back(static_cast<std::uint8_t>(b));
  // With these 7 bytes the result is 263 long. 0x1A is included because Windows text streams take
  // it as the end of the file, and the closing 0x00 would be lost by code that treats the bytes as
  // a C string.
  const Bytes tail = {0x0D, 0x0A, 0x0A, 0x0D, 0x0D, 0x1A, 0x00};
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Names of the entries of `dir`, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no set order, so sorting is what lets callers compare
  // against a fixed list. The listing does not descend into subdirectories.
  std::sort(names.begin(), names.end());
  return names;
}

// Tests that need what only POSIX systems have (fifos, permission bits and
// the umask, /dev, symbolic links made by any user) are skipped on Windows;
// files_win32_test.cpp holds their Windows counterparts.
#ifndef _WIN32
unsigned ModeOf(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    // ASSERT macros need a function returning void, so the failure is recorded here and 0 handed
    // back; the caller's mode comparison still runs.
    ADD_FAILURE() << "cannot stat " << file;
    return 0;
  }
  // The mask drops the file type bits of st_mode and keeps the permission, set-ID and sticky bits,
  // so a regular file with mode 0640 gives exactly 0640.
  return static_cast<unsigned>(info.st_mode & 07777);
}

// Sets the umask for the lifetime of the object.
class UmaskGuard {
 public:
  // umask() sets the new mask and returns the former one in a single call, which is how the value
  // to restore is obtained.
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  // A copy would restore the old mask when it is destroyed, while the first guard is still meant
  // to be in force.
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};
#endif

// The length is passed explicitly, so zero bytes are written like others. For an empty vector the
// size is 0 and data() may be null.
bool Write(const std::string& file, const Bytes& bytes) { return WriteWholeFile(file.c_str(), bytes.data(), bytes.size()); }
bool Append(const std::string& file, const Bytes& bytes) { return AppendToFile(file.c_str(), bytes.data(), bytes.size()); }

// ---- ReadWholeFile --------------------------------------------------------

TEST(ReadWholeFile, ReadsExactlyTheFileContents) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes contents;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {0x00}},
      {"every byte value and line breaks", AllByteValues()},
      {"larger than one read chunk", Bytes(300000, 0x5A)},
  };
  // The cases share one file name, so each replaces the contents the one before it left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File("in.bin");
    WriteBytes(file, c.contents);
    Bytes buff = {1, 2, 3};  // replaced, not appended to
    ASSERT_TRUE(ReadWholeFile(file.c_str(), buff));
    EXPECT_EQ(buff, c.contents);
  }
}

TEST(ReadWholeFile, RefusesWhatIsNotAReadableRegularFile) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("folder")));
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing file", dir.File("missing.tlk")},
      {"missing directory", dir.File("nowhere/in.tlk")},
      {"directory", dir.File("folder")},
      {"empty path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buff = {1, 2, 3};
    EXPECT_FALSE(ReadWholeFile(c.path.c_str(), buff));
    // The buffer starts with three bytes, so this shows that a refused read empties it and does
    // not leave stale data for a caller that ignores the result.
    EXPECT_TRUE(buff.empty());
  }
}

TEST(ReadWholeFile, RefusesAFifo) {
#ifdef _WIN32
  GTEST_SKIP() << "no fifos on Windows (devices and pipes: files_win32_test)";
#else
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Hold the pipe open for writing too, so that opening it for reading does
  // not wait for a writer; the reader must still refuse it for not being a
  // regular file instead of reading whatever arrives.
  const int holder = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  // With three bytes waiting in the pipe, a reader that skipped the file type check would come
  // back with "abc" and fail the expectations below.
  ASSERT_EQ(::write(holder, "abc", 3), 3);
  Bytes buff = {1};
  EXPECT_FALSE(ReadWholeFile(fifo.c_str(), buff));
  EXPECT_TRUE(buff.empty());
  ::close(holder);
#endif
}

TEST(ReadWholeFile, RefusesAFileThatDeliversFewerBytesThanItsSize) {
#ifdef _WIN32
  GTEST_SKIP() << "no kernel attribute files on Windows";
#else
  // Kernel attribute files claim a size of a whole page but deliver a few
  // bytes: exactly the case of a file that shrank while being read.
  for (const char* candidate : {"/sys/devices/system/cpu/online", "/sys/kernel/uevent_seqnum",
                                "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    struct stat info {};
    if (::stat(candidate, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const Bytes actual = ReadBytes(candidate);
    // A candidate is of use only if it delivers something, but less than its stated size: 4 bytes
    // from a file claiming 4096 qualify, while an empty or fully delivered one is passed over.
    if (actual.empty() || actual.size() >= static_cast<std::size_t>(info.st_size)) continue;
    SCOPED_TRACE(candidate);
    Bytes buff;
    EXPECT_FALSE(ReadWholeFile(candidate, buff));
    EXPECT_TRUE(buff.empty());
    // One qualifying file is enough; the skip below is reached only when no candidate fitted.
    return;
  }
  GTEST_SKIP() << "no file here claims more bytes than it delivers";
#endif
}

TEST(ReadWholeFile, RefusesAFileOf4GiB) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX sparse file (Windows form: files_win32_test)";
#else
  // Sizes are 32-bit counts; a sparse file takes no space on disk.
  TempDir dir;
  const std::string file = dir.File("huge.tlk");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The size is 4294967296, one past the largest 32-bit count; cut to 32 bits it would be 0 and
  // the file would pass for an empty one. The cast comes before the shift because shifting a
  // 32-bit int by 32 is undefined.
  const bool grown = ::ftruncate(fd, static_cast<off_t>(1) << 32) == 0;
  ::close(fd);
  if (!grown) GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
  Bytes buff = {1};
  EXPECT_FALSE(ReadWholeFile(file.c_str(), buff));
  EXPECT_TRUE(buff.empty());
#endif
}

// ---- WriteWholeFile and AppendToFile --------------------------------------

TEST(WriteWholeFile, LeavesExactlyTheNewBytes) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes old;  // empty: no file before
    Bytes written;
  };
  const std::vector<Case> cases = {
      {"new file", {}, AsciiBytes("abc")},
      {"longer file truncated", Bytes(1000, 0x77), AsciiBytes("short")},
      {"length 0 empties the file", AsciiBytes("old contents"), {}},
      {"every byte value and line breaks", AsciiBytes("x"), AllByteValues()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File("out.bin");
    std::error_code ignored;
    // Clears the previous case's output, so that an empty `old` really means no file. The
    // error_code overload keeps a failed removal from throwing.
    fs::remove(file, ignored);
    if (!c.old.empty()) WriteBytes(file, c.old);
    EXPECT_TRUE(Write(file, c.written));
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(ReadBytes(file), c.written);
  }
}

TEST(WriteWholeFile, AndAppendToFileFailWhereTheBytesCannotGo) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("folder")));
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing directory", dir.File("nowhere/out.txt")},
      {"directory as path", dir.File("folder")},
#ifndef _WIN32
      {"full device: the open works, the write does not", "/dev/full"},
#endif
  };
  const Bytes bytes = AsciiBytes("some bytes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Write(c.path, bytes));
    // On /dev/full the ten bytes may fit a stream's buffer and fail only when it is flushed or
    // closed, so the result has to cover that step too.
    EXPECT_FALSE(Append(c.path, bytes));
  }
  // A failed write must not create the missing parent directory on the way.
  EXPECT_FALSE(FileExists(dir.File("nowhere")));
  EXPECT_EQ(Listing(dir.File("folder")), std::vector<std::string>{});
}

TEST(AppendToFile, CreatesAMissingFileWithJustTheBytes) {
  TempDir dir;
  const std::string file = dir.File("new.bin");
  const Bytes bytes = AllByteValues();
  EXPECT_TRUE(Append(file, bytes));
  EXPECT_EQ(ReadBytes(file), bytes);
}

TEST(AppendToFile, AddsAfterTheOldContents) {
  TempDir dir;
  const std::string file = dir.File("out.bin");
  WriteBytes(file, AsciiBytes("head\r\n"));
  EXPECT_TRUE(Append(file, AsciiBytes("middle")));
  // Appending nothing counts as success and must leave the contents as they are.
  EXPECT_TRUE(Append(file, {}));
  EXPECT_TRUE(Append(file, Bytes{0x0D, 0x0A, 0x00, 0xFF}));
  // The pieces add up to 6 + 6 + 4 = 16 bytes. A translated line break or a stop at the zero byte
  // would change that.
  EXPECT_EQ(ReadBytes(file), Concat(AsciiBytes("head\r\nmiddle"), Bytes{0x0D, 0x0A, 0x00, 0xFF}));
}

TEST(WriteWholeFile, ThenAppendBuildsAFileInPieces) {
  // The talk table writer's pattern: one created piece, then appended ones,
  // each call reopening the file.
  TempDir dir;
  const std::string file = dir.File("out.tlk");
  WriteBytes(file, Bytes(500, 0xEE));  // an older, longer output
  // The 500 old bytes must go here: the file is 4 bytes long after this call, then 8, then 12. If
  // the first call did not truncate, the old tail would still follow the last piece.
  ASSERT_TRUE(Write(file, AsciiBytes("GFF ")));
  ASSERT_TRUE(Append(file, AsciiBytes("V4.0")));
  ASSERT_TRUE(Append(file, AsciiBytes("PC  ")));
  EXPECT_EQ(ReadBytes(file), AsciiBytes("GFF V4.0PC  "));
}

// ---- StagedOutput ---------------------------------------------------------

TEST(StagedOutput, WritesBesideTheTargetAndReplacesItOnCommit) {
  TempDir dir;
  const std::string target = dir.File("out.txt");
  WriteBytes(target, AsciiBytes("old output, longer than the new one"));
  {
    StagedOutput out(target.c_str());
    ASSERT_TRUE(out.staged());
    // Kept as a string of its own because the name is looked up again after the commit.
    const std::string temp = out.path();
    EXPECT_NE(temp, target);
    // A rename replaces a file in one step only within one file system, which is why the temporary
    // file has to sit in the target's directory.
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(target).parent_path());
    ASSERT_TRUE(Write(temp, AsciiBytes("new")));
    ASSERT_TRUE(Append(temp, AsciiBytes(" output")));
    // Until the commit the old output is untouched.
    EXPECT_EQ(ReadBytes(target), AsciiBytes("old output, longer than the new one"));
    EXPECT_TRUE(out.Commit());
    EXPECT_EQ(ReadBytes(target), AsciiBytes("new output"));
    EXPECT_FALSE(FileExists(temp));
  }
  // Checked after the scope has closed, so it covers what the destructor does following a
  // successful commit.
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(StagedOutput, WithoutCommitLeavesTheOldTargetAndNoTemporaryFile) {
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
    // The first two cases leave out.txt behind; without this removal the third would not start
    // with a new target.
    fs::remove(target, ignored);
    if (c.targetExists) WriteBytes(target, AsciiBytes("old"));
    {
      // The object leaves the inner scope with no Commit(), so its destructor has run before the
      // checks below.
      StagedOutput out(target.c_str());
      ASSERT_TRUE(out.staged());
      if (c.written) {
        ASSERT_TRUE(Write(out.path(), AsciiBytes("half an output")));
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

TEST(StagedOutput, FailedCommitKeepsTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string target = dir.File("out");
  WriteBytes(target, AsciiBytes("old"));
  {
    StagedOutput out(target.c_str());
    ASSERT_TRUE(out.staged());
    ASSERT_TRUE(Write(out.path(), AsciiBytes("new")));
    // The target turns into a non-empty directory meanwhile: no file can be
    // renamed over it.
    fs::remove(target);
    ASSERT_TRUE(fs::create_directory(target));
    WriteBytes(target + "/keep", AsciiBytes("kept"));
    EXPECT_FALSE(out.Commit());
  }
  // The listing names only the top level, so a single "out" means the temporary file is gone; the
  // file inside the directory is checked separately.
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadBytes(target + "/keep"), AsciiBytes("kept"));
}

TEST(StagedOutput, KeepsThePermissionBitsOfAnExistingTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "no permission bits on Windows (attributes: files_win32_test)";
#else
  // A umask that would give other bits shows the mode is the old file's.
  const UmaskGuard umaskGuard(077);
  TempDir dir;
  // Under umask 077 a plain create gives 0600, so the 0600 entry alone would prove nothing; the
  // others would lose their group and other bits. The trace prints these modes in decimal, 0640 as
  // 416.
  for (const unsigned mode : {0640u, 0644u, 0600u, 0755u, 0664u}) {
    SCOPED_TRACE(mode);
    const std::string target = dir.File("out.txt");
    WriteBytes(target, AsciiBytes("old"));
    // chmod ignores the umask, unlike the create in WriteBytes, so the target has exactly this
    // mode before the StagedOutput is constructed.
    ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(mode)), 0);
    StagedOutput out(target.c_str());
    ASSERT_TRUE(out.staged());
    ASSERT_TRUE(Write(out.path(), AsciiBytes("new")));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ModeOf(target), mode);
    EXPECT_EQ(ReadBytes(target), AsciiBytes("new"));
  }
#endif
}

TEST(StagedOutput, NewTargetGetsTheModeOfAPlainCreate) {
#ifdef _WIN32
  GTEST_SKIP() << "no umask on Windows";
#else
  TempDir dir;
  struct Case {
    mode_t mask;
    unsigned mode;  // 0666 narrowed by the mask
  };
  // Each mode is 0666 with the mask's bits cleared: 027 takes group write and all the bits for
  // others, leaving 0640.
  const std::vector<Case> cases = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}, {002, 0664}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const std::string target = dir.File("new.txt");
    std::error_code ignored;
    // A target left by the previous case would count as existing and could pass on its own mode.
    fs::remove(target, ignored);
    // Declared before `out`, the guard is destroyed after it, so the mask holds for the whole life
    // of the staged output and is restored before the next case.
    const UmaskGuard umaskGuard(c.mask);
    StagedOutput out(target.c_str());
    ASSERT_TRUE(out.staged());
    ASSERT_TRUE(Write(out.path(), AsciiBytes("x")));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ModeOf(target), c.mode);
  }
#endif
}

TEST(StagedOutput, TargetInTheWorkingDirectoryIsStagedThere) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  WriteBytes("out.txt", AsciiBytes("old"));
  {
    StagedOutput out("out.txt");
    // The checks in this scope are EXPECT, not ASSERT: an ASSERT would return from the test at
    // once and leave the process in the temporary folder.
    EXPECT_TRUE(out.staged());
    // A bare file name has an empty parent path, so the temporary name must be bare as well;
    // "./name" would give "." and fail.
    EXPECT_EQ(fs::path(out.path()).parent_path(), fs::path());
    EXPECT_TRUE(Write(out.path(), AsciiBytes("new")));
    EXPECT_TRUE(out.Commit());
  }
  fs::current_path(before);
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), AsciiBytes("new"));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(StagedOutput, DeviceIsWrittenDirectly) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev on Windows (NUL: files_win32_test)";
#else
  StagedOutput out("/dev/null");
  // Checked before anything is committed: a staged output would rename a
  // regular file over the system's device.
  ASSERT_FALSE(out.staged());
  EXPECT_STREQ(out.path(), "/dev/null");
  EXPECT_TRUE(Write(out.path(), AsciiBytes("discarded")));
  // With nothing staged there is nothing to rename, yet Commit() still reports success, so callers
  // need no separate path for devices.
  EXPECT_TRUE(out.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
}

TEST(StagedOutput, SymbolicLinkIsWrittenThroughAndStaysALink) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX symbolic link (Windows form: files_win32_test)";
#else
  TempDir dir;
  const std::string real = dir.File("real.txt");
  const std::string link = dir.File("link.txt");
  WriteBytes(real, AsciiBytes("old contents"));
  // The link holds a relative name, which is resolved from the link's own directory and not from
  // the working directory.
  ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);
  {
    StagedOutput out(link.c_str());
    ASSERT_FALSE(out.staged());
    EXPECT_EQ(std::string(out.path()), link);
    ASSERT_TRUE(Write(out.path(), AsciiBytes("new")));
    EXPECT_TRUE(out.Commit());
  }
  // A rename onto the link would have put a regular file in its place and left real.txt with its
  // old contents; the checks from here on rule out both.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("real.txt"));
  EXPECT_EQ(ReadBytes(real), AsciiBytes("new"));
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"link.txt", "real.txt"}));
#endif
}

TEST(StagedOutput, FifoIsWrittenDirectly) {
#ifdef _WIN32
  GTEST_SKIP() << "no fifos on Windows";
#else
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Our own reading end lets the write go through without waiting.
  const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    StagedOutput out(fifo.c_str());
    ASSERT_FALSE(out.staged());
    EXPECT_EQ(std::string(out.path()), fifo);
    ASSERT_TRUE(Write(out.path(), AsciiBytes("through")));
    EXPECT_TRUE(out.Commit());
  }
  char got[16] = {};
  // The seven bytes stay in the pipe's buffer until this read. The array has room for 16, so extra
  // bytes would show up in the count.
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got, 7), "through");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pipe"});
#endif
}

TEST(StagedOutput, TargetInAMissingDirectoryIsUsedAsItIsAndCannotBeWritten) {
  TempDir dir;
  const std::string target = dir.File("nowhere/out.txt");
  StagedOutput out(target.c_str());
  // No temporary file can be created in a directory that does not exist, so the object falls back
  // to the target's own name and the failure surfaces at the write.
  EXPECT_FALSE(out.staged());
  EXPECT_EQ(std::string(out.path()), target);
  EXPECT_FALSE(Write(out.path(), AsciiBytes("lost")));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
}

TEST(StagedOutput, DirectoryTargetIsNotReplaced) {
  TempDir dir;
  const std::string target = dir.File("folder");
  ASSERT_TRUE(fs::create_directory(target));
  {
    StagedOutput out(target.c_str());
    EXPECT_FALSE(out.staged());
    EXPECT_EQ(std::string(out.path()), target);
    // The fallback path is the directory itself, which cannot be opened for writing, so the write
    // fails and the directory stays.
    EXPECT_FALSE(Write(out.path(), AsciiBytes("x")));
  }
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace strandel::test

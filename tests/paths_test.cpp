// The looks at paths taken before a run: whether two paths, or a path and
// standard output, are one file, and what a path holds now.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

// Each spelling is compared with a.txt in both argument orders, so the answer may not depend on
// which path comes first. b.txt holds the same bytes yet must differ: identity decides, not
// contents.
TEST(IsSameFile, KnowsAFileHoweverItsPathIsSpelled) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX links (Windows form: files_win32_test)";
#else
  TempDir dir;
  // The folder has to exist, because the system walks through it to resolve "/./sub/../a.txt".
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteBytes(dir.File("a.txt"), AsciiBytes("same bytes"));
  WriteBytes(dir.File("b.txt"), AsciiBytes("same bytes"));
  // The link's target is relative, so it resolves from the link's own folder, whatever the working
  // folder is.
  ASSERT_EQ(::symlink("a.txt", dir.File("link").c_str()), 0);
  // A hard link is a second name for the same inode; no rewriting of the path text could show that
  // the two are one file.
  ASSERT_EQ(::link(dir.File("a.txt").c_str(), dir.File("hard").c_str()), 0);
  struct Case {
    std::string other;
    bool same;
  };
  const std::vector<Case> cases = {
      {dir.File("a.txt"), true},
      {dir.path() + "/./sub/../a.txt", true},
      {dir.path() + "//a.txt", true},
      {dir.File("link"), true},
      {dir.File("hard"), true},
      {dir.File("b.txt"), false},  // same contents, another file
      {dir.File("missing"), false},
      {dir.path(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(IsSameFile(dir.File("a.txt").c_str(), c.other.c_str()), c.same);
    EXPECT_EQ(IsSameFile(c.other.c_str(), dir.File("a.txt").c_str()), c.same);
  }
  // Equal strings are not enough: a path that holds nothing is not the same file even as itself.
  EXPECT_FALSE(IsSameFile(dir.File("missing").c_str(), dir.File("missing").c_str()));
#endif
}

TEST(IsStandardOutput, KnowsTheNamesOfStandardOutputAndNothingElse) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/stdout on Windows (Windows form: files_win32_test)";
#else
  // Whatever standard output of this test is (a pipe, a terminal, a file),
  // these two name it.
  struct stat out {};
  // With descriptor 1 closed, fstat fails and there is nothing for the two names to refer to.
  if (::fstat(STDOUT_FILENO, &out) != 0) GTEST_SKIP() << "no standard output";
  EXPECT_TRUE(IsStandardOutput("/dev/stdout"));
  EXPECT_TRUE(IsStandardOutput("/proc/self/fd/1"));
  TempDir dir;
  WriteBytes(dir.File("file"), AsciiBytes("x"));
  EXPECT_FALSE(IsStandardOutput(dir.File("file").c_str()));
  EXPECT_FALSE(IsStandardOutput(dir.File("missing").c_str()));
#endif
}

TEST(InspectPath, TellsWhatAPathHoldsWithoutWaitingOnAFifo) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX fifos and links (Windows form: files_win32_test)";
#else
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  // Opening a fifo for reading normally blocks until a writer comes, and none does here, so a
  // plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  WriteBytes(dir.File("empty"), {});
  WriteBytes(dir.File("short"), AsciiBytes("GF"));
  WriteBytes(dir.File("table"), AsciiBytes("GFF V4.0PC  TLK V0.5"));
  // The link must be followed: its case expects the 20 bytes of "table", not the link's own length
  // of 5.
  ASSERT_EQ(::symlink("table", dir.File("link").c_str()), 0);
  struct Case {
    std::string path;
    bool exists;
    bool regular;
    // Stays 0 for whatever is not a regular file, folders included.
    std::uint64_t size;
    Bytes head;
  };
  const std::vector<Case> cases = {
      {dir.File("missing"), false, false, 0, {}},
      {dir.File("folder"), true, false, 0, {}},
      {dir.File("pipe"), true, false, 0, {}},
      {"/dev/null", true, false, 0, {}},
      {dir.File("empty"), true, true, 0, {}},
      {dir.File("short"), true, true, 2, AsciiBytes("GF")},
      {dir.File("table"), true, true, 20, AsciiBytes("GFF ")},
      {dir.File("link"), true, true, 20, AsciiBytes("GFF ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // At most 4 bytes are asked for: "table" gives "GFF " with its full size of 20, while "short"
    // gives just its 2 bytes.
    const PathInfo info = InspectPath(c.path.c_str(), 4);
    EXPECT_EQ(info.exists, c.exists);
    EXPECT_EQ(info.regular, c.regular);
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.head, c.head);
  }
#endif
}

}  // namespace
}  // namespace strandel::test

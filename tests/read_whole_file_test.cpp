// Reading an input file whole: its bytes exactly, whatever it is (a regular
// file of any size, a fifo, a file that shrinks), and the reason of a
// failure; and mapping one, with the file cut short under the mapping.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

namespace fs = std::filesystem;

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
      {"a large block, not a whole number of huge pages", PatternBytes(3 * kLargeAllocation + 5)},
      {"just below a large block", PatternBytes(kLargeAllocation - 1)},
      // From 8 MiB on the two halves are read side by side; an odd size puts
      // the seam inside a page.
      {"read in two halves", PatternBytes((std::size_t{9} << 20) + 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File("in.bin");
    WriteBytes(file, c.contents);
    FileBytes buff = {1, 2, 3};  // replaced, not appended to
    ASSERT_TRUE(ReadWholeFile(file.c_str(), buff));
    EXPECT_EQ(Bytes(buff.begin(), buff.end()), c.contents);
  }
}

TEST(ReadWholeFile, RefusesWhatIsNotAReadableRegularFile) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("folder")));
  WriteBytes(dir.File("file"), Bytes{1});
  struct Case {
    const char* name;
    std::string path;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing file", dir.File("missing.tlk"), ENOENT},
      {"missing directory", dir.File("nowhere/in.tlk"), ENOENT},
      {"directory", dir.File("folder"), EISDIR},
      {"empty path", "", ENOENT},
      {"a file used as a folder", dir.File("file/in.tlk"), ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileBytes buff = {1, 2, 3};
    int error = 0;
    EXPECT_FALSE(ReadWholeFile(c.path.c_str(), buff, &error));
    EXPECT_TRUE(buff.empty());
    EXPECT_EQ(error, c.error) << DescribeError(error);
  }
}

TEST(ReadWholeFile, ReadsWhatHasNoSizeToItsEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "no fifos on Windows (Windows form: files_win32_test)";
#else
  // A fifo has no size: it is read until its last writer closes it, here a
  // writer that sends more than the first block and a pipe's buffer hold,
  // in pieces, so the reader waits and its buffer grows.  The open waits for
  // the writer, as cat's does.
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes sent;
  for (int k = 0; k < 300000; ++k) sent.push_back(static_cast<std::uint8_t>(k * 7 + k / 256));
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t at = 0; at < sent.size(); at += 70000) {
      const std::size_t size = std::min<std::size_t>(70000, sent.size() - at);
      if (::write(fd, sent.data() + at, size) != static_cast<ssize_t>(size)) break;
    }
    ::close(fd);
  });
  FileBytes buff = {1};
  int error = -1;
  const bool read = ReadWholeFile(fifo.c_str(), buff, &error);
  writer.join();
  EXPECT_TRUE(read);
  EXPECT_EQ(error, 0) << DescribeError(error);
  EXPECT_EQ(Bytes(buff.begin(), buff.end()), sent);

  // A device that ends at once gives an empty input (which the converters
  // then refuse for what it holds, not for what it is).
  buff = {1, 2};
  EXPECT_TRUE(ReadWholeFile("/dev/null", buff, &error));
  EXPECT_TRUE(buff.empty());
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
    if (actual.empty() || actual.size() >= static_cast<std::size_t>(info.st_size)) continue;
    SCOPED_TRACE(candidate);
    FileBytes buff;
    EXPECT_FALSE(ReadWholeFile(candidate, buff));
    EXPECT_TRUE(buff.empty());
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
  const bool grown = ::ftruncate(fd, static_cast<off_t>(1) << 32) == 0;
  ::close(fd);
  if (!grown) GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
  FileBytes buff = {1};
  EXPECT_FALSE(ReadWholeFile(file.c_str(), buff));
  EXPECT_TRUE(buff.empty());
  InputFile input;
  int error = 0;
  EXPECT_FALSE(MapWholeFile(file.c_str(), input, &error));
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(input.size(), 0u);
#endif
}

// ---- Mapping an input whole ----------------------------------------------

Bytes BytesOf(const InputFile& input) { return Bytes(input.data(), input.data() + input.size()); }

TEST(MapWholeFile, GivesExactlyTheFileContents) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes contents;
    bool mapped;  // an empty file has nothing to map (and Windows reads every file)
  };
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"one byte", {0x00}, true},
      {"every byte value and line breaks", AllByteValues(), true},
      {"a large block, not a whole number of pages", PatternBytes(3 * kLargeAllocation + 5), true},
  };
  InputFile input;  // one object for all: each mapping replaces the one before
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(std::string(c.name) + ".bin");
    WriteBytes(file, c.contents);
    int error = -1;
    ASSERT_TRUE(MapWholeFile(file.c_str(), input, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(BytesOf(input), c.contents);
#ifdef _WIN32
    EXPECT_FALSE(input.mapped());
#else
    EXPECT_EQ(input.mapped(), c.mapped);
#endif
    EXPECT_FALSE(input.Damaged());
  }
  input.Release();
  EXPECT_EQ(input.size(), 0u);
  EXPECT_FALSE(input.mapped());
}

TEST(MapWholeFile, RefusesWhatIsNotAReadableRegularFile) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("folder")));
  WriteBytes(dir.File("file"), Bytes{1});
  struct Case {
    const char* name;
    std::string path;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing file", dir.File("missing.tlk"), ENOENT},
      {"directory", dir.File("folder"), EISDIR},
      {"a file used as a folder", dir.File("file/in.tlk"), ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile input;
    ASSERT_TRUE(MapWholeFile(dir.File("file").c_str(), input));  // replaced by nothing
    int error = 0;
    EXPECT_FALSE(MapWholeFile(c.path.c_str(), input, &error));
    EXPECT_EQ(input.size(), 0u);
    EXPECT_FALSE(input.mapped());
    EXPECT_EQ(error, c.error) << DescribeError(error);
  }
}

TEST(MapWholeFile, ReadsWhatCannotBeMapped) {
#ifdef _WIN32
  GTEST_SKIP() << "no fifos on Windows";
#else
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Bytes sent = PatternBytes(200000);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) ADD_FAILURE() << "short write";
    ::close(fd);
  });
  InputFile input;
  const bool read = MapWholeFile(fifo.c_str(), input);
  writer.join();
  ASSERT_TRUE(read);
  EXPECT_FALSE(input.mapped());
  EXPECT_EQ(BytesOf(input), sent);
#endif
}

TEST(MapWholeFile, AFileCutShortWhileMappedReadsAsZerosAndSaysSo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reads every input: nothing is mapped";
#else
  // Three pages of bytes that are not zero, cut to one page and a half
  // while mapped: the lost pages fault, and read as zeros from then on; the
  // bytes that are still in the file read as they were.  Another mapping
  // made beside it is not touched.
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string cut = dir.File("cut.tlk"), kept = dir.File("kept.tlk");
  WriteBytes(cut, Bytes(3 * page, 0xA5));
  WriteBytes(kept, Bytes(3 * page, 0x5A));
  InputFile input, other;
  ASSERT_TRUE(MapWholeFile(cut.c_str(), input));
  ASSERT_TRUE(MapWholeFile(kept.c_str(), other));
  ASSERT_TRUE(input.mapped());
  ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(page + page / 2)), 0);
  const volatile std::uint8_t* bytes = input.data();
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[page + page / 2 - 1], 0xA5);
  EXPECT_FALSE(input.Damaged());  // the pages still in the file
  EXPECT_EQ(bytes[3 * page - 1], 0x00);
  EXPECT_EQ(bytes[2 * page], 0x00);
  EXPECT_TRUE(input.Damaged());
  EXPECT_EQ(other.data()[3 * page - 1], 0x5A);
  EXPECT_FALSE(other.Damaged());
  // A new mapping starts whole.
  ASSERT_TRUE(MapWholeFile(kept.c_str(), input));
  EXPECT_FALSE(input.Damaged());
  EXPECT_EQ(BytesOf(input), Bytes(3 * page, 0x5A));
#endif
}

}  // namespace
}  // namespace strandel::test

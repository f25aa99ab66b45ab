// The program on the paths people really use, the same on every system:
// folders and names with blanks and characters from any script, an output
// written over again, the exit status of each outcome, and a volume that
// fills up while the output is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

namespace fs = std::filesystem;

const std::string kSamples = std::string(STRANDEL_SOURCE_DIR) + "/samples/";

// "Mod Ordner ß" and "Übersetzung 日本語", in UTF-8.
const std::string kFolder = "Mod Ordner \xC3\x9F";
const std::string kName = "\xC3\x9C" "bersetzung \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";

TEST(Paths, NamesWithBlanksAndAnyScriptWorkForInputAndOutput) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(PathOf(dir.File(kFolder))));
  const std::string table = kFolder + "/" + kName + ".tlk";
  const std::string text = kFolder + "/" + kName + ".txt";
  const std::string xml = kFolder + "/" + kName + ".xml";
  WriteBytes(dir.File(table), ReadBytes(kSamples + "sample.tlk"));

  // Relative paths (from the working folder) and absolute ones.
  const RunResult decode = RunStrandel({"-d", table, text}, dir.path());
  EXPECT_EQ(decode.status, 0) << decode.out;
  EXPECT_EQ(decode.lines.back(), "Complete.");
  EXPECT_EQ(ReadBytes(dir.File(text)), ReadBytes(kSamples + "sample.txt"));
  const RunResult decodeXml = RunStrandel({"-dx", dir.File(table), dir.File(xml)});
  EXPECT_EQ(decodeXml.status, 0) << decodeXml.out;
  fs::remove(PathOf(dir.File(table)));
  const RunResult compile = RunStrandel({"-cx", dir.File(xml), dir.File(table)});
  EXPECT_EQ(compile.status, 0) << compile.out;
  EXPECT_EQ(ReadBytes(dir.File(table)), ReadBytes(kSamples + "sample.tlk"));
  EXPECT_EQ(FilesIn(dir.File(kFolder)), (std::set<std::string>{kName + ".tlk", kName + ".txt", kName + ".xml"}));

  // The result lines name such paths byte for byte.
  const std::string missing = kFolder + "/" + kName + " fehlt.tlk";
  const RunResult failed = RunStrandel({"-d", missing, text}, dir.path());
  EXPECT_EQ(failed.status, -3);
  EXPECT_EQ(failed.lines.back(), "ERROR: Reading failed. " + missing);
}

TEST(Paths, AnOutputWrittenAgainIsReplacedEachTime) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;  // sample file the output must equal
  };
  const std::vector<Case> cases = {
      {"compile", {"-c", kSamples + "sample.txt", "out"}, "sample.tlk"},
      {"decode", {"-d", kSamples + "sample.tlk", "out"}, "sample.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE(round);
      const RunResult run = RunStrandel(c.args, dir.path());
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(ReadBytes(dir.File("out")), ReadBytes(kSamples + c.expected));
      EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"out"});
    }
  }
}

TEST(Paths, EveryOutcomeHasItsExitStatus) {
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  WriteBytes(dir.File("in.txt"), TwoStringText());
  WriteBytes(dir.File("no.xml"), TextFile(u"no XML here"));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"-d", "in.tlk", "out.txt"}, 0},
      {{"-c", "in.txt", "out.tlk"}, 0},
      {{"-d", "in.tlk"}, -1},
      {{"-dz", "in.tlk", "out.txt"}, -2},
      {{"-d", "missing.tlk", "out.txt"}, -3},
      {{"-d", "in.tlk", "missing/out.txt"}, -4},
      {{"-d", "in.txt", "out.txt"}, -5},
      {{"-cx", "no.xml", "out.tlk"}, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(RunStrandel(c.args, dir.path()).status, c.status);
  }
}

// ---- A volume that fills up --------------------------------------------------
//
// STRANDEL_TEST_SMALL_VOLUME names a folder on a small file system the test
// may fill (CI mounts a tmpfs of 1 MiB).  The space left is cut to less than
// an output needs, so writing it starts, then fails half-way with "no space".

// A folder on the small volume, removed with its contents at the end.
class VolumeFolder {
 public:
  explicit VolumeFolder(const std::string& volume) : path_(volume + "/strandel-full-volume") {
    fs::create_directories(PathOf(path_));
  }
  ~VolumeFolder() {
    std::error_code ignored;
    fs::remove_all(PathOf(path_), ignored);
  }
  VolumeFolder(const VolumeFolder&) = delete;
  VolumeFolder& operator=(const VolumeFolder&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Entries with texts of every length up to `count`, so the table and the
// text are both tens of kilobytes.
Bytes ManyEntries(int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) {
    std::u16string id;
    for (const char c : std::to_string(i)) id += static_cast<char16_t>(c);
    text += u"{" + id + u"}\r\n" + std::u16string(static_cast<std::size_t>(i % 40), static_cast<char16_t>(u'a' + i % 26)) +
            u"\r\n\r\n";
  }
  return TextFile(text);
}

// Fills the volume of `folder` until fewer than `left` bytes are free.
void FillVolume(const std::string& folder, std::uintmax_t left) {
  const std::uintmax_t available = fs::space(PathOf(folder)).available;
  if (available > left) {
    std::ofstream filler(PathOf(folder + "/filler"), std::ios::binary);
    const std::vector<char> block(4096, 'f');
    for (std::uintmax_t written = 0; written + left < available && filler; written += block.size()) {
      filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ASSERT_LT(fs::space(PathOf(folder)).available, left);
}

TEST(FullVolume, AnOutputThatFailsHalfWayLeavesTheOldOneAndNoTemporaryFile) {
  const char* volume = std::getenv("STRANDEL_TEST_SMALL_VOLUME");
  if (volume == nullptr || *volume == '\0') GTEST_SKIP() << "STRANDEL_TEST_SMALL_VOLUME names no small volume to fill";
  struct Case {
    const char* name;
    std::string option;
    bool oldOutput;
  };
  const std::vector<Case> cases = {
      {"compile over an old output", "-c", true},
      {"decode over an old output", "-d", true},
      {"compile into a new file", "-c", false},
      {"decode into a new file", "-d", false},
  };
  TempDir work;
  WriteBytes(work.File("in.txt"), ManyEntries(6000));
  ASSERT_EQ(RunStrandel({"-c", "in.txt", "in.tlk"}, work.path()).status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = work.File(c.option == "-c" ? "in.txt" : "in.tlk");
    const std::string reference = work.File("reference");
    fs::remove(PathOf(reference));
    ASSERT_EQ(RunStrandel({c.option, input, reference}).status, 0);
    const std::uintmax_t size = ReadBytes(reference).size();
    ASSERT_GT(size, 40000u);

    const VolumeFolder folder(volume);
    // An old output of the kind the run writes (a table for -c, a text for
    // -d), which the run may replace.
    // The guards know a table by its magic and its file type.
    const Bytes old = c.option == "-c" ? Concat(AsciiBytes("GFF V4.0PC  TLK V0.5"), Bytes(300, 0xAB))
                                       : TextFile(u"{1}\r\nold\r\n\r\n");
    if (c.oldOutput) WriteBytes(folder.File("out"), old);
    FillVolume(folder.path(), size / 2);
    const RunResult run = RunStrandel({c.option, input, folder.File("out")});
    EXPECT_EQ(run.status, -4) << run.out;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "ERROR: Writing failed. " + folder.File("out"));
    if (c.oldOutput) {
      EXPECT_EQ(ReadBytes(folder.File("out")), old);
      EXPECT_EQ(FilesIn(folder.path()), (std::set<std::string>{"filler", "out"}));
    } else {
      EXPECT_EQ(FilesIn(folder.path()), std::set<std::string>{"filler"});
    }
  }
}

}  // namespace
}  // namespace strandel::test

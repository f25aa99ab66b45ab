// The guards that refuse a run before anything is written: an output that is
// the input itself, -d over a talk table, -c over a file that is not one.
// Each refusal is an option error: its line, a blank line, the usage, -2, and
// every file left exactly as it was.  -f lets the last two through.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

namespace fs = std::filesystem;

// Every regular file under `dir` (one level of folders) with its bytes.
std::map<std::string, Bytes> Contents(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[fs::relative(entry.path(), dir).string()] = ReadBytes(entry.path().string());
    }
  }
  return files;
}

// The header of a GFF container of file type `type` and version `version`,
// the rest of a talk table's fixed part after it.
Bytes GffHeader(const std::string& type, const std::string& version = "V0.1") {
  Bytes bytes = TwoStringTable();
  std::copy(type.begin(), type.end(), bytes.begin() + 12);
  std::copy(version.begin(), version.end(), bytes.begin() + 16);
  return bytes;
}

// The table -c makes of TwoStringText().
Bytes CompiledTable() {
  TempDir dir;
  WriteBytes(dir.File("in.txt"), TwoStringText());
  const RunResult run = RunStrandel({"-c", dir.File("in.txt"), dir.File("out.tlk")});
  EXPECT_EQ(run.status, 0) << run.out;
  return ReadBytes(dir.File("out.tlk"));
}

// Expects `args` run in `dir` to be refused with `line`, leaving every file
// in `dir` as it was.
void ExpectRefused(const TempDir& dir, const std::vector<std::string>& args, const std::string& line) {
  const std::map<std::string, Bytes> before = Contents(dir.path());
  const std::set<std::string> names = FilesIn(dir.path());
  const RunResult run = RunStrandel(args, dir.path());
  ExpectBanner(run);
  EXPECT_EQ(AfterBanner(run), Joined({line, ""}, UsageLines()));
  EXPECT_EQ(run.status, -2);
  EXPECT_EQ(Contents(dir.path()), before);
  EXPECT_EQ(FilesIn(dir.path()), names);
}

TEST(OutputGuard, TheInputItselfIsRefusedHoweverThePathIsSpelled) {
  TempDir dir;
  fs::create_directory(dir.File("sub"));
  WriteBytes(dir.File("table.tlk"), TwoStringTable());
  WriteBytes(dir.File("edit.txt"), TwoStringText());
#ifndef _WIN32  // symbolic links: files_win32_test on Windows
  fs::create_symlink("table.tlk", dir.File("link.tlk"));
  fs::create_symlink("edit.txt", dir.File("link.txt"));
#endif
  fs::create_hard_link(dir.File("edit.txt"), dir.File("hard.txt"));
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"-c", "edit.txt", "edit.txt"}, "edit.txt"},
      {{"-d", "table.tlk", "table.tlk"}, "table.tlk"},
      {{"-c", "edit.txt", "./edit.txt"}, "./edit.txt"},
      {{"-c", "edit.txt", "sub/../edit.txt"}, "sub/../edit.txt"},
      {{"-c", "edit.txt", dir.File("edit.txt")}, dir.File("edit.txt")},
      {{"-c", "edit.txt", "hard.txt"}, "hard.txt"},
      // -f allows replacing a file of the other kind, never the input.
      {{"-f", "-c", "edit.txt", "edit.txt"}, "edit.txt"},
#ifdef _WIN32
      {{"-c", "edit.txt", "SUB\\..\\EDIT.TXT"}, "SUB\\..\\EDIT.TXT"},
      {{"-c", "edit.txt", dir.path() + "\\edit.txt"}, dir.path() + "\\edit.txt"},
#else
      {{"-c", "edit.txt", "link.txt"}, "link.txt"},
      {{"-c", "link.txt", "edit.txt"}, "edit.txt"},
      {{"-dx", "link.tlk", "table.tlk"}, "table.tlk"},
      {{"-df", "table.tlk", "link.tlk"}, "link.tlk"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    ExpectRefused(dir, c.args, "ERROR: Output path is the input file. " + c.output);
  }
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(dir.File("link.txt")));
#endif
}

TEST(OutputGuard, DecodingOverATalkTableIsRefusedUnlessForced) {
  // `strandel -d *.tlk` in a folder of two tables names the second table as
  // the output.
  TempDir dir;
  WriteBytes(dir.File("a.tlk"), TwoStringTable());
  const std::vector<std::pair<const char*, Bytes>> tables = {
      {"a talk table", TwoStringTable()},
      {"another GFF file", Bytes{'G', 'F', 'F', ' ', 'V', '3', '.', '2'}},
      {"just the magic", Bytes{'G', 'F', 'F', ' '}},
      {"a GFF container of another type", GffHeader("GDA ")},
  };
  for (const auto& [name, bytes] : tables) {
    SCOPED_TRACE(name);
    WriteBytes(dir.File("b.tlk"), bytes);
    ExpectRefused(dir, {"-d", "a.tlk", "b.tlk"}, "ERROR: Output file is a TLK file; -f replaces it. b.tlk");
    ExpectRefused(dir, {"-dx", "a.tlk", dir.File("b.tlk")},
                  "ERROR: Output file is a TLK file; -f replaces it. " + dir.File("b.tlk"));

    const RunResult forced = RunStrandel({"-d", "-f", "a.tlk", "b.tlk"}, dir.path());
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(AfterBanner(forced), Completed(DecodeProgress(2, 0)));
    EXPECT_EQ(ReadBytes(dir.File("b.tlk")), TwoStringText());
  }
}

TEST(OutputGuard, CompilingOverAFileThatIsNoTalkTableIsRefusedUnlessForced) {
  // `strandel -c edit.txt notes.txt`, or the paths the wrong way round.
  TempDir dir;
  WriteBytes(dir.File("edit.txt"), TwoStringText());
  const Bytes table = CompiledTable();
  const std::vector<std::pair<const char*, Bytes>> others = {
      {"a text", TwoStringText()},
      {"one byte", Bytes{'G'}},
      {"the magic in the wrong case", Bytes{'g', 'f', 'f', ' ', 'V', '4', '.', '0'}},
      {"the magic after a byte-order mark", Concat(Bytes{0xFF, 0xFE}, Utf16Le(u"GFF "))},
      // Game data of another kind: only a talk table is replaced by a table.
      {"a GFF container of another type", GffHeader("GDA ")},
      {"a GFF container too short to name its type", Bytes{'G', 'F', 'F', ' ', 'V', '4', '.', '0'}},
      {"the type TLK without the GFF magic", [] {
         Bytes bytes = TwoStringTable();
         bytes[0] = 'X';
         return bytes;
       }()},
  };
  for (const auto& [name, bytes] : others) {
    SCOPED_TRACE(name);
    WriteBytes(dir.File("other.txt"), bytes);
    ExpectRefused(dir, {"-c", "edit.txt", "other.txt"},
                  "ERROR: Output file is not a TLK file; -f replaces it. other.txt");
    ExpectRefused(dir, {"-cta", "edit.txt", "other.txt"},
                  "ERROR: Output file is not a TLK file; -f replaces it. other.txt");

    const RunResult forced = RunStrandel({"-cf", "edit.txt", "other.txt"}, dir.path());
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(AfterBanner(forced), Completed(CompileProgress(2, 3)));
    EXPECT_EQ(ReadBytes(dir.File("other.txt")), table);
  }
}

TEST(OutputGuard, AnOutputOfTheSameKindOrNothingIsReplacedSilently) {
  TempDir dir;
  WriteBytes(dir.File("edit.txt"), TwoStringText());
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    Bytes old;    // what the output holds before the run
    bool exists;  // whether there is an output before the run
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a table over a table", {"-c", "edit.txt", "out.tlk"}, "out.tlk", TwoStringTable(), true,
       Completed(CompileProgress(2, 3))},
      {"a table over a talk table of another version", {"-c", "edit.txt", "out.tlk"}, "out.tlk",
       GffHeader("TLK ", "V0.4"), true, Completed(CompileProgress(2, 3))},
      {"a table over an empty file", {"-c", "edit.txt", "out.tlk"}, "out.tlk", {}, true,
       Completed(CompileProgress(2, 3))},
      {"a table as a new file", {"-c", "edit.txt", "out.tlk"}, "out.tlk", {}, false, Completed(CompileProgress(2, 3))},
      {"a text over a text", {"-d", "in.tlk", "out.txt"}, "out.txt", Bytes(70, 0x20), true,
       Completed(DecodeProgress(2, 0))},
      {"a text over an empty file", {"-d", "in.tlk", "out.txt"}, "out.txt", {}, true, Completed(DecodeProgress(2, 0))},
      {"a text over a file shorter than the magic", {"-d", "in.tlk", "out.txt"}, "out.txt", Bytes{'G', 'F', 'F'}, true,
       Completed(DecodeProgress(2, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(dir.File(c.output), ignored);
    if (c.exists) WriteBytes(dir.File(c.output), c.old);
    const RunResult run = RunStrandel(c.args, dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(AfterBanner(run), c.lines);
    EXPECT_EQ(ReadBytes(dir.File(c.output)), c.args[0] == "-c" ? CompiledTable() : TwoStringText());
  }
}

TEST(OutputGuard, DevicesAndPipesAreNotChecked) {
  TempDir dir;
  WriteBytes(dir.File("edit.txt"), TwoStringText());
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  for (const auto& args : {std::vector<std::string>{"-c", "edit.txt", device},
                           std::vector<std::string>{"-d", "in.tlk", device}}) {
    SCOPED_TRACE(args[0]);
    const RunResult run = RunStrandel(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.lines.back(), "Complete.");
  }
#ifndef _WIN32
  EXPECT_TRUE(fs::is_character_file(device));
#endif
}

TEST(OutputGuard, OptionAndPathErrorsComeFirst) {
  // The guards look at the paths only once the options and paths are
  // complete; the usual errors keep their lines.
  TempDir dir;
  WriteBytes(dir.File("edit.txt"), TwoStringText());
  ExpectRefused(dir, {"-c", "-z", "edit.txt", "edit.txt"}, "ERROR: Wrong option. -z");
  ExpectRefused(dir, {"-cd", "edit.txt", "edit.txt"}, "ERROR: Exclusive option. Choose from -d or -c.");
  ExpectRefused(dir, {"edit.txt", "edit.txt", "edit.txt"}, "ERROR: Required option nothing. Choose from -d or -c.");
}

}  // namespace
}  // namespace strandel::test

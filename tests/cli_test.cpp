// The command line as a user meets it: argument count, options and paths in
// any order, every option and path error with its usage text and exit
// status, and the result lines that name the paths exactly as given.
//
// Every run happens in a fresh folder that already holds a valid talk table
// (in.tlk) and a valid text (in.txt), so a run that wrongly went on to
// convert would leave a file behind; each test checks the folder afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

std::vector<std::string> ErrorAndUsage(const std::string& error) {
  return Joined(std::vector<std::string>{error, ""}, UsageLines());
}

// A folder holding in.tlk (TwoStringTable) and in.txt (TwoStringText).
class Workspace {
 public:
  Workspace() {
    WriteBytes(dir_.File("in.tlk"), TwoStringTable());
    WriteBytes(dir_.File("in.txt"), TwoStringText());
  }
  const TempDir& dir() const { return dir_; }
  RunResult Run(const std::vector<std::string>& args) const { return RunStrandel(args, dir_.path()); }

 private:
  TempDir dir_;
};

TEST(CommandLine, FewerThanThreeArgumentsPrintTheUsageAloneAndReturnMinusOne) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-d"},
      {"-d", "in.tlk"},
      {"in.tlk", "out.txt"},
      {"-c", "-d"},      // would be an exclusive-option error, but nothing is parsed
      {"-q", "in.txt"},  // would be a wrong option
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Workspace work;
    const RunResult run = work.Run(args);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), UsageLines());
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(FilesIn(work.dir().path()), (std::set<std::string>{"in.tlk", "in.txt"}));
  }
}

TEST(CommandLine, OptionAndPathErrorsPrintTheErrorABlankLineAndTheUsageAndReturnMinusTwo) {
  const std::string wrong = "ERROR: Wrong option. ";
  const std::string exclusive = "ERROR: Exclusive option. Choose from -d or -c.";
  const std::string required = "ERROR: Required option nothing. Choose from -d or -c.";
  const std::string noInput = "ERROR: Input path nothing.";
  const std::string noOutput = "ERROR: Output path nothing.";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      // Letters are lower case only; the line names the whole argument.
      {{"-D", "in.tlk", "out.txt"}, wrong + "-D"},
      {{"-X", "-d", "in.tlk", "out.txt"}, wrong + "-X"},
      {{"--d", "in.tlk", "out.txt"}, wrong + "--d"},
      {{"-dq", "in.tlk", "out.txt"}, wrong + "-dq"},
      {{"-d1", "in.tlk", "out.txt"}, wrong + "-d1"},
      {{"-d ", "in.tlk", "out.txt"}, wrong + "-d "},
      {{"-d\xC3\xA9", "in.tlk", "out.txt"}, wrong + "-d\xC3\xA9"},
      // A wrong option ends the run although a direction and both paths follow
      // or came before it.
      {{"-q", "-d", "in.tlk", "out.txt"}, wrong + "-q"},
      {{"-d", "in.tlk", "out.txt", "-q"}, wrong + "-q"},
      {{"-c", "in.txt", "out.tlk", "-dq"}, exclusive},  // the d comes before the q
      {{"-cqd", "in.txt", "out.tlk"}, wrong + "-cqd"},
      {{"-X", "-c", "-d", "in.txt", "out.tlk"}, wrong + "-X"},
      // Two directions, in one argument or two, the same one twice included.
      {{"-cd", "in.txt", "out.tlk"}, exclusive},
      {{"-dc", "in.tlk", "out.txt"}, exclusive},
      {{"-c", "-d", "in.txt", "out.tlk"}, exclusive},
      {{"-d", "-c", "in.tlk", "out.txt"}, exclusive},
      {{"-cc", "in.txt", "out.tlk"}, exclusive},
      {{"-dd", "in.tlk", "out.txt"}, exclusive},
      {{"-xcid", "in.txt", "out.tlk"}, exclusive},
      {{"-c", "-d", "-X", "in.txt", "out.tlk"}, exclusive},
      // No direction: three paths, the third never looked at.
      {{"in.tlk", "out.txt", "more.txt"}, required},
      {{"-x", "in.tlk", "out.txt"}, required},
      {{"-x", "-t", "-i"}, required},  // the direction is checked before the paths
      // Paths missing.
      {{"-d", "-x", "-t"}, noInput},
      {{"-c", "-a", "-i"}, noInput},
      {{"-d", "in.tlk", "-x"}, noOutput},
      {{"-d", "", "-x"}, noOutput},   // an empty argument is a path
      {{"-c", "-", "-x"}, noOutput},  // so is a lone hyphen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Workspace work;
    const RunResult run = work.Run(c.args);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), ErrorAndUsage(c.error));
    EXPECT_EQ(run.status, -2);
    EXPECT_EQ(FilesIn(work.dir().path()), (std::set<std::string>{"in.tlk", "in.txt"}));
  }
}

TEST(CommandLine, OptionsAndPathsMayComeInAnyOrderAndAThirdPathIsIgnored) {
  const Bytes plain = TwoStringText();
  const Bytes xml = TextFile(
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n"
      u"    <tlkElement>\r\n        <tlkID>7</tlkID>\r\n        <tlkString>BA</tlkString>\r\n    </tlkElement>\r\n"
      u"    <tlkElement>\r\n        <tlkID>8</tlkID>\r\n        <tlkString>A</tlkString>\r\n    </tlkElement>\r\n"
      u"</tlkList>\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string output;  // the one file that must appear
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {{"-d", "in.tlk", "out.txt"}, "out.txt", plain},
      {{"in.tlk", "-d", "out.txt"}, "out.txt", plain},
      {{"in.tlk", "out.txt", "-d"}, "out.txt", plain},
      {{"-d", "in.tlk", "out.txt", "extra.txt"}, "out.txt", plain},
      {{"in.tlk", "out.txt", "extra.txt", "-d"}, "out.txt", plain},
      {{"-d", "in.tlk", "-"}, "-", plain},  // a lone hyphen is an ordinary file name
      {{"-a", "-d", "in.tlk", "out.txt"}, "out.txt", plain},  // -a only matters to -c
      {{"-ad", "in.tlk", "out.txt"}, "out.txt", plain},
      // Repeated flags are harmless, and -x wins over -t.
      {{"-dttt", "-x", "-x", "in.tlk", "out.txt"}, "out.txt", xml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Workspace work;
    const RunResult run = work.Run(c.args);
    ExpectBanner(run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterBanner(run), Completed(DecodeProgress(2, 0)));
    EXPECT_EQ(FilesIn(work.dir().path()), (std::set<std::string>{"in.tlk", "in.txt", c.output}));
    EXPECT_EQ(ReadBytes(work.dir().File(c.output)), c.expected);
  }
}

TEST(CommandLine, CompileAcceptsTheDecodeOnlyFlagAndALoneHyphenAsInput) {
  // The reference: the plain text compiled with nothing but -c.
  Workspace work;
  const RunResult reference = work.Run({"-c", "in.txt", "ref.tlk"});
  ASSERT_EQ(reference.status, 0) << reference.out;
  EXPECT_EQ(AfterBanner(reference), Completed(CompileProgress(2, 3)));  // A, B and the end of string
  const Bytes expected = ReadBytes(work.dir().File("ref.tlk"));
  // Decoding the reference must give the text back, so it is the right table.
  ASSERT_EQ(work.Run({"-d", "ref.tlk", "check.txt"}).status, 0);
  ASSERT_EQ(ReadBytes(work.dir().File("check.txt")), TwoStringText());

  WriteBytes(work.dir().File("-"), TwoStringText());
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "-c", "in.txt", "out.tlk"},  // -i only matters to -d
      {"-ci", "in.txt", "out.tlk"},
      {"in.txt", "out.tlk", "-c", "extra.tlk"},
      {"-c", "-", "out.tlk"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::filesystem::remove(work.dir().File("out.tlk"));
    const RunResult run = work.Run(args);
    ExpectBanner(run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterBanner(run), Completed(CompileProgress(2, 3)));
    EXPECT_EQ(ReadBytes(work.dir().File("out.tlk")), expected);
    EXPECT_FALSE(FileExists(work.dir().File("extra.tlk")));
  }
}

TEST(CommandLine, AnEmptyInputPathReachesTheConverterAndFailsToRead) {
  struct Case {
    std::string direction;
    std::string header;
  };
  for (const Case& c : {Case{"-d", kTlkHeader}, Case{"-c", kTxtHeader}}) {
    SCOPED_TRACE(c.direction);
    Workspace work;
    const RunResult run = work.Run({c.direction, "", "out"});
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run),
              (std::vector<std::string>{c.header, "\treading input file.", "", "ERROR: Reading failed. "}));
    EXPECT_EQ(run.status, -3);
    EXPECT_EQ(FilesIn(work.dir().path()), (std::set<std::string>{"in.tlk", "in.txt"}));
  }
}

TEST(CommandLine, ResultLinesNameThePathsExactlyAsGiven) {
  Workspace work;
  WriteBytes(work.dir().File("edit.txt"), TextFile(u"{1}\r\nnot XML\r\n\r\n"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    int status;
  };
  const std::vector<Case> cases = {
      // The parse message runs straight into the path, with no blank.
      {{"-cx", "edit.txt", "out.tlk"},
       {kTxtHeader, "\treading input file.", "\tparsing input file.", "", "ERROR: Parsing failed.edit.txt"},
       -7},
      {{"-c", "./missing.txt", "out.tlk"},
       {kTxtHeader, "\treading input file.", "", "ERROR: Reading failed. ./missing.txt"},
       -3},
      {{"-d", "in.txt", "out.txt"},
       {kTlkHeader, "\treading input file.", "", "ERROR: Input file is NOT TLK v0.5. in.txt"},
       -5},
      {{"-d", "in.tlk", "no/such/dir/out.txt"},
       Joined(DecodeProgress(2, 0), {"", "ERROR: Writing failed. no/such/dir/out.txt"}),
       -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = work.Run(c.args);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), c.lines);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(FilesIn(work.dir().path()), (std::set<std::string>{"in.tlk", "in.txt", "edit.txt"}));
  }
}

TEST(CommandLine, AnUninstalledLocaleFallsBackToTheClassicOneAndTheRunGoesOn) {
  const std::vector<std::vector<std::string>> environments = {
      {"LANG=xx_XX.UTF-8", "LC_ALL="},
      {"LC_ALL=xx_XX"},
      {"LC_ALL=xx_XX.UTF-8", "LANG=xx_XX.UTF-8"},
      {"LC_ALL=", "LANG=C.UTF-8", "LC_CTYPE=xx_XX.UTF-8"},
      {"LC_ALL=", "LANG=C.UTF-8", "LC_NUMERIC=xx_XX"},
  };
  for (const auto& environment : environments) {
    SCOPED_TRACE(::testing::PrintToString(environment));
    Workspace work;
    RunOptions options;
    options.cwd = work.dir().path();
    options.environment = environment;

    const RunResult decode = RunStrandelWith({"-d", "in.tlk", "out.txt"}, options);
    ExpectBanner(decode);
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(AfterBanner(decode), Completed(DecodeProgress(2, 0)));
    EXPECT_EQ(ReadBytes(work.dir().File("out.txt")), TwoStringText());

    const RunResult compile = RunStrandelWith({"-c", "out.txt", "out.tlk"}, options);
    ExpectBanner(compile);
    EXPECT_EQ(compile.status, 0);
    EXPECT_EQ(AfterBanner(compile), Completed(CompileProgress(2, 3)));
    // The compiled table reads back to the same text.
    const RunResult back = RunStrandelWith({"-d", "out.tlk", "back.txt"}, options);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(ReadBytes(work.dir().File("back.txt")), TwoStringText());
  }
}

}  // namespace
}  // namespace strandel::test

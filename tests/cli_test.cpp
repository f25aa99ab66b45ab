// The command line as a user meets it: argument count, options and paths in
// any order, every option and path error with its usage text and exit
// status, the result lines that name the paths exactly as given, help,
// version and the quiet mode.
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
      {"-z", "in.txt"},  // would be a wrong option
      {"-z", "-h"},      // the wrong option comes first, so the help is never reached
      {"--foo", "--version"},
      {"-e", "in.tlk"},  // would need -x
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Workspace work;
    const RunResult run = work.Run(args);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), UsageLines());
    // The usage names none of the newer options: standard error points to
    // the help that does.
    EXPECT_EQ(run.err, "strandel: too few arguments; see strandel --help\n");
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
      {{"-dz", "in.tlk", "out.txt"}, wrong + "-dz"},
      {{"-d1", "in.tlk", "out.txt"}, wrong + "-d1"},
      {{"-d ", "in.tlk", "out.txt"}, wrong + "-d "},
      {{"-d\xC3\xA9", "in.tlk", "out.txt"}, wrong + "-d\xC3\xA9"},
      // A wrong option ends the run although a direction and both paths follow
      // or came before it.
      {{"-z", "-d", "in.tlk", "out.txt"}, wrong + "-z"},
      {{"-d", "in.tlk", "out.txt", "-z"}, wrong + "-z"},
      {{"-c", "in.txt", "out.tlk", "-dz"}, exclusive},  // the d comes before the z
      {{"-czd", "in.txt", "out.tlk"}, wrong + "-czd"},
      {{"-H", "in.tlk", "out.txt"}, wrong + "-H"},
      {{"-V", "in.tlk", "out.txt"}, wrong + "-V"},
      // Long options are whole words; anything else after "--" is wrong,
      // and so is "--" alone.
      {{"--foo", "-d", "in.tlk", "out.txt"}, wrong + "--foo"},
      {{"-d", "in.tlk", "out.txt", "--HELP"}, wrong + "--HELP"},
      {{"-d", "--help=1", "in.tlk", "out.txt"}, wrong + "--help=1"},
      {{"-d", "---help", "in.tlk", "out.txt"}, wrong + "---help"},
      {{"-d", "--strict-", "in.tlk", "out.txt"}, wrong + "--strict-"},
      {{"-d", "--", "in.tlk", "out.txt"}, wrong + "--"},
      {{"-d", "-strict", "in.tlk", "out.txt"}, wrong + "-strict"},  // the letter s is wrong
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
      // -e is a form of the XML layout; the check comes right after the
      // direction's.
      {{"-de", "in.tlk", "out.txt"}, "ERROR: Option -e needs -x."},
      {{"-c", "-e", "-t", "in.txt", "out.tlk"}, "ERROR: Option -e needs -x."},
      {{"-e", "-u", "-i"}, required},
      {{"-ce", "-a", "-i"}, "ERROR: Option -e needs -x."},
      {{"-cxe", "-a", "-i"}, noInput},
      // More than two paths, checked after everything else.
      {{"-d", "in.tlk", "out.txt", "more.txt"}, "ERROR: Too many paths. more.txt"},
      {{"-d", "a.tlk", "b.tlk", "c.tlk", "d.tlk"}, "ERROR: Too many paths. c.tlk"},
      {{"in.tlk", "out.txt", "-", "-c"}, "ERROR: Too many paths. -"},
      {{"-d", "in.tlk", "out.txt", ""}, "ERROR: Too many paths. "},
      {{"-dx", "in.tlk", "out.txt", "more.txt", "-z"}, wrong + "-z"},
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

TEST(CommandLine, OptionsAndPathsMayComeInAnyOrder) {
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
      {"in.txt", "out.tlk", "-c"},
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
  WriteBytes(work.dir().File("edit.txt"), TextFile(u"not XML\r\n"));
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

// The lines -h and --help print after the twelve usage lines.
std::vector<std::string> HelpLines() {
  return Joined(UsageLines(),
                {"\tText encoding:",
                 "\t\t-u\tText in UTF-8, no byte-order mark, LF line breaks.",
                 "\t\t-e\tStandard XML that any XML 1.0 parser reads (combine -x).",
                 "\tSafety:",
                 "\t\t-f\tReplace an existing output of the other kind.",
                 "\t\t--strict\tFail (-7) on any warning; nothing is written.",
                 "\t\t--no-walk-limit\tDecode tables that reread their bit stream many times (combine -d).",
                 "\tMessages:",
                 "\t\t-q\tPrint nothing on standard output but the result line.",
                 "\t\t-h, --help\tPrint this help and exit.",
                 "\t\t--version\tPrint the name and version and exit.",
                 "",
                 "Commands (a command word first; a file named like one is given as ./export):",
                 "strandel export [option]... <source> [<target>] <output>",
                 "strandel import [option]... <exchange file>... <source> <output TLK, or text under -d>",
                 "strandel stats [option]... <file>...",
                 "strandel diff [option]... <old> <new>",
                 "strandel update [option]... <exchange file> <new source> <output>",
                 "strandel check [option]... <source> <target>  |  <exchange file>",
                 "\tCommand options (sources and targets are TLK files or texts read as -t, -x, -u, -e say):",
                 "\t\t--format\tNAME: po, pot, xliff, xliff2, csv, tsv, json, json-structured (else the extension);",
                 "\t\t\tstats and check: text or json; diff: text, json or csv.",
                 "\t\t--source-lang\tTAG: the source language, BCP 47 (export).",
                 "\t\t--target-lang\tTAG: the target language, BCP 47 (export).",
                 "\t\t--skip-empty\tLeave out entries with an empty source (export).",
                 "\t\t--skip-translated\tLeave out translated entries (export).",
                 "\t\t--skip-untranslated\tLeave out untranslated entries (export).",
                 "\t\t--split\tROWS: CSV or TSV in files of ROWS entries each (export).",
                 "\t\t--untranslated=\tsource|empty|fail: what an untranslated entry becomes (import).",
                 "\t\t--use-fuzzy\tTake fuzzy translations too (import).",
                 "\t\t--ids-only\tPrint only the IDs that differ, one a line (diff).",
                 "\t\t--color\t[=auto|always|never]: colour the lines (diff; auto: on a terminal).",
                 "\t\t--drop-obsolete\tLeave out the entries the new source lacks (update).",
                 "\t\t--token\tREGEX: one more kind of token to keep, besides <...>, {0} and %d (check).",
                 "\t\t--max-length\tN: the most characters of a translation (check).",
                 "\t\t--limits\tFILE: the most characters per ID, lines of ID,LIMIT (check).",
                 "\t\t--skip\tCHECK,...: checks not to run (check).",
                 "\t-q, -f and --strict apply; commands exit with 0 done, 1 problems or differences found,",
                 "\t2 usage or input error.",
                 "",
                 "Exit status: 0 done, -1 too few arguments, -2 option or path error, -3 reading failed,",
                 "-4 writing failed, -5 not a TLK v0.5, -6 converting an ID failed, -7 parsing failed,",
                 "-8 out of memory.  See strandel(1)."});
}

TEST(CommandLine, HelpAndVersionAnswerAloneWithStatusZeroAndConvertNothing) {
  const std::vector<std::string> version = {"strandel 0.6.1"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{"-h"}, HelpLines()},
      {{"--help"}, HelpLines()},
      {{"--version"}, version},
      // Whatever else the command line holds: help and version come before
      // the argument count, the banner, -q and the conversion.
      {{"-h", "-d", "in.tlk", "out.txt"}, HelpLines()},
      {{"-dh", "in.tlk", "out.txt"}, HelpLines()},
      {{"-q", "--help"}, HelpLines()},
      {{"-c", "in.txt", "out.tlk", "--version"}, version},
      {{"-hz"}, HelpLines()},  // the h ends the reading before the wrong letter
      {{"-c", "-h", "-d"}, HelpLines()},
      // The first of them decides.
      {{"--version", "--help"}, version},
      {{"-h", "--version"}, HelpLines()},
      {{"-d", "in.tlk", "out.txt", "more.txt", "--version"}, version},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Workspace work;
    const RunResult run = work.Run(c.args);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(FilesIn(work.dir().path()), (std::set<std::string>{"in.tlk", "in.txt"}));
  }
}

TEST(CommandLine, QuietLeavesTheResultLineAloneOnStandardOutputAndStandardErrorAsItWas) {
  // Each run is made twice, with and without -q: the quiet one prints the
  // result line of the other and nothing else on standard output, the same on
  // standard error, writes the same bytes and ends with the same status.
  Workspace work;
  WriteBytes(work.dir().File("edit.txt"), TextFile(u"not XML\r\n"));
  struct Case {
    std::vector<std::string> args;  // without -q
    std::string result;
    int status;
  };
  const std::vector<Case> cases = {
      {{"-d", "in.tlk", "out.txt"}, "Complete.", 0},
      {{"-dix", "in.tlk", "out.txt"}, "Complete.", 0},
      {{"-c", "in.txt", "out.tlk"}, "Complete.", 0},
      {{"-ca", "in.txt", "out.tlk"}, "Complete.", 0},
      {{"-d", "missing.tlk", "out.txt"}, "ERROR: Reading failed. missing.tlk", -3},
      {{"-d", "in.tlk", "no/such/dir/out.txt"}, "ERROR: Writing failed. no/such/dir/out.txt", -4},
      {{"-d", "in.txt", "out.txt"}, "ERROR: Input file is NOT TLK v0.5. in.txt", -5},
      {{"-cx", "edit.txt", "out.tlk"}, "ERROR: Parsing failed.edit.txt", -7},
      // An option or path error's line is its result line: no blank line
      // and no usage follow it.
      {{"-dz", "in.tlk", "out.txt"}, "ERROR: Wrong option. -dz", -2},
      {{"-x", "in.tlk", "out.txt"}, "ERROR: Required option nothing. Choose from -d or -c.", -2},
      {{"-d", "in.tlk", "out.txt", "more.txt"}, "ERROR: Too many paths. more.txt", -2},
      {{"-c", "in.txt", "out.tlk", "-dz"}, "ERROR: Exclusive option. Choose from -d or -c.", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::filesystem::remove(work.dir().File("out.txt"));
    std::filesystem::remove(work.dir().File("out.tlk"));
    const RunResult loud = work.Run(c.args);
    if (c.status == -2) {
      EXPECT_EQ(AfterBanner(loud), ErrorAndUsage(c.result));
    } else {
      ASSERT_FALSE(loud.lines.empty());
      EXPECT_EQ(loud.lines.back(), c.result);
    }
    const Bytes loudTxt = ReadBytes(work.dir().File("out.txt"));
    const Bytes loudTlk = ReadBytes(work.dir().File("out.tlk"));

    // -q first, last (only where no error stops the reading before it), and
    // folded into the first option argument; given twice is harmless.
    std::vector<std::vector<std::string>> quietArgs = {Joined({"-q"}, c.args), Joined({"-q", "-q"}, c.args)};
    if (c.status != -2) {
      quietArgs.push_back(Joined(c.args, {"-q"}));
      std::vector<std::string> folded = c.args;
      folded[0] += "q";
      quietArgs.push_back(folded);
    }
    for (const auto& args : quietArgs) {
      SCOPED_TRACE(::testing::PrintToString(args));
      std::filesystem::remove(work.dir().File("out.txt"));
      std::filesystem::remove(work.dir().File("out.tlk"));
      const RunResult run = work.Run(args);
      EXPECT_EQ(run.out, c.result + "\n");
      EXPECT_EQ(run.err, loud.err);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(ReadBytes(work.dir().File("out.txt")), loudTxt);
      EXPECT_EQ(ReadBytes(work.dir().File("out.tlk")), loudTlk);
    }
  }
}

TEST(CommandLine, QuietWithTooFewArgumentsPrintsNothingButANoteOnStandardError) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"-q"}, {"-q", "in.tlk"}, {"-dq", "in.tlk"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Workspace work;
    const RunResult run = work.Run(args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "strandel: too few arguments; see strandel --help\n");
    EXPECT_EQ(run.status, -1);
  }
  // An option is read only up to the first error: a -q after it does not count.
  Workspace work;
  const RunResult run = work.Run({"-z", "-q", "in.tlk", "out.txt"});
  ExpectBanner(run);
  EXPECT_EQ(AfterBanner(run), ErrorAndUsage("ERROR: Wrong option. -z"));
  EXPECT_EQ(run.status, -2);
}

TEST(CommandLine, TheNewOptionsAreAcceptedInEitherDirection) {
  // On a clean table and text nothing warns and no output is in the way, so
  // -f, --strict and --no-walk-limit change nothing: same lines, same bytes.
  Workspace work;
  ASSERT_EQ(work.Run({"-c", "in.txt", "ref.tlk"}).status, 0);
  const Bytes table = ReadBytes(work.dir().File("ref.tlk"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::string output;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {{"-df", "in.tlk", "out.txt"}, Completed(DecodeProgress(2, 0)), "out.txt", TwoStringText()},
      {{"-d", "--strict", "in.tlk", "out.txt"}, Completed(DecodeProgress(2, 0)), "out.txt", TwoStringText()},
      {{"--no-walk-limit", "-d", "in.tlk", "out.txt"}, Completed(DecodeProgress(2, 0)), "out.txt", TwoStringText()},
      {{"-d", "--strict", "--no-walk-limit", "-f", "in.tlk", "out.txt"},
       Completed(DecodeProgress(2, 0)),
       "out.txt",
       TwoStringText()},
      {{"-fc", "in.txt", "out.tlk"}, Completed(CompileProgress(2, 3)), "out.tlk", table},
      {{"-c", "--strict", "in.txt", "out.tlk"}, Completed(CompileProgress(2, 3)), "out.tlk", table},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::filesystem::remove(work.dir().File(c.output));
    const RunResult run = work.Run(c.args);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), c.lines);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadBytes(work.dir().File(c.output)), c.expected);
  }
  // -u and -e choose other text forms, whose bytes are tested with their
  // readers and writers; here they only have to be taken as options.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-du", "in.tlk", "out.txt"}, {"-dxe", "in.tlk", "out.txt"}, {"-d", "-x", "-e", "-u", "in.tlk", "out.txt"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::filesystem::remove(work.dir().File("out.txt"));
    const RunResult run = work.Run(args);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), Completed(DecodeProgress(2, 0)));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(FileExists(work.dir().File("out.txt")));
  }
}

TEST(CommandLine, AnOptionThatDoesNothingInTheChosenDirectionIsNamedAndStrictRefusesIt) {
  Workspace work;
  ASSERT_EQ(work.Run({"-c", "in.txt", "ref.tlk"}).status, 0);
  const Bytes table = ReadBytes(work.dir().File("ref.tlk"));
  const std::string kStrict = "strandel: --strict: the warnings above fail the run; nothing was written\n";
  struct Case {
    std::vector<std::string> args;
    std::string output;
    Bytes expected;      // written without --strict, as without the idle option
    std::string warned;  // standard error
    std::vector<std::string> strictLines;  // after the banner, under --strict
  };
  const std::string warning = "strandel: warning: ";
  const std::vector<Case> cases = {
      {{"-da", "in.tlk", "out.txt"},
       "out.txt",
       TwoStringText(),
       warning + "-a does nothing with -d: it prefixes strings with their ID when compiling (-c)\n",
       Joined(DecodeProgress(2, 0), {"", "ERROR: Parsing failed.in.tlk"})},
      {{"-ci", "in.txt", "out.tlk"},
       "out.tlk",
       table,
       warning + "-i does nothing with -c: it leaves out empty strings when decoding (-d)\n",
       {kTxtHeader, "\treading input file.", "\tparsing input file.", "", "ERROR: Parsing failed.in.txt"}},
      {{"-c", "--no-walk-limit", "-i", "in.txt", "out.tlk"},
       "out.tlk",
       table,
       warning + "-i does nothing with -c: it leaves out empty strings when decoding (-d)\n" + warning +
           "--no-walk-limit does nothing with -c: it lifts a limit of decoding (-d)\n",
       {kTxtHeader, "\treading input file.", "\tparsing input file.", "", "ERROR: Parsing failed.in.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::filesystem::remove(work.dir().File(c.output));
    const RunResult run = work.Run(c.args);
    EXPECT_EQ(run.err, c.warned);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadBytes(work.dir().File(c.output)), c.expected);

    std::filesystem::remove(work.dir().File(c.output));
    const RunResult strict = work.Run(Joined(c.args, {"--strict"}));
    ExpectBanner(strict);
    EXPECT_EQ(AfterBanner(strict), c.strictLines);
    EXPECT_EQ(strict.err, c.warned + kStrict);
    EXPECT_EQ(strict.status, -7);
    EXPECT_FALSE(FileExists(work.dir().File(c.output)));
  }
}

TEST(CommandLine, MoreThanTwoPathsFromAShellPatternAreRefusedBeforeAnythingIsWritten) {
  // strandel -d *.tlk in a folder of three tables: none may change.
  Workspace work;
  const Bytes a = TwoStringTable();
  Bytes b = TwoStringTable();
  PutU32(b, b.size() - 4, 0x21);
  WriteBytes(work.dir().File("a.tlk"), a);
  WriteBytes(work.dir().File("b.tlk"), b);
  WriteBytes(work.dir().File("c.tlk"), a);
  for (const auto& args : std::vector<std::vector<std::string>>{{"-d", "a.tlk", "b.tlk", "c.tlk"},
                                                                {"-c", "a.tlk", "b.tlk", "c.tlk"},
                                                                {"-dxf", "a.tlk", "b.tlk", "c.tlk"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult run = work.Run(args);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), ErrorAndUsage("ERROR: Too many paths. c.tlk"));
    EXPECT_EQ(run.status, -2);
    EXPECT_EQ(FilesIn(work.dir().path()), (std::set<std::string>{"in.tlk", "in.txt", "a.tlk", "b.tlk", "c.tlk"}));
    EXPECT_EQ(ReadBytes(work.dir().File("a.tlk")), a);
    EXPECT_EQ(ReadBytes(work.dir().File("b.tlk")), b);
    EXPECT_EQ(ReadBytes(work.dir().File("c.tlk")), a);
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

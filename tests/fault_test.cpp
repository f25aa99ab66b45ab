// What goes wrong around a conversion: inputs that cannot be read or are not
// talk tables, outputs that cannot be written or fail half-way.  A failed
// run must say so (never "Complete."), return its code, and leave an existing
// output file exactly as it was, with no temporary file behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

#ifndef _WIN32
// Twenty entries with the text "x": two characters ("x" and the end of
// string), one stored string, and a table of 144 + 8 * 20 + 8 + 4 = 316
// bytes, most of them string records.
Bytes TwentyEntries() {
  std::u16string text;
  for (int i = 1; i <= 20; ++i) {
    std::u16string id;
    for (const char c : std::to_string(i)) id += static_cast<char16_t>(c);
    text += u"{" + id + u"}\r\nx\r\n\r\n";
  }
  return TextFile(text);
}
#endif

// Tests that need a POSIX system (file size limits, permission bits, /dev,
// symbolic links made by any user) are skipped on Windows;
// files_win32_test.cpp holds their Windows counterparts.
#ifndef _WIN32
mode_t PermissionBits(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}
#endif

// ---- Output that cannot be written -----------------------------------------

TEST(WriteFailure, AFullDeviceOrAMissingFolderIsReportedAndNeverComplete) {
  struct Output {
    const char* name;
    std::string (*path)(const TempDir& dir);
  };
  const std::vector<Output> outputs = {
#ifndef _WIN32
      {"full device", [](const TempDir&) { return std::string("/dev/full"); }},
#endif
      {"missing folder", [](const TempDir& dir) { return dir.File("missing/out"); }},
  };
  struct Case {
    const char* name;
    std::string option;
    Bytes input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"decode", "-d", TwoStringTable(), DecodeProgress(2, 0)},
      {"compile", "-c", TwoStringText(), CompileProgress(2, 3)},
  };
  for (const Output& o : outputs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " into a " + o.name);
      TempDir dir;
      WriteBytes(dir.File("in"), c.input);
      const std::string output = o.path(dir);
      const RunResult run = RunStrandel({c.option, dir.File("in"), output});
      ExpectBanner(run);
      EXPECT_EQ(AfterBanner(run), Joined(c.lines, {"", "ERROR: Writing failed. " + output}));
      EXPECT_EQ(run.status, -4);
      EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"in"});
    }
  }
}

TEST(WriteFailure, AWriteThatFailsHalfWayLeavesTheOldOutputAndNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit on Windows (a full volume: paths_test)";
#else
  // The file size limit lets the first bytes through and makes a later write
  // fail with EFBIG, as a disk filling up would.  The old output is of the
  // kind the run writes (a table for -c, a text for -d), as the guards want.
  struct Case {
    const char* name;
    std::string option;
    Bytes input;
    long long limit;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      // The table goes out in twelve pieces: 150 bytes end inside the string
      // records, after the fixed part and the first pieces went through.
      {"compile, inside the string records", "-c", TwentyEntries(), 150, CompileProgress(20, 2)},
      {"compile, inside the header", "-c", TwentyEntries(), 10, CompileProgress(20, 2)},
      // The text (44 bytes) goes out in one piece, cut short by the limit.
      {"decode, half the text", "-d", TwoStringTable(), 20, DecodeProgress(2, 0)},
      {"decode, nothing fits", "-d", TwoStringTable(), 0, DecodeProgress(2, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.File("in"), c.input);
    const Bytes old = c.option == "-c" ? Concat(TwoStringTable(), Bytes(300, 0xAB)) : Bytes(300, 0xAB);
    WriteBytes(dir.File("out"), old);

    // Without the limit the same conversion succeeds: the limit is what fails.
    const RunResult free = RunStrandel({c.option, dir.File("in"), dir.File("reference")});
    ASSERT_EQ(free.status, 0) << free.out;
    ASSERT_GT(ReadBytes(dir.File("reference")).size(), static_cast<std::size_t>(c.limit));
    std::filesystem::remove(dir.File("reference"));

    RunOptions options;
    options.fileSizeLimit = c.limit;
    const RunResult run = RunStrandelWith({c.option, dir.File("in"), dir.File("out")}, options);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), Joined(c.lines, {"", "ERROR: Writing failed. " + dir.File("out")}));
    EXPECT_EQ(run.status, -4);
    EXPECT_EQ(ReadBytes(dir.File("out")), old);
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in", "out"}));
  }
#endif
}

TEST(WriteFailure, ANewOutputThatFailsHalfWayLeavesNoFileBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit on Windows (a full volume: paths_test)";
#else
  for (const std::string& option : {std::string("-c"), std::string("-d")}) {
    SCOPED_TRACE(option);
    TempDir dir;
    WriteBytes(dir.File("in"), option == "-c" ? TwentyEntries() : TwoStringTable());
    RunOptions options;
    options.fileSizeLimit = 20;
    const RunResult run = RunStrandelWith({option, dir.File("in"), dir.File("out")}, options);
    EXPECT_EQ(run.status, -4) << run.out;
    EXPECT_EQ(run.lines.back(), "ERROR: Writing failed. " + dir.File("out"));
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"in"});
  }
#endif
}

// ---- Outputs that exist already ---------------------------------------------

TEST(ExistingOutput, KeepsItsPermissionBitsAndGetsTheNewBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "no permission bits on Windows (attributes: files_win32_test)";
#else
  struct Case {
    const char* name;
    std::string option;
    Bytes input;
    mode_t mode;
  };
  const std::vector<Case> cases = {
      {"decode 0640", "-d", TwoStringTable(), 0640},
      {"decode 0604", "-d", TwoStringTable(), 0604},
      {"compile 0640", "-c", TwoStringText(), 0640},
      {"compile 0755", "-c", TwoStringText(), 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.File("in"), c.input);
    const RunResult fresh = RunStrandel({c.option, dir.File("in"), dir.File("fresh")});
    ASSERT_EQ(fresh.status, 0) << fresh.out;

    // An old output of the same kind: a table for -c, a text for -d.
    WriteBytes(dir.File("out"), c.option == "-c" ? Concat(TwoStringTable(), Bytes(1000, 0x5A)) : Bytes(1000, 0x5A));
    ASSERT_EQ(::chmod(dir.File("out").c_str(), c.mode), 0);
    const RunResult run = RunStrandel({c.option, dir.File("in"), dir.File("out")});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadBytes(dir.File("out")), ReadBytes(dir.File("fresh")));
    EXPECT_EQ(PermissionBits(dir.File("out")), c.mode);
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in", "fresh", "out"}));
  }
#endif
}

TEST(ExistingOutput, ANewOutputGetsTheUsualPermissionsOfACreatedFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no umask on Windows";
#else
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const std::string& option : {std::string("-c"), std::string("-d")}) {
    SCOPED_TRACE(option);
    TempDir dir;
    WriteBytes(dir.File("in"), option == "-c" ? TwoStringText() : TwoStringTable());
    const RunResult run = RunStrandel({option, dir.File("in"), dir.File("out")});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(PermissionBits(dir.File("out")), static_cast<mode_t>(0666 & ~mask));
  }
#endif
}

TEST(ExistingOutput, ASymbolicLinkIsWrittenThroughAndStaysALink) {
#ifdef _WIN32
  GTEST_SKIP() << "no std::filesystem::create_symlink in this runtime (CreateSymbolicLinkW: files_win32_test)";
#else
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), TwoStringTable());
  WriteBytes(dir.File("target.txt"), Bytes(500, 0x11));
  std::filesystem::create_symlink("target.txt", dir.File("link.txt"));
  const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), dir.File("link.txt")});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
  EXPECT_EQ(ReadBytes(dir.File("target.txt")), TwoStringText());
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tlk", "target.txt", "link.txt"}));
#endif
}

// ---- Input that cannot be read ------------------------------------------------

TEST(ReadFailure, AMissingInputOrAFolderIsReported) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  // An old output of the kind each run writes, as the guards want: a text
  // for -d, a table for -c.
  WriteBytes(dir.File("out.txt"), Bytes(10, 0x33));
  WriteBytes(dir.File("out.tlk"), TwoStringTable());
  struct Case {
    std::string option;
    std::string header;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"-d", kTlkHeader, dir.File("missing.tlk")},
      {"-c", kTxtHeader, dir.File("missing.txt")},
      {"-d", kTlkHeader, dir.File("folder")},
      {"-c", kTxtHeader, dir.File("folder")},
      {"-cx", kTxtHeader, dir.path() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.input);
    const std::string output = dir.File(c.option == "-d" ? "out.txt" : "out.tlk");
    const RunResult run = RunStrandel({c.option, c.input, output});
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run),
              (std::vector<std::string>{c.header, "\treading input file.", "", "ERROR: Reading failed. " + c.input}));
    EXPECT_EQ(run.status, -3);
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), Bytes(10, 0x33));
    EXPECT_EQ(ReadBytes(dir.File("out.tlk")), TwoStringTable());
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"folder", "out.txt", "out.tlk"}));
  }
}

// ---- Input that is not a readable talk table ----------------------------------

// Every way a file can fail to be a talk table ends the same way: the
// message naming the input, -5, and no output file.  When the lists were
// found and only the tree check refuses the file, the decoding stages up to
// the count lines have run before.
struct Malformed {
  std::string name;
  Bytes file;
  int count = -1;  // count lines printed before the refusal, if not -1
};

// `lines` up to and including the first that is `last`.
std::vector<std::string> UpTo(std::vector<std::string> lines, const std::string& last) {
  const auto found = std::find(lines.begin(), lines.end(), last);
  if (found != lines.end()) lines.erase(found + 1, lines.end());
  return lines;
}

void ExpectRefused(const Malformed& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), c.file);
  const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), dir.File("out.txt")});
  ExpectBanner(run);
  std::vector<std::string> expected{kTlkHeader, "\treading input file."};
  if (c.count >= 0) expected = UpTo(DecodeProgress(c.count, 0), "\t\tignore null ID or null offset: 0");
  expected = Joined(expected, {"", "ERROR: Input file is NOT TLK v0.5. " + dir.File("in.tlk")});
  EXPECT_EQ(AfterBanner(run), expected);
  EXPECT_EQ(run.status, -5);
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"in.tlk"});
}

// `file` with the 32-bit value at byte `at` replaced.
Bytes Patched(Bytes file, std::size_t at, std::uint32_t value) {
  PutU32(file, at, value);
  return file;
}

TEST(NotATalkTable, EveryTruncationOfAValidTableIsRefused) {
  // The bit stream comes last, so every proper prefix cuts into a list or
  // the part before them.
  const Bytes table = TwoStringTable();
  ASSERT_EQ(table.size(), 144u + 8 * 2 + 8 * 2 + 4 * 1);
  for (std::size_t length = 0; length < table.size(); ++length) {
    ExpectRefused({"first " + std::to_string(length) + " bytes",
                   Bytes(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(length))});
  }
}

TEST(NotATalkTable, WrongTagsAreRefused) {
  const Bytes table = TwoStringTable();
  struct Tag {
    std::size_t at;
    const char* text;
  };
  const std::vector<Tag> tags = {
      {0, "GFX "}, {0, "gff "}, {4, "V4.1"}, {4, "V3.2"}, {8, "PC\0 "}, {8, "PC A"}, {8, "PC\0\0"},
      {8, "XBOX"}, {12, "TLK\0"}, {12, "GUI "}, {12, "tlk "}, {16, "V0.6"}, {16, "V0.4"}, {16, "v0.5"},
  };
  for (const Tag& tag : tags) {
    Bytes file = table;
    std::copy(tag.text, tag.text + 4, file.begin() + static_cast<std::ptrdiff_t>(tag.at));
    ExpectRefused({"tag at " + std::to_string(tag.at) + ": " + std::string(tag.text, 4), file});
  }
}

TEST(NotATalkTable, OffsetsAndCountsPastTheEndAreRefused) {
  // TwoStringTable: data block at 120, root record (12, 32, 52); string count at
  // 132, tree count at 152, word count at 172.
  const Bytes table = TwoStringTable();
  ASSERT_EQ(table.size(), 180u);
  const std::vector<Malformed> cases = {
      {"data offset past the end", Patched(table, 24, 0xFFFFFFFF)},
      {"data offset leaving no root record", Patched(table, 24, static_cast<std::uint32_t>(table.size()) - 11)},
      {"data offset that wraps around in 32 bits", Patched(table, 24, 0xFFFFFFF8)},
      {"tree list past the end", Patched(table, 124, 0xFFFFFFF0)},
      // 120 + 0xFFFFFF9C is 20 in 32 bits, where the struct count 2 would
      // pass for a list count.
      {"tree list offset that wraps", Patched(table, 124, 0xFFFFFF9C)},
      {"bit stream past the end", Patched(table, 128, 0x10000)},
      {"bit stream offset that wraps", Patched(table, 128, 0xFFFFFF9C)},
      {"huge string count", Patched(table, 132, 0xFFFFFFFF)},
      {"string records just past the end", Patched(table, 132, 6)},
      {"huge tree count", Patched(table, 152, 0xFFFFFFFF)},
      {"tree pairs just past the end", Patched(table, 152, 8)},
      {"word count of 2^27", Patched(table, 172, 0x08000000)},
      {"huge word count", Patched(table, 172, 0xFFFFFFFF)},
      {"words just past the end", Patched(table, 172, 2)},
  };
  for (const Malformed& c : cases) ExpectRefused(c);
}

TEST(NotATalkTable, TreesThatCannotBeWalkedAreRefusedAfterTheCounts) {
  const std::vector<Malformed> cases = {
      {"child index one past the last node", MakeTalkTable({{7, 0}}, {-66, 2, 0, -1}, {0x12}), 1},
      {"root child far out of range", MakeTalkTable({{7, 0}}, {-66, -67, 0x7FFFFFFF, -1}, {0x12}), 1},
      {"empty tree with a string", MakeTalkTable({{7, 0}}, {}, {0x12}), 1},
      {"one tree value, no pair", MakeTalkTable({{7, 0}, {8, 4}}, {-1}, {0x12}), 2},
  };
  for (const Malformed& c : cases) ExpectRefused(c);
}

TEST(NotATalkTable, WhatIsNotCheckedStillReads) {
  // Counter-checks of the cases above: an odd tree count leaves its last
  // value unread, and a tree without strings is never walked.
  struct Case {
    const char* name;
    Bytes file;
    Bytes text;
    int count;
  };
  Bytes oddTree = MakeTalkTable({{7, 0}}, {-66, -67, 0, -1}, {0x12});
  oddTree = Patched(oddTree, 144, 5);  // tree count 5, two pairs
  const std::vector<Case> cases = {
      {"odd tree count", oddTree, TextFile(u"{7}\r\nBA\r\n\r\n"), 1},
      {"empty tree, no strings", MakeTalkTable({}, {}, {}), TextFile(u""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.File("in.tlk"), c.file);
    const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), dir.File("out.txt")});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(AfterBanner(run), Completed(DecodeProgress(c.count, 0)));
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), c.text);
  }
}

TEST(NotATalkTable, AnExistingOutputSurvivesARefusedInput) {
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), Patched(TwoStringTable(), 12, 0x20495547));  // "GUI "
  WriteBytes(dir.File("out.txt"), Bytes(64, 0x77));
  const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), dir.File("out.txt")});
  EXPECT_EQ(run.status, -5);
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), Bytes(64, 0x77));
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tlk", "out.txt"}));
}

}  // namespace
}  // namespace strandel::test

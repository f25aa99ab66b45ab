// What goes wrong around a conversion: inputs that cannot be read or are not
// talk tables, outputs that cannot be written or fail half-way.  A failed
// run must say so (never "Complete."), return its code, and leave an existing
// output file exactly as it was, with no temporary file behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "io/io.h"
#include "../fuzz/fuzz_support.h"
#include "support/talk_tables.h"
#include "support/test_support.h"
#include "text/text.h"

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
  const std::vector<int> reasons = {
#ifndef _WIN32
      ENOSPC,
#endif
      ENOENT};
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
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Output& o = outputs[i];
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
      if (c.option == "-d") {
        EXPECT_EQ(run.err, "strandel: cannot write '" + output + "': " + DescribeError(reasons[i]) + "\n");
      }
    }
  }
}

TEST(WriteFailure, AWriteThatFailsHalfWayLeavesTheOldOutputAndNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit on Windows (a full volume: paths_e2e_test)";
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

TEST(WriteFailure, ADecodedTextThatFailsAfterItsFirstMegabytesStillCountsEveryEntry) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit on Windows (a full volume: paths_e2e_test)";
#else
  // 3,000 records, every third one empty, the others 1,000 units long: about
  // 4 MB of text, written while it is decoded.  The write fails after 1.5 MB;
  // decoding goes on, so the lines and the -i count are those of a run that
  // failed only at the end, and the old output stays.
  const std::u16string long1000(1000, u'x');
  const std::vector<std::int32_t> tree = {-1 - static_cast<std::int32_t>(u'x'), -1};  // x is 0, the end 1
  std::vector<std::uint32_t> words(32, 0);
  words[31] = 0x80000000u;  // 1,023 x then the end; offset 1,023 is empty
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::uint32_t i = 0; i < 3000; ++i) records.emplace_back(i, i % 3 == 0 ? 1023 : 23);
  TempDir dir;
  WriteBytes(dir.File("in"), LayOutTalkTable(records, tree, words));
  WriteBytes(dir.File("out"), Bytes(300, 0xAB));
  RunOptions options;
  options.fileSizeLimit = 1500000;
  for (const std::string& option : {std::string("-di"), std::string("-dx")}) {
    SCOPED_TRACE(option);
    const RunResult run = RunStrandelWith({option, dir.File("in"), dir.File("out")}, options);
    ExpectBanner(run);
    EXPECT_EQ(AfterBanner(run), Joined(DecodeProgress(3000, 0, option == "-di" ? 1000 : -1),
                                       {"", "ERROR: Writing failed. " + dir.File("out")}));
    EXPECT_EQ(run.status, -4);
    EXPECT_EQ(ReadBytes(dir.File("out")), Bytes(300, 0xAB));
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in", "out"}));
  }
#endif
}

TEST(WriteFailure, ANewOutputThatFailsHalfWayLeavesNoFileBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit on Windows (a full volume: paths_e2e_test)";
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
    if (c.option == "-d") {
      const int reason = c.input.find("missing") != std::string::npos ? ENOENT : EISDIR;
      EXPECT_EQ(run.err, "strandel: cannot read '" + c.input + "': " + DescribeError(reason) + "\n");
    }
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
// the count lines have run before.  Standard error says why, in one line.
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

// `reason`, if given, is what standard error must say after the path.
void ExpectRefused(const Malformed& c, const std::string& reason = "") {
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
  const std::string prefix = "strandel: cannot decode '" + dir.File("in.tlk") + "': ";
  EXPECT_EQ(run.err.substr(0, prefix.size()), prefix);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  if (!reason.empty()) {
    EXPECT_EQ(run.err, prefix + reason + "\n");
  }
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
    // Each length is a run of the program; under the sanitizers and on
    // Windows every fifth length and the last few (which cut the lists) are
    // enough.
    if (kFewerRounds && length % 5 != 0 && length + 8 < table.size()) continue;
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

TEST(NotATalkTable, ReasonsNameTheCheckThatRefused) {
  const Bytes table = TwoStringTable();
  auto tagged = [&](std::size_t at, const char* tag) {
    Bytes file = table;
    std::copy(tag, tag + 4, file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
  };
  struct Case {
    Malformed table;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"empty file", {}, -1}, "the file is 0 bytes long, too short for the 28-byte header of a talk table"},
      {{"a text file", TwoStringText(), -1},
       "it does not start with the tags \"GFF V4.0PC  \" of a talk table but with \"..{.7.}.....\""},
      {{"another file type", tagged(12, "DLG "), -1}, "its file type is \"DLG \", not the talk table's \"TLK \""},
      {{"another version", tagged(16, "V0.2"), -1},
       "it is a talk table of version \"V0.2\"; only version \"V0.5\" can be read"},
      {{"tree list past the end", Patched(table, 152, 8), -1},
       "the tree list (8 values at byte 152) reaches past the end of the file (180 bytes)"},
      {{"words past the end", Patched(table, 172, 2), -1},
       "the bit stream (2 words at byte 172) reaches past the end of the file (180 bytes)"},
      {{"child out of range", LayOutTalkTable({{7, 0}}, {-66, 2, 0, -1}, {0x12}), 1},
       "tree node 0 names node 2 as its child, but the tree has 2 nodes"},
      {{"cycle", LayOutTalkTable({{7, 0}}, {-66, 1, 0, -1}, {0x12}), 1},
       "the code tree loops: a path from the root (node 1) through node 0 comes back to node 1"},
  };
  for (const Case& c : cases) ExpectRefused(c.table, c.reason);
}

TEST(NotATalkTable, TreesThatCannotBeWalkedAreRefusedAfterTheCounts) {
  const std::vector<Malformed> cases = {
      {"child index one past the last node", LayOutTalkTable({{7, 0}}, {-66, 2, 0, -1}, {0x12}), 1},
      {"root child far out of range", LayOutTalkTable({{7, 0}}, {-66, -67, 0x7FFFFFFF, -1}, {0x12}), 1},
      {"empty tree with a string", LayOutTalkTable({{7, 0}}, {}, {0x12}), 1},
      {"one tree value, no pair", LayOutTalkTable({{7, 0}, {8, 4}}, {-1}, {0x12}), 2},
      // A path from the root that comes back: no code tree has one.
      {"root leading to itself", LayOutTalkTable({{7, 0}}, {0, -1}, {0x12}), 1},
      {"loop below the root", LayOutTalkTable({{7, 0}, {8, 1}}, {-66, 1, 0, 2, 1, -1}, {0x12}), 2},
      {"loop with nothing to decode", LayOutTalkTable({}, {-66, 1, 0, -1}, {}), 0},
  };
  for (const Malformed& c : cases) ExpectRefused(c);
}

TEST(NotATalkTable, ALoopingTreeOverALongStreamIsRefusedAtOnce) {
  // A tree whose root leads back to itself over a stream of 4 MB: walked,
  // every record would read the whole stream; the check refuses it first.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::uint32_t i = 0; i < 1000; ++i) records.emplace_back(i, i);
  const Bytes file = LayOutTalkTable(records, {-66, 1, 0, -1}, std::vector<std::uint32_t>(1 << 20, 0));
  ExpectRefused({"loop over a long stream", file, 1000},
                "the code tree loops: a path from the root (node 1) through node 0 comes back to node 1");
}

TEST(NotATalkTable, ATableThatWalksItsStreamOverAndOverIsRefused) {
  // 1,000 records at distinct offsets of 32,768 bits: more than 8 x 32,768
  // + 2^20 bits in all, past the limit by record 40 (record i walks 32,768 -
  // i bits).  Decoding stops there: -5 after the decoding line, no output
  // file, the reason on standard error.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), NeighbouringOffsets(1000, 1024));
  WriteBytes(dir.File("out.txt"), Bytes(64, 0x77));
  const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), dir.File("out.txt")});
  ExpectBanner(run);
  EXPECT_EQ(AfterBanner(run), Joined(UpTo(DecodeProgress(1000, 0), "\tdecompressing strings."),
                                     {"", "ERROR: Input file is NOT TLK v0.5. " + dir.File("in.tlk")}));
  EXPECT_EQ(run.status, -5);
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), Bytes(64, 0x77));
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.tlk", "out.txt"}));
  EXPECT_EQ(run.err, "strandel: cannot decode '" + dir.File("in.tlk") +
                         "': decoding had walked 1342668 bits from distinct offsets by record 40 of the string "
                         "list (counting from 0), more than 8 times the stream's 32768 bits plus 1048576; a table "
                         "written by an encoder walks its stream once at most (--no-walk-limit decodes it anyway)\n");
}

TEST(NotATalkTable, TablesThatShareOneStringAmongAllTheirRecordsDecode) {
  // 45,000 entries that all hold the same 100-character placeholder (a
  // translation skeleton): compiled, one string in the stream and 45,000
  // records naming it.  Every layout decodes it without options, and the
  // plain text is the text compiled, byte for byte; the reference path gives
  // the same bytes.  (Each record used to walk the string again, and the
  // table was refused as one that rereads its stream.)
  TempDir dir;
  std::u16string placeholder;
  for (int i = 0; i < 10; ++i) placeholder += u"TODO (0123)";
  placeholder.resize(100, u'.');
  std::u16string text;
  for (int i = 0; i < 45000; ++i) {
    const std::string id = std::to_string(100000 + i);
    text += u"{" + std::u16string(id.begin(), id.end()) + u"}\r\n" + placeholder + u"\r\n\r\n";
  }
  WriteBytes(dir.File("in.txt"), TextFile(text));
  const RunResult compiled = RunStrandel({"-c", dir.File("in.txt"), dir.File("in.tlk")});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  // Under the sanitizers the plain layout alone: the other two take the same
  // decoder path, and the ordinary build runs all three.
  using Option = std::pair<const char*, TextLayout>;
  const std::vector<Option> options =
      kSanitized ? std::vector<Option>{{"-d", TextLayout::kPlain}}
                 : std::vector<Option>{{"-d", TextLayout::kPlain}, {"-dt", TextLayout::kNesting}, {"-dx", TextLayout::kXml}};
  const Bytes table = ReadBytes(dir.File("in.tlk"));
  TalkTableLists lists;
  ASSERT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  for (const auto& [option, layout] : options) {
    SCOPED_TRACE(option);
    const RunResult run = RunStrandel({option, dir.File("in.tlk"), dir.File("out.txt")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(AfterBanner(run), Completed(DecodeProgress(45000, 0)));
    // The reference decoder in the table decoder's place, in memory.
    const fuzz::Streamed judged = fuzz::RenderStreamed(lists, layout, false, DecodeOptionsFor(CodePath::kReference));
    EXPECT_TRUE(judged.result);
    EXPECT_TRUE(ReadBytes(dir.File("out.txt")) == judged.bytes);
    if (std::string(option) == "-d") {
      EXPECT_TRUE(ReadBytes(dir.File("out.txt")) == TextFile(text));
    }
  }
}

TEST(NotATalkTable, TheWalkLimitCanBeLifted) {
  // The converter itself, as the option --no-walk-limit sets it up.
  TempDir dir;
  WriteBytes(dir.File("in.tlk"), NeighbouringOffsets(600, 1024));
  OptionFlags flags;
  EXPECT_EQ(ConvertTlkToTxt(dir.File("in.tlk").c_str(), dir.File("out.txt").c_str(), flags), kNotTalkTable);
  EXPECT_FALSE(FileExists(dir.File("out.txt")));
  flags.noWalkLimit = true;
  EXPECT_EQ(ConvertTlkToTxt(dir.File("in.tlk").c_str(), dir.File("out.txt").c_str(), flags), kSuccess);
  // Record i starts i bits into the 16-bit pattern: a code of 16 - i % 16
  // bits first, then whole codes up to the end of the stream.
  std::size_t size = 2;  // the byte-order mark
  for (std::size_t i = 0; i < 600; ++i) {
    const std::size_t units = 1 + (32768 - i - 16 + i % 16) / 16;
    size += 2 * (std::to_string(i).size() + 8 + units);  // {ID} CR LF, the text, CR LF CR LF
  }
  EXPECT_EQ(ReadBytes(dir.File("out.txt")).size(), size);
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
  Bytes oddTree = LayOutTalkTable({{7, 0}}, {-66, -67, 0, -1}, {0x12});
  oddTree = Patched(oddTree, 144, 5);  // tree count 5, two pairs
  const std::vector<Case> cases = {
      {"odd tree count", oddTree, TextFile(u"{7}\r\nBA\r\n\r\n"), 1},
      {"empty tree, no strings", LayOutTalkTable({}, {}, {}), TextFile(u""), 0},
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

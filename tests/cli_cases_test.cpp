// Command-line cases as data: each folder under tests/cli/ is one run of the
// built program, and adding a case needs no code.
//
// A case folder holds:
//   args     the arguments, one per line (an empty line is an empty argument);
//   status   the exit status, as a decimal number (-5, not 251);
//   stdout   the standard output expected, exactly; the banner's build date
//            is written as "{date}";
//   stderr   the standard error expected, exactly (absent: nothing);
//   in/      files copied into the empty working folder before the run;
//   from     optional lines "NAME PATH": the source tree's PATH copied into
//            the working folder as NAME before the run;
//   out/     files expected in the working folder after the run, byte for
//            byte;
//   expect   optional lines "NAME PATH": the working folder's NAME expected
//            to equal the source tree's PATH after the run.
// After the run the working folder holds exactly the files named by in/,
// from, out/ and expect: a refused run leaves nothing behind.
//
// To record a new case, write its args, in/ or from and status, run the
// test with STRANDEL_RECORD_CLI_CASES=1 in the environment: it writes
// stdout, stderr and out/ from what the program did (and still fails, so
// that a recording never passes for a check); read them, then run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

namespace fs = std::filesystem;

fs::path CasesFolder() { return fs::path(STRANDEL_SOURCE_DIR) / "tests" / "cli"; }

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(CasesFolder())) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadBytes(path.string());
  return std::string(bytes.begin(), bytes.end());
}

// The lines of a file, each without its line feed; the piece after the last
// line feed is dropped when empty.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "NAME PATH" lines.
std::vector<std::pair<std::string, std::string>> Pairs(const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!fs::exists(file)) return pairs;
  for (const std::string& line : Lines(ReadText(file))) {
    const std::string::size_type blank = line.find(' ');
    if (line.empty() || blank == std::string::npos) {
      ADD_FAILURE() << file << ": not a \"NAME PATH\" line: " << line;
      continue;
    }
    pairs.emplace_back(line.substr(0, blank), line.substr(blank + 1));
  }
  return pairs;
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(NameOf(entry.path()));
  return names;
}

// The banner's build date, the one part of the output that changes from
// build to build, as "{date}".  (A plain search: std::regex costs each file
// that uses it seconds of compile time.)
std::string WithoutBuildDate(const std::string& out) {
  const std::string label = "\tBuild Date: ";
  std::string result = out;
  const std::size_t at = result.find(label);
  if (at == std::string::npos) return result;
  const std::size_t date = at + label.size();
  result.replace(date, std::min(result.find('\n', date), result.size()) - date, "{date}");
  return result;
}

class CliCase : public ::testing::TestWithParam<std::string> {};

TEST_P(CliCase, RunsAsRecorded) {
  const fs::path folder = CasesFolder() / GetParam();
  const bool record = std::getenv("STRANDEL_RECORD_CLI_CASES") != nullptr;
  ASSERT_TRUE(fs::exists(folder / "args")) << folder << " has no args file";
  ASSERT_TRUE(record || fs::exists(folder / "status")) << folder << " has no status file";

  TempDir work;
  std::set<std::string> expectedNames;
  for (const std::string& name : NamesIn(folder / "in")) {
    fs::copy_file(folder / "in" / name, PathOf(work.File(name)));
    expectedNames.insert(name);
  }
  for (const auto& [name, path] : Pairs(folder / "from")) {
    fs::copy_file(fs::path(STRANDEL_SOURCE_DIR) / path, PathOf(work.File(name)));
    expectedNames.insert(name);
  }

  const RunResult run = RunStrandel(Lines(ReadText(folder / "args")), work.path());
  const std::string out = WithoutBuildDate(run.out);

  if (record) {
    std::ofstream(folder / "status") << run.status << "\n";
    std::ofstream(folder / "stdout", std::ios::binary) << out;
    if (run.err.empty()) {
      fs::remove(folder / "stderr");
    } else {
      std::ofstream(folder / "stderr", std::ios::binary) << run.err;
    }
    std::set<std::string> expected;
    for (const auto& [name, path] : Pairs(folder / "expect")) expected.insert(name);
    for (const std::string& name : NamesIn(PathOf(work.path()))) {
      if (expectedNames.count(name) != 0 || expected.count(name) != 0) continue;
      fs::create_directories(folder / "out");
      fs::copy_file(PathOf(work.File(name)), folder / "out" / name, fs::copy_options::overwrite_existing);
    }
    FAIL() << "recorded " << folder << ": read what was written, then run again without STRANDEL_RECORD_CLI_CASES";
  }

  EXPECT_EQ(std::to_string(run.status), Lines(ReadText(folder / "status")).at(0));
  EXPECT_EQ(out, ReadText(folder / "stdout"));
  EXPECT_EQ(run.err, fs::exists(folder / "stderr") ? ReadText(folder / "stderr") : std::string());
  for (const std::string& name : NamesIn(folder / "out")) {
    SCOPED_TRACE(name);
    expectedNames.insert(name);
    EXPECT_TRUE(FileExists(work.File(name)));
    if (FileExists(work.File(name))) {
      EXPECT_EQ(ReadBytes(work.File(name)), ReadBytes((folder / "out" / name).string()));
    }
  }
  for (const auto& [name, path] : Pairs(folder / "expect")) {
    SCOPED_TRACE(name);
    expectedNames.insert(name);
    EXPECT_TRUE(FileExists(work.File(name)));
    if (FileExists(work.File(name))) {
      EXPECT_EQ(ReadBytes(work.File(name)), ReadBytes((fs::path(STRANDEL_SOURCE_DIR) / path).string()));
    }
  }
  EXPECT_EQ(NamesIn(PathOf(work.path())), expectedNames);
}

INSTANTIATE_TEST_SUITE_P(Recorded, CliCase, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& test) { return test.param; });

}  // namespace
}  // namespace strandel::test

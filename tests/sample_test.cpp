// The sample that ships in samples/ must be what this encoder makes of the
// sample text, and must decode back to that text (and to the sample files of
// the other layouts).
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace strandel::test {
namespace {

const std::string kSamples = std::string(STRANDEL_SOURCE_DIR) + "/samples/";

TEST(Sample, TalkTableIsTheEncodersOutputForTheSampleText) {
  TempDir dir;
  const RunResult run = RunStrandel({"-c", kSamples + "sample.txt", dir.File("out.tlk")});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadBytes(dir.File("out.tlk")), ReadBytes(kSamples + "sample.tlk"));
}

TEST(Sample, TalkTableDecodesToTheSampleText) {
  TempDir dir;
  const RunResult run = RunStrandel({"-d", kSamples + "sample.tlk", dir.File("out.txt")});
  ExpectBanner(run);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), ReadBytes(kSamples + "sample.txt"));
  EXPECT_EQ(run.lines.back(), "Complete.");
}

// The sample in the other two layouts and in UTF-8, made by this program
// (-dt, -dx, -du, -dtu, -dxu) and kept in samples/ so every build, on every
// system, is held to the same bytes.  The sample holds nothing that standard
// XML (-e) must write otherwise, so there -x -e gives the bytes of -x.
TEST(Sample, EveryLayoutDecodesToItsSampleFileAndCompilesBackToTheTable) {
  struct Layout {
    const char* options;
    const char* file;
  };
  const Layout layouts[] = {
      {"", "sample.txt"},          {"t", "sample.nesting.txt"},       {"x", "sample.xml"},
      {"u", "sample.utf8.txt"},    {"tu", "sample.nesting.utf8.txt"}, {"xu", "sample.utf8.xml"},
      {"xe", "sample.xml"},        {"xeu", "sample.utf8.xml"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(std::string("-d") + layout.options + ": " + layout.file);
    TempDir dir;
    const RunResult decode =
        RunStrandel({std::string("-d") + layout.options, kSamples + "sample.tlk", dir.File("text")});
    ASSERT_EQ(decode.status, 0) << decode.out;
    EXPECT_EQ(decode.err, "");
    EXPECT_EQ(ReadBytes(dir.File("text")), ReadBytes(kSamples + layout.file));
    const RunResult compile =
        RunStrandel({std::string("-c") + layout.options, kSamples + layout.file, dir.File("table")});
    ASSERT_EQ(compile.status, 0) << compile.out;
    EXPECT_EQ(compile.err, "");
    EXPECT_EQ(ReadBytes(dir.File("table")), ReadBytes(kSamples + "sample.tlk"));
  }
}

}  // namespace
}  // namespace strandel::test

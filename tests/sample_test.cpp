// The sample that ships in samples/ must be what this encoder makes of the
// sample text, and must decode back to that text.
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

}  // namespace
}  // namespace strandel::test

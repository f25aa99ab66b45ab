// The three text layouts: which one the options choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/io.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

TEST(ChooseLayout, XmlWinsOverNestingText) {
  struct Case {
    bool xml, nesting;
    TextLayout layout;
  };
  // All four combinations of the two flags are listed; only the last row, with both set, shows
  // that xml takes precedence over nesting.
  const std::vector<Case> cases = {
      {false, false, TextLayout::kPlain},
      {false, true, TextLayout::kNesting},
      {true, false, TextLayout::kXml},
      {true, true, TextLayout::kXml},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ does not stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(testing::Message() << "xml " << c.xml << " nesting " << c.nesting);
    EXPECT_EQ(ChooseLayout(c.xml, c.nesting), c.layout);
  }
}

}  // namespace
}  // namespace strandel::test

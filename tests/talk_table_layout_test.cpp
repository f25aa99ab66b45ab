// The fixed prefix every written talk table starts with, byte for byte.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/talk_tables.h"
#include "support/test_support.h"
#include "tlk/tlk.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

TEST(FixedPrefix, IsTheLayoutsHeaderStructsAndFields) {
  const FixedPrefix& p = GetFixedPrefix();
  EXPECT_EQ(p.header.size(), 28u);
  EXPECT_EQ(p.htlk.size(), 16u);
  EXPECT_EQ(p.hstr.size(), 16u);
  EXPECT_EQ(p.htlkFields.size(), 36u);
  EXPECT_EQ(p.hstrFields.size(), 24u);
  EXPECT_EQ(Cat({p.header, p.htlk, p.hstr, p.htlkFields, p.hstrFields}), WrittenPrefix());
  EXPECT_EQ(WrittenPrefix().size(), kFixedPrefixSize);
}

}  // namespace
}  // namespace strandel::test

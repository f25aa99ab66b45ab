// Writing the talk table: the file's limits, and the words of the stream
// packed as the reference encoder packs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

// Codes longer than 32 bits cross words in the packer: a deep chain tree
// (Chain), written by both encoders' writing stages.  One text is longer than
// the slices the packer asks room for at a time.
TEST(WriteTalkTable, LongCodesGiveTheReferenceWords) {
  std::vector<char16_t> chain;
  for (char16_t c = 0; c < 64; ++c) chain.push_back(static_cast<char16_t>(u'A' + c));
  chain[3] = 0;  // the end-of-string code 4 bits long
  const std::unique_ptr<HuffmanNode> root = Chain(chain);
  std::u16string deep, mixed;
  for (std::size_t i = 0; i < 9; ++i) deep += chain[63 - i % 3];
  for (int i = 0; i < 200; ++i) mixed += chain[static_cast<std::size_t>((i * 7) % 64 == 3 ? 4 : (i * 7) % 64)];
  std::u16string longText;
  for (int i = 0; i < 120; ++i) longText += mixed + deep;
  const EntryList entries = {{u"1", deep},         {u"2", mixed}, {u"3", u""},
                             {u"4", deep},         {u"5", mixed + deep}, {u"6", longText},
                             {u"7", longText + u'A'}};

  reference::CodeTable referenceCodes;
  reference::BitSequence path;
  reference::AssignCodes(root.get(), path, referenceCodes);
  const std::vector<std::int32_t> treeValues = SerializeTree(*root);
  const std::vector<reference::CompressedEntry> compressed = reference::CompressStrings(entries, referenceCodes);
  const Bytes expected =
      reference::AssembleTalkTable(reference::CreateBinary(entries, compressed), treeValues).Joined();

  PackedCodes codes;
  ASSERT_TRUE(codes.Assign(*root));
  const DistinctTexts texts(entries);
  const StreamPlan plan = PlanStream(entries, texts, codes);
  std::uint64_t bits = 0;
  for (const reference::CompressedEntry& c : compressed) bits += c.bits.size();
  EXPECT_EQ(plan.bits, bits);
  MemorySink sink;
  ASSERT_TRUE(WriteTalkTable(sink, entries, texts, plan, treeValues, codes));
  EXPECT_EQ(sink.bytes, expected);
}

TEST(CheckTableSize, LimitsOfTheFormat) {
  EXPECT_EQ(CheckTableSize(1, 4, 0), TableLimit::kFits);
  EXPECT_EQ(TalkTableFileSize(1, 4, 6), 172u);  // the worked example
  EXPECT_EQ(TalkTableFileSize(3, 2, 0), 176u);
  EXPECT_EQ(TalkTableFileSize(1, 2, 32), 164u);
  EXPECT_EQ(TalkTableFileSize(1, 2, 33), 168u);
  // Every bit offset, the end of the stream included, must fit 32 bits.
  EXPECT_EQ(CheckTableSize(1, 2, 0xFFFFFFFFu), TableLimit::kFits);
  EXPECT_EQ(CheckTableSize(1, 2, 0x100000000u), TableLimit::kTooManyBits);
  // The file must stay below 4 GiB: 144 + 8E + 4V + 4W.
  const std::uint64_t room = (0xFFFFFFFFu - 144 - 8) / 8;  // entries that fit with 2 tree values and no words
  EXPECT_EQ(CheckTableSize(room, 2, 0), TableLimit::kFits);
  EXPECT_EQ(CheckTableSize(room + 1, 2, 0), TableLimit::kFileTooLarge);
  // Records and stream that fit on their own, but not together.
  EXPECT_EQ(CheckTableSize(470000000, 2, 0), TableLimit::kFits);
  EXPECT_EQ(CheckTableSize(1, 2, 0xFFFFFFFFu), TableLimit::kFits);
  EXPECT_EQ(CheckTableSize(470000000, 2, 0xFFFFFFFFu), TableLimit::kFileTooLarge);
}

}  // namespace
}  // namespace strandel::test

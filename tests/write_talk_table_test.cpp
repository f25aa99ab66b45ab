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

// A sink that takes `room` writes and fails the next one, keeping what it
// took.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    ++calls;
    if (room_ == 0) return false;
    --room_;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;
  std::size_t calls = 0;

 private:
  std::size_t room_;
};

// Every stage of the packed encoder, then its answer for the write.
bool WritePacked(const EntryList& entries, const CompileCuts& cuts, ByteSink& out) {
  const std::unique_ptr<TalkTableEncoder> encoder = MakePackedEncoder(entries, cuts);
  encoder->CollectCharacters();
  encoder->BuildTree();
  if (encoder->AssignCodes() != TableLimit::kFits || encoder->CompressStrings() != TableLimit::kFits) return false;
  encoder->CreateBinary();
  encoder->SerializeTree();
  return encoder->Write(out);
}

// The file in blocks made on several threads: a sink that fails at any of
// its writes fails the whole write, is never written to again, and has
// taken the beginning of the file up to there.
TEST(WriteTalkTable, AFailingSinkStopsTheWrite) {
  std::mt19937 rng(3);
  const EntryList entries = RandomEntries(rng, 120);
  const CompileCuts cuts{4, 1, 16, 8};
  MemorySink whole;
  ASSERT_TRUE(WritePacked(entries, cuts, whole));
  ASSERT_EQ(whole.bytes, EncodeTalkTable(entries, CodePath::kReference));
  std::size_t writes = 0;
  for (;; ++writes) {
    SCOPED_TRACE(writes);
    FailingSink sink(writes);
    const bool written = WritePacked(entries, cuts, sink);
    ASSERT_LE(sink.bytes.size(), whole.bytes.size());
    EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), whole.bytes.begin()));
    if (written) {
      EXPECT_EQ(sink.bytes, whole.bytes);
      EXPECT_EQ(sink.calls, writes);
      break;
    }
    ASSERT_EQ(sink.calls, writes + 1) << "a write after the failure";
  }
  EXPECT_GT(writes, 10u);  // the records and the stream came in many blocks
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

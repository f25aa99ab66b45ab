// The encoder as a whole: the reference encoder's compression and binary
// lists, and the packed encoder's stages and whole files against them, byte
// for byte and by decoding what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

using Bits = std::vector<std::uint8_t>;

// The whole file by each encoder, stage by stage.
Bytes BytesOf(std::unique_ptr<TalkTableEncoder> encoder) {
  MemorySink sink;
  EXPECT_EQ(RunEncoder(*encoder, sink), TableLimit::kFits);
  return sink.bytes;
}
Bytes PackedBytes(const EntryList& entries) { return BytesOf(MakePackedEncoder(entries)); }
Bytes ReferenceBytes(const EntryList& entries) { return BytesOf(MakeReferenceEncoder(entries)); }

Bits Cat(std::initializer_list<Bits> parts) {
  Bits out;
  for (const Bits& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(CompressStrings, OffsetsAndBits) {
  struct Expected {
    std::uint32_t offset;
    Bits bits;
  };
  struct Case {
    const char* name;
    EntryList entries;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      // 'a' = 0 and end-of-string = 1; the second 'a' points at the first.
      {"a, empty, a", {{u"1", u"a"}, {u"2", u""}, {u"3", u"a"}}, {{0, {0, 1}}, {2, {1}}, {0, {}}}},
      {"single a", {{u"1", u"a"}}, {{0, {1, 0}}}},
      {"aab", {{u"7", u"aab"}}, {{0, {0, 0, 1, 1, 1, 0}}}},
      // Only U+0000 counted: every code is empty and nothing is stored.
      {"all texts empty", {{u"1", u""}, {u"2", u""}, {u"3", u""}}, {{0, {}}, {0, {}}, {0, {}}}},
      // Keys 0 (2), 'a' (1), 'b' (1): 'a' + 'b' merge first, so 0 = 0,
      // 'a' = 10, 'b' = 11; the inner U+0000 gets the end-of-string code.
      {"U+0000 inside a text", {{u"1", std::u16string(u"a") + u'\0' + u"b"}}, {{0, {1, 0, 0, 1, 1, 0}}}},
      // Keys 0 (3), 'a' (1), 'b' (1): 'a' + 'b' merge first and the heavier
      // end-of-string leaf goes right: 'a' 00, 'b' 01, end-of-string 1.
      // Each repeat, the second empty text included, reuses the offset.
      {"repeats share offsets",
       {{u"1", u"a"}, {u"2", u""}, {u"3", u"b"}, {u"4", u"a"}, {u"5", u""}, {u"6", u"b"}},
       {{0, {0, 0, 1}}, {3, {1}}, {4, {0, 1, 1}}, {0, {}}, {3, {}}, {4, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compressed z = Compress(c.entries);
    ASSERT_EQ(z.entries.size(), c.expected.size());
    for (std::size_t i = 0; i < z.entries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(z.entries[i].offset, c.expected[i].offset);
      EXPECT_EQ(z.entries[i].bits, c.expected[i].bits);
    }
  }
}

TEST(CompressStrings, DistinctTextsFollowEachOtherInTheStream) {
  EntryList entries = {{u"1", u"Hello"}, {u"2", u"hello"}, {u"3", u"Hello"}, {u"4", u"5:x"}, {u"5", u"6:x"},
                       {u"6", u""},      {u"7", u"hello"}, {u"8", u""}};
  const Compressed z = Compress(entries);
  std::uint64_t next = 0;
  std::vector<std::pair<std::u16string, std::uint64_t>> firstOffset;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TalkEntry& e = entries[i];
    const reference::CompressedEntry& got = z.entries[i];
    SCOPED_TRACE(std::string(e.id.begin(), e.id.end()));
    const std::pair<std::u16string, std::uint64_t>* earlier = nullptr;
    for (const auto& f : firstOffset) {
      if (f.first == e.text) earlier = &f;
    }
    if (earlier != nullptr) {
      EXPECT_EQ(got.offset, earlier->second);
      EXPECT_TRUE(got.bits.empty());
      continue;
    }
    Bits expected;
    for (const char16_t c : e.text) expected = Cat({expected, z.codes.Code(c)});
    expected = Cat({expected, z.codes.Code(u'\0')});
    EXPECT_EQ(got.offset, next);
    EXPECT_EQ(got.bits, expected);
    firstOffset.emplace_back(e.text, next);
    next += got.bits.size();
  }
  EXPECT_EQ(firstOffset.size(), 5u);  // Hello, hello, 5:x, 6:x and the empty text
}

TEST(CreateBinary, PacksBitsLeastSignificantFirstAcrossEntries) {
  struct Case {
    const char* name;
    std::vector<Bits> bits;  // one per entry
    std::vector<std::uint32_t> words;
  };
  const Bits zeros31(31, 0);
  const Bits ones16(16, 1);
  const Bits ones40(40, 1);
  const std::vector<Case> cases = {
      {"aab", {{0, 0, 1, 1, 1, 0}}, {0x0000001C}},
      {"no bits at all", {{}, {}}, {}},
      {"exactly 32 bits: no partial word", {Cat({zeros31, {1}})}, {0x80000000}},
      {"64 bits over two entries", {Cat({{1}, zeros31}), Cat({zeros31, {1}})}, {0x00000001, 0x80000000}},
      {"32 bits then one more", {Cat({zeros31, {1}}), {}, {1}}, {0x80000000, 0x00000001}},
      {"two entries in one word", {ones16, Cat({{1}, Bits(15, 0)})}, {0x0001FFFF}},
      {"entry spanning a word boundary", {Bits(20, 0), Cat({Bits(11, 0), {1, 1}, Bits(5, 0), {1}})},
       {0x80000000, 0x00000041}},
      {"40 ones", {ones40}, {0xFFFFFFFF, 0x000000FF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryList entries;
    std::vector<reference::CompressedEntry> compressed;
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < c.bits.size(); ++i) {
      entries.emplace_back(std::u16string(1, static_cast<char16_t>(u'1' + i)), u"");
      compressed.push_back({offset, c.bits[i]});
      offset += static_cast<std::uint32_t>(c.bits[i].size());
    }
    const reference::BinaryLists lists = reference::CreateBinary(entries, compressed);
    EXPECT_EQ(lists.words, c.words);
    ASSERT_EQ(lists.records.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(lists.records[i].first, 1u + i);
      EXPECT_EQ(lists.records[i].second, compressed[i].offset);
    }
  }
}

TEST(CreateBinary, RecordsTakeTheParsedIdAndTheOffset) {
  const EntryList entries = {{u"-5", u""}, {u"0042", u""}, {u"abc", u""}};
  const std::vector<reference::CompressedEntry> compressed = {{0, {}}, {0xFFFFFFFEu, {}}, {17, {}}};
  const reference::BinaryLists lists = reference::CreateBinary(entries, compressed);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0xFFFFFFFBu, 0}, {42, 0xFFFFFFFEu}, {0, 17}};
  EXPECT_EQ(lists.records, expected);
}

TEST(EncodeTalkTable, WorkedExampleByteForByte) {
  const Bytes prefix = WrittenPrefix();
  ASSERT_EQ(prefix.size(), 120u);
  ASSERT_EQ(prefix[60 + 4], 1);  // the HTLK type and flags read as one word: 0xC0000001
  ASSERT_EQ(ReadU32(&prefix[60 + 4]), 0xC0000001u);
  ASSERT_EQ(ReadU32(&prefix[72 + 4]), 0x80000005u);
  ASSERT_EQ(ReadU32(&prefix[84 + 4]), 0x80000004u);

  const EntryList entries = {{u"7", u"aab"}};
  const Bytes expected = WrittenTable({12, 24, 44, 1, 7, 0, 4, -1, -99, -98, 0, 1, 28});
  ASSERT_EQ(expected.size(), 172u);
  EXPECT_EQ(EncodeTalkTable(entries), expected);
  EXPECT_EQ(PackedBytes(entries), expected);
  EXPECT_EQ(ReferenceBytes(entries), expected);

  // The reference encoder's twelve pieces, in writing order.
  const Compressed z = Compress(entries);
  EXPECT_EQ(z.entries[0].offset, 0u);
  EXPECT_EQ(z.entries[0].bits, (Bits{0, 0, 1, 1, 1, 0}));
  const reference::TalkTableImage image =
      reference::AssembleTalkTable(reference::CreateBinary(entries, z.entries), SerializeTree(*z.root));
  const std::vector<std::size_t> sizes = {28, 16, 16, 36, 24, 12, 4, 8, 4, 16, 4, 4};
  ASSERT_EQ(image.pieces.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(image.pieces[i].size(), sizes[i]) << "piece " << i + 1;
  EXPECT_EQ(image.Joined(), expected);
}

// A written table read back through the decoder, with raw line breaks.
DecodedTable Decode(const Bytes& file) { return DecodeTable(file); }

TEST(EncodeTalkTable, AllTextsEmpty) {
  const EntryList entries = {{u"1", u""}, {u"2", u""}, {u"3", u""}};
  const Bytes file = EncodeTalkTable(entries);
  EXPECT_EQ(ReferenceBytes(entries), file);
  // E = 3, one pair naming the end-of-string leaf twice, no words.
  const Bytes expected = WrittenTable({12, 40, 52, 3, 1, 0, 2, 0, 3, 0, 2, -1, -1, 0});
  EXPECT_EQ(file, expected);

  const DecodedTable d = Decode(file);
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.lists.treeValueCount, 2u);
  EXPECT_EQ(d.lists.wordCount, 0u);
  ASSERT_TRUE(d.decoded);
  ASSERT_EQ(d.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.records[i].id, std::u16string(1, static_cast<char16_t>(u'1' + i)));
    EXPECT_EQ(d.records[i].text, u"");
  }
}

TEST(EncodeTalkTable, NullIdsAndTextsCutByU0000) {
  EntryList entries = {{u"-1", u"gone"}, {u"4294967295", u"gone too"}, {u"3", std::u16string(u"ab\0cd", 5)},
                       {u"4294967294", u"x"}};
  const DecodedTable d = Decode(EncodeTalkTable(entries));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.report.nullRecords, 2u);
  ASSERT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.records[0].id, u"3");
  EXPECT_EQ(d.records[0].text, u"ab");
  EXPECT_EQ(d.records[1].id, u"-2");
  EXPECT_EQ(d.records[1].text, u"x");
}

// Random entry lists survive encoding and decoding unchanged.
TEST(EncodeTalkTable, RoundTripsRandomEntryLists) {
  std::mt19937 rng(31337);
  std::uniform_int_distribution<std::int64_t> anyId(-2147483648LL, 4294967295LL);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int count = round == 0 ? 3000 : 1 + static_cast<int>(rng() % 60);
    const int alphabet = static_cast<int>(rng() % 4);
    std::vector<std::pair<std::u16string, std::u16string>> expected;  // decoded ID and text
    EntryList entries;
    std::uint32_t nulls = 0;
    std::vector<std::u16string> texts;
    for (int i = 0; i < count; ++i) {
      // The ID: any value the field can hold, written in several ways.
      const std::int64_t value = rng() % 10 == 0 ? static_cast<std::int64_t>(rng() % 100) : anyId(rng);
      std::string idText = std::to_string(value);
      switch (rng() % 4) {
        case 0:
          idText = "  " + idText;
          break;
        case 1:
          if (value >= 0) idText = "+00" + idText;
          break;
        case 2:
          idText += "xyz";
          break;
        default:
          break;
      }
      const auto pattern = static_cast<std::uint32_t>(value);

      std::u16string text;
      if (!texts.empty() && rng() % 5 == 0) {
        text = texts[rng() % texts.size()];  // a repeat
      } else {
        const int length = rng() % 6 == 0 ? 0 : static_cast<int>(rng() % 40);
        for (int j = 0; j < length; ++j) {
          std::uint32_t c = 0;
          switch (alphabet) {
            case 0:
              c = static_cast<std::uint32_t>(u'a' + rng() % 3);
              break;
            case 1:
              c = static_cast<std::uint32_t>(0x20 + rng() % 95);
              if (rng() % 10 == 0) c = rng() % 2 ? u'\n' : u'\r';
              break;
            case 2:
              c = static_cast<std::uint32_t>(1 + rng() % 0xFFFF);
              break;
            default: {
              const std::uint32_t pick[] = {0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x8000, 0x7FFF, 1, u'a', 0xFEFF};
              c = pick[rng() % 10];
              break;
            }
          }
          text.push_back(static_cast<char16_t>(c));
        }
      }
      texts.push_back(text);
      entries.emplace_back(std::u16string(idText.begin(), idText.end()), text);
      if (pattern == 0xFFFFFFFFu) {
        ++nulls;
        continue;
      }
      const std::string decodedId = std::to_string(static_cast<std::int32_t>(pattern));
      expected.emplace_back(std::u16string(decodedId.begin(), decodedId.end()), text);
    }

    std::vector<std::u16string> distinct;
    for (const std::u16string& t : texts) {
      if (std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(t);
    }

    const Bytes file = EncodeTalkTable(entries);
    std::uint64_t bits = 0;
    for (const reference::CompressedEntry& e : Compress(entries).entries) bits += e.bits.size();
    const CharacterTable table = CollectCharacters(entries);
    const std::uint64_t pairs = table.Size() > 1 ? table.Size() - 1 : 1;
    EXPECT_EQ(file.size(), 144 + 8 * entries.size() + 8 * pairs + 4 * ((bits + 31) / 32));

    const DecodedTable d = Decode(file);
    ASSERT_TRUE(d.opened);
    ASSERT_TRUE(d.decoded) << d.decoded.description;
    EXPECT_EQ(d.report.nullRecords, nulls);
    ASSERT_EQ(d.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(d.records[i].id, expected[i].first) << "entry " << i;
      ASSERT_EQ(d.records[i].text, expected[i].second) << "entry " << i;
    }
  }
}

// ---- The packed encoder against the reference -----------------------------

TEST(PackedEncoder, GivesTheReferenceBytes) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int count = round % 50 == 0 ? 5000 : 1 + static_cast<int>(rng() % 40);
    const EntryList entries = RandomEntries(rng, count);
    const Bytes reference = ReferenceBytes(entries);
    ASSERT_GE(reference.size(), kEmptyTableSize);
    ASSERT_EQ(PackedBytes(entries), reference);
  }
}

// Enough distinct texts that hashing, counting and measuring them, and
// packing the stream, each run as two halves side by side; the halves must
// add up to the same file.  The second half of the stream starts at a bit
// offset that differs from seed to seed, in the middle of a byte or not.
TEST(PackedEncoder, TextsTakenInTwoHalvesGiveTheReferenceBytes) {
  for (std::uint32_t seed = 1; seed <= (kFewerRounds ? 2u : 8u); ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const EntryList entries = RandomEntries(rng, static_cast<int>(3 * kSideBySideTexts + seed));
    ASSERT_GE(DistinctTexts(entries).size(), kSideBySideTexts);
    ASSERT_EQ(PackedBytes(entries), ReferenceBytes(entries));
  }
}

// The blocks of a pass handed out to the threads: every block runs once, on
// a thread numbered below the threads asked for.
TEST(RunOverBlocks, EveryBlockRunsOnce) {
  for (const std::size_t blocks : {0u, 1u, 5u, 100u}) {
    for (const std::size_t threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks on " + std::to_string(threads) + " threads");
      std::vector<std::atomic<int>> runs(blocks);
      std::atomic<bool> threadInRange{true};
      RunOverBlocks(blocks, threads, [&](std::size_t thread, std::size_t block) {
        if (thread >= threads) threadInRange = false;
        ++runs[block];
      });
      EXPECT_TRUE(threadInRange);
      for (std::size_t b = 0; b < blocks; ++b) EXPECT_EQ(runs[b], 1) << "block " << b;
    }
  }
  EXPECT_EQ(BlocksOf(0, 8), 0u);
  EXPECT_EQ(BlocksOf(1, 8), 1u);
  EXPECT_EQ(BlocksOf(8, 8), 1u);
  EXPECT_EQ(BlocksOf(9, 8), 2u);
  EXPECT_EQ(BlocksOf(3, 0), 3u);  // blocks of one at the least
}

// The passes cut into parts on several threads, the records and the stream
// into blocks of a few entries and texts: blocks of the stream that start
// and end in the middle of a byte, blocks with no bits (texts whose code is
// empty), blocks of one text.  Every cut gives the bytes of the reference.
TEST(PackedEncoder, EveryCutGivesTheReferenceBytes) {
  struct Cut {
    std::size_t threads, textsPerThread, recordsPerBlock, textsPerBlock;
  };
  const std::vector<Cut> cuts = {
      {1, 1, 1, 1}, {4, 1, 1, 1}, {2, 1, 3, 2}, {3, 1, 5, 3}, {4, 2, 7, 5}, {4, 1, 1000, 1}, {4, 1, 1, 1000},
  };
  std::vector<EntryList> lists;
  std::mt19937 rng(77);
  for (int round = 0; round < (kFewerRounds ? 6 : 24); ++round) {
    lists.push_back(RandomEntries(rng, 1 + static_cast<int>(rng() % 200)));
  }
  lists.push_back({});  // no record and no text
  lists.push_back({{u"1", u""}, {u"2", u""}, {u"3", u""}, {u"4", u""}, {u"5", u""}});  // a stream of no bits
  lists.push_back({{u"1", u"a"}});
  EntryList words;  // texts of 2n + 1 bits: blocks end on every bit of a byte
  for (int n = 0; n < 40; ++n) words.emplace_back(u"1", std::u16string(static_cast<std::size_t>(n), u'a') + u'b');
  lists.push_back(words);
  for (std::size_t l = 0; l < lists.size(); ++l) {
    SCOPED_TRACE("list " + std::to_string(l));
    const Bytes reference = ReferenceBytes(lists[l]);
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::to_string(cut.threads) + " threads, " + std::to_string(cut.recordsPerBlock) + " records and " +
                   std::to_string(cut.textsPerBlock) + " texts a block");
      const CompileCuts compile{cut.threads, cut.textsPerThread, cut.recordsPerBlock, cut.textsPerBlock};
      ASSERT_EQ(BytesOf(MakePackedEncoder(lists[l], compile)), reference);
    }
  }
}

// Streams whose length ends on, just before and just after a word boundary:
// n texts "a" with 'a' = 0 and end-of-string = 1 give 2n bits, and one more
// text "aa" adds 3.
TEST(PackedEncoder, WordBoundaries) {
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    EntryList entries;
    for (int i = 0; i < n; ++i) {
      std::u16string text(static_cast<std::size_t>(i + 1), u'a');
      entries.emplace_back(u"1", text);
    }
    ASSERT_EQ(PackedBytes(entries), ReferenceBytes(entries));
  }
}

}  // namespace
}  // namespace strandel::test

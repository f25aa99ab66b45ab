// Talk tables written by hand for the tests of the format: the worked
// example file and the offsets of its fields, trees and streams spelt out
// value by value, the decoder run both ways over a whole file, and a table
// that walks its stream over and over.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {

inline Bytes Cat(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// One string "aab" under ID 7.  Tree: node 0 = (end, 'b'), node 1 = ('a',
// node 0), the root.  Codes: a = 0, end = 10, b = 11; the stream 0 0 1 1 1 0
// is the word 28.  Data block: root record 12, 24, 44; string list 1, (7, 0);
// tree list 4, -1, -99, -98, 0; bit stream 1, 28.  172 bytes in all.
inline Bytes WorkedExampleFile() {
  return WrittenTable({12, 24, 44, 1, 7, 0, 4, -1, -99, -98, 0, 1, 28});
}

// File offsets of the worked example's fields.
inline constexpr std::size_t kDataOffsetField = 24;
inline constexpr std::size_t kRootStringList = 120;
inline constexpr std::size_t kRootTreeList = 124;
inline constexpr std::size_t kRootBitStream = 128;
inline constexpr std::size_t kStringCount = 132;
inline constexpr std::size_t kTreeCount = 144;
inline constexpr std::size_t kWordCount = 164;

// Whether every element OpenTalkTable located lies inside [base, base+size).
inline void ExpectListsInside(const TalkTableLists& lists, const std::uint8_t* base, std::size_t size) {
  auto end = [&](const std::uint8_t* first, std::size_t bytes) {
    EXPECT_GE(first, base);
    return static_cast<std::size_t>(first - base) + bytes;
  };
  EXPECT_LE(end(lists.pairs, 8 * std::size_t{lists.pairCount}), size);
  EXPECT_LE(end(lists.tree, 8 * std::size_t{lists.treeValueCount / 2}), size);
  EXPECT_LE(end(lists.words, 4 * std::size_t{lists.wordCount}), size);
}

// Opens a copy of the first `size` bytes of `file`, held in a buffer of
// exactly that size.
inline TlkStatus OpenPrefix(const Bytes& file, std::size_t size) {
  Bytes copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
  TalkTableLists lists;
  const TlkResult result = OpenTalkTable(copy.data(), copy.size(), lists);
  if (result) {
    ExpectListsInside(lists, copy.data(), copy.size());
  } else {
    EXPECT_FALSE(result.description.empty());
    EXPECT_EQ(lists.pairs, nullptr);
  }
  return result.status;
}

// The whole file through the decoder's entry point, once with the lookup
// tables and once with the reference decoder: the two must agree on
// everything.
inline DecodedTable DecodeFile(const Bytes& file, bool escapeLineBreaks = true, DecodeOptions options = {},
                        bool ignoreEmpty = false) {
  const DecodedTable fast = DecodeBothWays(file, escapeLineBreaks, options, ignoreEmpty);
  if (fast.opened) ExpectListsInside(fast.lists, file.data(), file.size());
  return fast;
}

using Records = std::vector<ReferenceRecord>;

// The bit array of a stream of words, through the reference decoder's stage.
inline std::vector<std::uint8_t> Expand(const std::vector<std::uint32_t>& words) {
  const Bytes bytes = Words(words);
  TalkTableLists lists;
  lists.wordCount = static_cast<std::uint32_t>(words.size());
  lists.words = bytes.data();
  return ExpandBitStream(lists);
}

inline Tree Load(const std::vector<std::int32_t>& values) {
  Bytes bytes;
  for (const std::int32_t v : values) AppendU32(bytes, U(v));
  TalkTableLists lists;
  lists.treeValueCount = static_cast<std::uint32_t>(values.size());
  lists.tree = bytes.data();
  return LoadTree(lists);
}

// Packs bits into words, bit i of the stream being bit i%32 of word i/32.
inline std::vector<std::uint32_t> Pack(const std::vector<int>& bits) {
  std::vector<std::uint32_t> words((bits.size() + 31) / 32, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] != 0) words[i / 32] |= 1u << (i % 32);
  }
  return words;
}

// The worked tree of the decoder: node 0 = ('A', 'B'), node 1 = (node 0, end).
// Codes: A = 00, B = 01, end = 1.
inline const std::vector<std::int32_t> kAbTree = {-66, -67, 0, -1};

// Records at neighbouring offsets of a stream without end codes: each walks
// the rest of the stream.  The stream repeats the 16-bit code 1^15 0 of a
// chain of sixteen units, so the text grows by one unit per 16 bits walked.
inline Bytes NeighbouringOffsets(std::uint32_t records, std::uint32_t words) {
  std::vector<std::int32_t> chain;  // node j: unit 'a' + 15 - j on bit 0, node j - 1 (or the end) on bit 1
  for (std::int32_t j = 0; j < 16; ++j) {
    chain.push_back(-1 - (u'a' + 15 - j));
    chain.push_back(j == 0 ? -1 : j - 1);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
  for (std::uint32_t i = 0; i < records; ++i) list.emplace_back(i, i);
  return LayOutTalkTable(list, chain, std::vector<std::uint32_t>(words, 0x7FFF7FFFu));
}

}  // namespace strandel::test

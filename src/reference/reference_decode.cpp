// The reference decoder: decoding in its plainest form.
//
// The compressed strings share one stream of 32-bit little-endian words;
// stream bit i is bit (i mod 32) of word (i div 32), bit 0 being the least
// significant.  Here the stream is expanded once into one byte per bit, and
// a string is decoded one tree node per bit: a walk starts at the root and
// follows one child per bit (0: zero, 1: one) until it meets a leaf; a
// leaf's code unit is appended and the walk restarts at the root, until the
// end-of-string leaf (code unit 0) or the end of the stream.  An offset at or
// past the end of the stream gives an empty text, not an error.
//
// This is slow (eight bytes of memory per byte of stream, a branch per bit)
// and is not what the converter runs: it is the judge that the table-driven
// decoder is compared with in the tests, the fuzz targets and the benchmark,
// which run it through DecodeTalkTable as its string decoder.
//
// For the plain text layout, where each text must stay on one line, LF and
// CR are written as the two-character escapes \n and \r already here.
#include <charconv>
#include <iterator>

#include "reference/reference.h"

namespace strandel {

namespace {
constexpr std::uint32_t kNullValue = 0xFFFFFFFFu;
}

std::vector<std::uint8_t> ExpandBitStream(const TalkTableLists& lists) {
  std::vector<std::uint8_t> bits;
  ExpandBitStream(lists, bits);
  return bits;
}

void ExpandBitStream(const TalkTableLists& lists, std::vector<std::uint8_t>& bits) {
  constexpr std::size_t kBitsPerWord = 32;
  bits.resize(kBitsPerWord * lists.wordCount);
  std::uint8_t* out = bits.data();
  for (std::size_t w = 0; w < lists.wordCount; ++w) {
    const std::uint32_t word = ReadU32(lists.words + 4 * w);
    for (std::size_t b = 0; b < kBitsPerWord; ++b) *out++ = static_cast<std::uint8_t>((word >> b) & 1u);
  }
}

std::vector<IdOffsetPair> ReadIdOffsetPairs(const TalkTableLists& lists, std::uint32_t& nullCount) {
  nullCount = 0;
  std::vector<IdOffsetPair> pairs;
  pairs.reserve(lists.pairCount);
  for (std::size_t i = 0; i < lists.pairCount; ++i) {
    const std::uint8_t* record = lists.pairs + 8 * i;
    const IdOffsetPair pair{ReadU32(record), ReadU32(record + 4)};
    if (pair.id == kNullValue || pair.offset == kNullValue) {
      ++nullCount;
      continue;
    }
    pairs.push_back(pair);
  }
  return pairs;
}

bool FormatId(std::uint32_t id, std::u16string& out) {
  // Room for any 32-bit value with its sign; to_chars reports if it is not.
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(id));
  if (error != std::errc()) return false;
  // Unit by unit into the memory `out` has (assigning the chars as a range
  // would make a text of them first).
  out.resize(static_cast<std::size_t>(end - digits));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(digits[i]);
  return true;
}

std::u16string DecodeString(const Tree& tree, const std::vector<std::uint8_t>& bits, std::uint32_t offset,
                            bool escapeLineBreaks, std::uint64_t* walked) {
  std::u16string text;
  DecodeString(tree, bits, offset, escapeLineBreaks, text, walked);
  return text;
}

void DecodeString(const Tree& tree, const std::vector<std::uint8_t>& bits, std::uint32_t offset,
                  bool escapeLineBreaks, std::u16string& text, std::uint64_t* walked) {
  text.clear();
  if (walked != nullptr) *walked = 0;
  if (tree.empty()) return;
  // The units gather in a small array and go to the text a few hundred at
  // a time: a text of megabytes is then not a call per unit (which the
  // sanitizer builds do not inline).
  char16_t units[256];
  std::size_t held = 0;
  const TreeNode& root = tree.back();
  const TreeNode* node = &root;
  std::size_t p = offset;
  while (p < bits.size()) {
    const std::int32_t child = bits[p++] ? node->one : node->zero;
    if (child >= 0) {
      node = &tree[static_cast<std::size_t>(child)];
      continue;
    }
    const char16_t c = LeafUnit(child);
    if (c == 0) break;
    if (held + 2 > std::size(units)) {
      text.append(units, held);
      held = 0;
    }
    if (escapeLineBreaks && (c == u'\n' || c == u'\r')) {
      units[held++] = u'\\';
      units[held++] = c == u'\n' ? u'n' : u'r';
    } else {
      units[held++] = c;
    }
    node = &root;
  }
  text.append(units, held);
  if (walked != nullptr && p > offset) *walked = p - offset;
}

std::vector<ReferenceRecord> DecompressStrings(const Tree& tree, const std::vector<std::uint8_t>& bits,
                                               const std::vector<IdOffsetPair>& pairs, bool escapeLineBreaks) {
  std::vector<ReferenceRecord> records(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    FormatId(pairs[i].id, records[i].id);
    records[i].text = DecodeString(tree, bits, pairs[i].offset, escapeLineBreaks);
  }
  return records;
}

namespace {

class ReferenceStringDecoder final : public StringDecoder {
 public:
  ReferenceStringDecoder(const Tree& tree, const TalkTableLists& lists) : tree_(tree), bits_(ExpandBitStream(lists)) {}
  std::uint64_t StreamBits() const override { return bits_.size(); }
  std::uint64_t Decode(std::uint64_t pos, std::u16string& text) const override {
    std::uint64_t walked = 0;
    text = DecodeString(tree_, bits_, static_cast<std::uint32_t>(pos), false, &walked);
    return walked;
  }

 private:
  const Tree& tree_;
  const std::vector<std::uint8_t> bits_;
};

}  // namespace

std::unique_ptr<StringDecoder> MakeReferenceStringDecoder(const Tree& tree, const TalkTableLists& lists) {
  return std::make_unique<ReferenceStringDecoder>(tree, lists);
}

}  // namespace strandel

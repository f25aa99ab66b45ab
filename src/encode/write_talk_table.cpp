// Writing the talk table.
//
// The file is written front to back: the fixed prefix, the root record with
// the offsets of the three lists, the string records (one (ID, bit offset)
// pair per entry, in entry order), the tree list and the bit stream, each
// list preceded by its count.  The file is 144 + 8E + 4 * tree values + 4W
// bytes.
//
// Every offset is known from the plan before a byte is written, so the file
// falls into blocks that can be made apart: blocks of records (the first
// one with the prefix before it, the last one with the tree list after it)
// and blocks of the stream, each of a run of distinct texts that starts at
// a known bit offset.  The blocks are made on several threads and handed to
// the sink in order on this one, each as one large write (see
// FormatInBlocks), so that at most a few blocks are held at once.
//
// The stream is packed straight from the texts (see StreamPacker).  The
// first bit of the stream is bit 0 of word 0, and a last partial word is
// padded with zeros.  Only first copies of texts are packed, in entry order,
// which is the order in which PlanStream gave them their offsets.  A block
// of the stream that starts in the middle of a byte starts with that many
// zero bits, and one that ends in the middle of a byte ends with that byte
// partly filled: the byte is held back and joined with the first byte of
// the next block.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "encode/encode.h"

namespace strandel {

namespace {

// How much of the buffer is asked for at a time.
constexpr std::size_t kChunk = ChunkCursor<>::kChunk;

void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The bit stream.  Its 32-bit words are little-endian and filled from their
// lowest bit, so the stream is also a plain byte stream whose bytes are
// filled from their lowest bit; it is written as such, whole bytes at a
// time.  The codes go into a 64-bit accumulator above the fewer than 8 bits
// still pending; after each code all 8 bytes of the accumulator are stored
// (only whole bytes count as written; the pending bits are stored again
// with the next code) and the whole bytes are shifted out.  A code then
// costs one table load, one store and no branch; two neighbouring codes
// that fit the accumulator together go in as one.  The output buffer is
// asked for room for a slice of codes at a time, so the loop over a slice
// tests no bounds.
//
// Every code as one table entry, made once and read by every packer of the
// stream: its bits in the low 58 bits and its length in the top 6.
class FastCodes {
 public:
  // A code of up to this many bits goes in with one store: the pending bits
  // (at most 7) and the code fill at most 63 of the 64 bits, so the shift
  // that drops whole bytes is always below 64.  Longer codes (only trees of
  // more than 56 levels have them) are put in two halves.
  static constexpr std::uint32_t kFastLength = 56;
  static_assert(7 + kFastLength < 64, "pending bits and a code must fit the accumulator with room to shift");
  // A length of 0 in an entry sends the code down the slow path.
  static constexpr std::uint32_t kLengthShift = 58;
  static constexpr std::uint64_t kBitsMask = (std::uint64_t{1} << kLengthShift) - 1;
  static_assert(kFastLength < (1u << (64 - kLengthShift)), "a fast length must fit the entry's top bits");

  // Only the units that have a code are looked at: a small table has few.
  explicit FastCodes(const PackedCodes& packed) : codes(packed), table_(0x10000) {
    for (const char16_t unit : packed.Units()) {
      if (packed.Length(unit) > kFastLength) continue;
      table_[unit] = packed.Bits(unit) | std::uint64_t{packed.Length(unit)} << kLengthShift;
    }
  }
  std::uint64_t Entry(char16_t c) const { return table_[c]; }

  const PackedCodes& codes;

 private:
  ZeroedArray<std::uint64_t> table_;
};

template <class Room>
class StreamPacker {
 public:
  static constexpr std::uint32_t kLengthShift = FastCodes::kLengthShift;
  static constexpr std::uint64_t kBitsMask = FastCodes::kBitsMask;
  // Code units per slice.  A code unit advances the output by at most 8
  // bytes (7 for a fast code; a long one is at most 64 bits after 7 pending)
  // and the last store reaches 8 bytes past where it leaves the output.
  static constexpr std::size_t kSliceUnits = kChunk / 8 - 1;
  static constexpr std::size_t RoomFor(std::size_t units) { return 8 * units + 8; }
  static_assert(8 * kSliceUnits + 8 <= kChunk, "a slice must fit the room asked for it");
  static_assert(kChunk <= BufferedSink::kBlockSize, "the sink gives at most a block at a time");

  // `pending` zero bits stand before the first code: a packer that starts in
  // the middle of the stream starts in the middle of a byte.
  StreamPacker(Room& sink, const FastCodes& codes, std::uint32_t pending = 0)
      : out_(sink), codes_(codes.codes), table_(codes), fill_(pending) {}

  bool PutText(std::u16string_view text) {
    while (!text.empty()) {
      const std::size_t n = text.size() < kSliceUnits ? text.size() : kSliceUnits;
      if (!Ensure(RoomFor(n))) return false;
      // The position and the accumulator are kept in locals for the slice,
      // so the stores of the loop (bytes, which may alias anything) do not
      // make them be read back.  Two codes that fit the accumulator together
      // go in with one store: the codes of a pair are joined apart from the
      // accumulator, so that the chain from one store to the next is half
      // as long.
      Bits bits{out_.at, acc_, fill_};
      std::size_t i = 0;
      for (; i + 1 < n; i += 2) {
        const std::uint64_t first = table_.Entry(text[i]);
        const std::uint64_t second = table_.Entry(text[i + 1]);
        const auto firstLength = static_cast<std::uint32_t>(first >> kLengthShift);
        const auto secondLength = static_cast<std::uint32_t>(second >> kLengthShift);
        if (firstLength == 0 || secondLength == 0 || firstLength + secondLength > FastCodes::kFastLength) {
          PutUnit(bits, text[i]);
          PutUnit(bits, text[i + 1]);
          continue;
        }
        Put(bits, (first & kBitsMask) | (second & kBitsMask) << firstLength, firstLength + secondLength);
      }
      if (i < n) PutUnit(bits, text[i]);
      out_.at = bits.at;
      acc_ = bits.acc;
      fill_ = bits.fill;
      text.remove_prefix(n);
    }
    return true;
  }
  bool PutEnd() {
    if (!Ensure(RoomFor(1))) return false;
    Bits bits{out_.at, acc_, fill_};
    PutUnit(bits, u'\0');
    out_.at = bits.at;
    acc_ = bits.acc;
    fill_ = bits.fill;
    return true;
  }

  // The pending bits as a last byte (the last block of the stream is
  // padded to a whole word by its maker).
  bool Finish() {
    if (!Ensure(1)) return false;
    if (fill_ != 0) {
      *out_.at++ = static_cast<std::uint8_t>(acc_);
      acc_ = 0;
      fill_ = 0;
    }
    out_.Finish();
    return !out_.failed();
  }

 private:
  // Where the next byte goes, and the pending bits.
  struct Bits {
    std::uint8_t* at;
    std::uint64_t acc;
    std::uint32_t fill;
  };
  void PutUnit(Bits& b, char16_t c) {
    const std::uint64_t entry = table_.Entry(c);
    const auto length = static_cast<std::uint32_t>(entry >> kLengthShift);
    if (length == 0) {
      PutLong(b, codes_.Bits(c), codes_.Length(c));
      return;
    }
    Put(b, entry & kBitsMask, length);
  }
  static void Put(Bits& b, std::uint64_t bits, std::uint32_t length) {
    b.acc |= bits << b.fill;
    b.fill += length;
    StoreLittleEndian(b.at, b.acc);
    b.at += b.fill >> 3;
    b.acc >>= b.fill & ~7u;
    b.fill &= 7;
  }
  // A code longer than kFastLength (at most 64 bits), in two halves.
  static void PutLong(Bits& b, std::uint64_t bits, std::uint32_t length) {
    if (length > 32) {
      Put(b, bits & 0xFFFFFFFFu, 32);
      bits >>= 32;
      length -= 32;
    }
    Put(b, bits, length);
  }
  static void StoreLittleEndian(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native != std::endian::little) {
      for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    } else {
      std::memcpy(p, &v, 8);
    }
  }
  // Room for `bytes` (at most kChunk); when there is less, what was filled
  // goes to the sink and a new chunk of room is asked for.
  bool Ensure(std::size_t bytes) { return out_.Ensure(bytes); }

  ChunkCursor<Room> out_;  // the stream's bytes
  const PackedCodes& codes_;
  const FastCodes& table_;
  std::uint64_t acc_ = 0;
  std::uint32_t fill_ = 0;  // pending bits in acc_, fewer than 8 between codes
};

// Room in a block's memory for the packer of one block of the stream: the
// block's bytes and a chunk to spare, so every request for room is met.
class BlockRoom {
 public:
  BlockRoom(std::string& bytes, std::size_t size) : bytes_(bytes) { bytes_.resize(size + kChunk); }
  std::uint8_t* Reserve(std::size_t) { return reinterpret_cast<std::uint8_t*>(bytes_.data()) + used_; }
  void Commit(std::size_t used) { used_ += used; }
  bool failed() const { return false; }
  // The block cut to the bytes packed.
  void Close() { bytes_.resize(used_); }

 private:
  std::string& bytes_;
  std::size_t used_ = 0;
};

// Packs distinct texts [from, to): text k is the one of entry FirstEntry(k).
template <class Room>
bool PackTexts(StreamPacker<Room>& packer, const EntryList& entries, const DistinctTexts& texts, std::size_t from,
               std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    if (k + kTextsAhead < to) PrefetchText(entries[texts.FirstEntry(k + kTextsAhead)].text);
    if (!packer.PutText(entries[texts.FirstEntry(k)].text) || !packer.PutEnd()) return false;
  }
  return true;
}

// 32-bit values, little-endian, at the end of a block.
class ValueWriter {
 public:
  // Room for `values` more values.
  ValueWriter(std::string& bytes, std::size_t values) : bytes_(bytes), at_(bytes.size()) {
    bytes_.resize(at_ + 4 * values);
  }
  void Put(std::uint32_t v) {
    PutU32(reinterpret_cast<std::uint8_t*>(bytes_.data()) + at_, v);
    at_ += 4;
  }

 private:
  std::string& bytes_;
  std::size_t at_;
};

// The blocks of the file and how each is made.
class TableBlocks {
 public:
  TableBlocks(const EntryList& entries, const DistinctTexts& texts, const StreamPlan& plan,
              const std::vector<std::int32_t>& treeValues, const PackedCodes& codes, const CompileCuts& cuts)
      : entries_(entries), texts_(texts), plan_(plan), treeValues_(treeValues), fast_(codes),
        recordsPerBlock_(cuts.recordsPerBlock == 0 ? 1 : cuts.recordsPerBlock),
        textsPerBlock_(cuts.textsPerBlock == 0 ? 1 : cuts.textsPerBlock),
        recordBlocks_(entries.size() == 0 ? 1 : (entries.size() - 1) / recordsPerBlock_ + 1),
        streamBlocks_(BlocksOf(texts.size(), textsPerBlock_)) {}

  std::size_t size() const { return recordBlocks_ + streamBlocks_; }

  // Block `block` into `bytes` (empty).
  void Make(std::size_t block, std::string& bytes) const {
    if (block < recordBlocks_) {
      MakeRecords(block, bytes);
    } else {
      MakeStream(block - recordBlocks_, bytes);
    }
  }

  // Hands the blocks, made and given in order, to `out`.
  bool Put(ByteSink& out, std::string& bytes) {
    const std::size_t block = put_++;
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::size_t size = bytes.size();
    if (block >= recordBlocks_ && size != 0) {
      data[0] = static_cast<std::uint8_t>(data[0] | held_);
      held_ = 0;
      const std::size_t k = block - recordBlocks_;
      if (k + 1 < streamBlocks_ && StartBit(k + 1) % 8 != 0) held_ = data[--size];
    }
    return size == 0 || out.Write(data, size);
  }

 private:
  std::uint64_t StartBit(std::size_t streamBlock) const { return plan_.offsets[streamBlock * textsPerBlock_]; }

  void MakeRecords(std::size_t block, std::string& bytes) const {
    const std::size_t from = block * recordsPerBlock_;
    const std::size_t to = std::min(entries_.size(), from + recordsPerBlock_);
    const auto records = static_cast<std::uint32_t>(entries_.size());
    const auto values = static_cast<std::uint32_t>(treeValues_.size());
    if (block == 0) {
      const FixedPrefix& prefix = GetFixedPrefix();
      for (const std::vector<std::uint8_t>* piece :
           {&prefix.header, &prefix.htlk, &prefix.hstr, &prefix.htlkFields, &prefix.hstrFields}) {
        bytes.append(reinterpret_cast<const char*>(piece->data()), piece->size());
      }
      const ListOffsets lists = WrittenListOffsets(records, values);
      ValueWriter head(bytes, 4);
      head.Put(lists.strings);
      head.Put(lists.tree);
      head.Put(lists.stream);
      head.Put(records);
    }
    ValueWriter writer(bytes, 2 * (to - from));
    // The ID texts lie scattered through the input the parser read long ago;
    // each is asked into the cache a few records before it is read.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = from; i < to; ++i) {
      if (i + kAhead < to) __builtin_prefetch(entries_[i + kAhead].id.data());
      writer.Put(ParseId(entries_[i].id));
      writer.Put(plan_.offsets[texts_.IndexOf(i)]);
    }
    if (block + 1 != recordBlocks_) return;
    ValueWriter tree(bytes, 2 + treeValues_.size());
    tree.Put(values);
    for (const std::int32_t v : treeValues_) tree.Put(static_cast<std::uint32_t>(v));
    tree.Put(static_cast<std::uint32_t>((plan_.bits + 31) / 32));
  }

  // The bytes from the one that holds the block's first bit to the one that
  // holds its last; the last block padded to a whole word.
  void MakeStream(std::size_t block, std::string& bytes) const {
    const std::size_t from = block * textsPerBlock_;
    const std::size_t to = std::min(texts_.size(), from + textsPerBlock_);
    const std::uint64_t start = StartBit(block);
    const std::uint64_t end = to == texts_.size() ? plan_.bits : StartBit(block + 1);
    BlockRoom room(bytes, static_cast<std::size_t>(end / 8 - start / 8 + 1));
    StreamPacker<BlockRoom> packer(room, fast_, static_cast<std::uint32_t>(start % 8));
    PackTexts(packer, entries_, texts_, from, to);
    packer.Finish();
    room.Close();
    if (to == texts_.size()) {
      bytes.append(static_cast<std::size_t>(4 * ((plan_.bits + 31) / 32) - (plan_.bits + 7) / 8), '\0');
    }
  }

  const EntryList& entries_;
  const DistinctTexts& texts_;
  const StreamPlan& plan_;
  const std::vector<std::int32_t>& treeValues_;
  const FastCodes fast_;
  const std::size_t recordsPerBlock_;
  const std::size_t textsPerBlock_;
  const std::size_t recordBlocks_;
  const std::size_t streamBlocks_;
  std::size_t put_ = 0;     // blocks handed over so far
  std::uint8_t held_ = 0;   // the partly filled last byte of the stream block put last
};

}  // namespace

bool WriteTalkTable(ByteSink& out, const EntryList& entries, const DistinctTexts& texts, const StreamPlan& plan,
                    const std::vector<std::int32_t>& treeValues, const PackedCodes& codes, const CompileCuts& cuts) {
  TableBlocks blocks(entries, texts, plan, treeValues, codes, cuts);
  return FormatInBlocks(
      blocks.size(), 1, CompileThreads(entries.size(), cuts),
      [&](std::size_t, std::size_t block, std::size_t, std::string& bytes, Warnings&) { blocks.Make(block, bytes); },
      [&](std::string& bytes, Warnings&) { return blocks.Put(out, bytes); });
}

// ---------------------------------------------------------------------------
// Placing the texts in the bit stream, and the limits of the file.
//
// The stream is the first copy of every distinct text, in entry order, each
// followed by the end-of-string code; a text's offset is the number of bits
// before it.  Only the lengths of the codes are needed for that, so the
// whole layout of the file is known, and checked against the format's
// limits, before a byte of it is written.

StreamPlan PlanStream(const EntryList& entries, const DistinctTexts& texts, const PackedCodes& codes,
                      const CompileCuts& cuts) {
  // Each block of the texts (on the threads, each taking the next block)
  // measures its texts and gives them offsets from its own start; then each
  // block's offsets are moved by the bits of the blocks before it.
  StreamPlan plan;
  const std::size_t size = texts.size();
  plan.offsets.resize(size);
  const std::size_t perBlock = cuts.textsPerBlock == 0 ? 1 : cuts.textsPerBlock;
  const std::size_t blocks = BlocksOf(size, perBlock);
  std::vector<std::uint64_t> blockBits(blocks, 0);
  RunOverBlocks(blocks, CompileThreads(size, cuts), [&](std::size_t, std::size_t block) {
    const std::size_t from = block * perBlock, to = std::min(size, from + perBlock);
    std::uint64_t bits = 0;
    for (std::size_t k = from; k < to; ++k) {
      if (k + kTextsAhead < to) PrefetchText(entries[texts.FirstEntry(k + kTextsAhead)].text);
      // Past kMaxStreamBits the offsets wrap; CheckTableSize refuses such a
      // table before anything is written.
      plan.offsets[k] = static_cast<std::uint32_t>(bits);
      bits += codes.StoredLength(entries[texts.FirstEntry(k)].text);
    }
    blockBits[block] = bits;
  });
  for (std::size_t block = 0; block < blocks; ++block) {
    const auto start = static_cast<std::uint32_t>(plan.bits);
    if (start != 0) {
      const std::size_t to = std::min(size, (block + 1) * perBlock);
      for (std::size_t k = block * perBlock; k < to; ++k) plan.offsets[k] += start;
    }
    plan.bits += blockBits[block];
  }
  return plan;
}

std::uint64_t TalkTableFileSize(std::uint64_t entries, std::uint64_t treeValues, std::uint64_t bits) {
  return kEmptyTableSize + 8 * entries + 4 * treeValues + 4 * ((bits + 31) / 32);
}

TableLimit CheckTableSize(std::uint64_t entries, std::uint64_t treeValues, std::uint64_t bits) {
  if (bits > kMaxStreamBits) return TableLimit::kTooManyBits;
  if (TalkTableFileSize(entries, treeValues, bits) > kMaxFileSize) return TableLimit::kFileTooLarge;
  return TableLimit::kFits;
}

}  // namespace strandel

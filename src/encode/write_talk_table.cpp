// Writing the talk table.
//
// The file is written front to back through a buffer: the fixed prefix, the
// root record with the offsets of the three lists, the string records (one
// (ID, bit offset) pair per entry, in entry order), the tree list and the bit
// stream, each list preceded by its count.  The file is
// 144 + 8E + 4 * tree values + 4W bytes.
//
// The stream is packed while it is written, straight from the texts (see
// StreamPacker).  The first bit of the stream is bit 0 of word 0, and a last
// partial word is padded with zeros.  Only first copies of texts are packed,
// in entry order, which is the order in which PlanStream gave them their
// offsets; with many texts the second half is packed on a second thread
// while the first is written (see WriteTalkTable).
#include <bit>
#include <cstring>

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

// 32-bit values into the buffer, a chunk of room at a time.
class ValueWriter {
 public:
  explicit ValueWriter(BufferedSink& sink) : cursor_(sink) {}
  bool Put(std::uint32_t v) {
    if (!cursor_.Ensure(4)) return false;
    PutU32(cursor_.at, v);
    cursor_.at += 4;
    return true;
  }
  // Hands the filled part to the sink.
  bool Finish() {
    cursor_.Finish();
    return !cursor_.failed();
  }

 private:
  ChunkCursor<BufferedSink> cursor_;
};

// The bit stream.  Its 32-bit words are little-endian and filled from their
// lowest bit, so the stream is also a plain byte stream whose bytes are
// filled from their lowest bit; it is written as such, whole bytes at a
// time.  The codes go into a 64-bit accumulator above the fewer than 8 bits
// still pending; after each code all 8 bytes of the accumulator are stored
// (only whole bytes count as written; the pending bits are stored again
// with the next code) and the whole bytes are shifted out.  A code then
// costs one table load, one store and no branch.  The output buffer is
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
      // The position is kept in a local for the slice, so the stores of the
      // loop (bytes, which may alias anything) do not make it be read back.
      std::uint8_t* at = out_.at;
      for (std::size_t i = 0; i < n; ++i) PutUnit(at, text[i]);
      out_.at = at;
      text.remove_prefix(n);
    }
    return true;
  }
  bool PutEnd() {
    if (!Ensure(RoomFor(1))) return false;
    PutUnit(out_.at, u'\0');
    return true;
  }

  // Bytes packed by another packer that started where this one stands now:
  // its first byte holds zeros where this one's pending bits go.  Its own
  // pending bits must have been stored as its last byte (Finish without
  // the padding); they are the pending bits of the whole stream.
  bool PutPacked(const std::uint8_t* bytes, std::size_t size, std::uint32_t pendingAfter) {
    if (size == 0) return true;
    if (!Ensure(1)) return false;
    *out_.at++ = static_cast<std::uint8_t>(bytes[0] | acc_);
    for (std::size_t at = 1; at < size;) {
      const std::size_t n = size - at < kChunk ? size - at : kChunk;
      if (!Ensure(n)) return false;
      std::memcpy(out_.at, bytes + at, n);
      out_.at += n;
      at += n;
    }
    // The last byte goes back into the accumulator, as pending bits.
    if (pendingAfter != 0) {
      --out_.at;
      acc_ = *out_.at;
      fill_ = pendingAfter;
    } else {
      acc_ = 0;
      fill_ = 0;
    }
    return true;
  }

  // The pending bits as a last byte, then (with `pad`) zeros up to a whole
  // word.
  bool Finish(bool pad = true) {
    if (!Ensure(4)) return false;
    if (fill_ != 0) {
      *out_.at++ = static_cast<std::uint8_t>(acc_);
      acc_ = 0;
      fill_ = 0;
    }
    while (pad && out_.Position() % 4 != 0) *out_.at++ = 0;
    out_.Finish();
    return !out_.failed();
  }

 private:
  void PutUnit(std::uint8_t*& at, char16_t c) {
    const std::uint64_t entry = table_.Entry(c);
    const auto length = static_cast<std::uint32_t>(entry >> kLengthShift);
    if (length == 0) {
      PutLong(at, codes_.Bits(c), codes_.Length(c));
      return;
    }
    Put(at, entry & kBitsMask, length);
  }
  void Put(std::uint8_t*& at, std::uint64_t bits, std::uint32_t length) {
    acc_ |= bits << fill_;
    fill_ += length;
    StoreLittleEndian(at, acc_);
    at += fill_ >> 3;
    acc_ >>= fill_ & ~7u;
    fill_ &= 7;
  }
  // A code longer than kFastLength (at most 64 bits), in two halves.
  void PutLong(std::uint8_t*& at, std::uint64_t bits, std::uint32_t length) {
    if (length > 32) {
      Put(at, bits & 0xFFFFFFFFu, 32);
      bits >>= 32;
      length -= 32;
    }
    Put(at, bits, length);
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

// Room in memory for a packer that packs the second half of the stream
// while the first is written: `size` bytes and a chunk to spare, so every
// request for room is met.
class MemoryRoom {
 public:
  explicit MemoryRoom(std::size_t size) : bytes_(size + kChunk) {}
  std::uint8_t* Reserve(std::size_t) { return bytes_.data() + used_; }
  void Commit(std::size_t used) { used_ += used; }
  bool failed() const { return false; }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return used_; }

 private:
  LargeVector<std::uint8_t> bytes_;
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

// The records and the tree list, through `writer`.
bool WriteRecordsAndTree(ValueWriter& writer, const EntryList& entries, const DistinctTexts& texts,
                         const StreamPlan& plan, const std::vector<std::int32_t>& treeValues) {
  const auto records = static_cast<std::uint32_t>(entries.size());
  const auto values = static_cast<std::uint32_t>(treeValues.size());
  const auto words = static_cast<std::uint32_t>((plan.bits + 31) / 32);
  const ListOffsets lists = WrittenListOffsets(records, values);
  bool ok = writer.Put(lists.strings) && writer.Put(lists.tree) && writer.Put(lists.stream) && writer.Put(records);
  // The ID texts lie scattered through the input the parser read long ago;
  // each is asked into the cache a few records before it is read.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; ok && i < records; ++i) {
    if (i + kAhead < records) __builtin_prefetch(entries[i + kAhead].id.data());
    ok = writer.Put(ParseId(entries[i].id)) && writer.Put(plan.offsets[texts.IndexOf(i)]);
  }
  ok = ok && writer.Put(values);
  for (const std::int32_t v : treeValues) {
    if (!ok) break;
    ok = writer.Put(static_cast<std::uint32_t>(v));
  }
  return ok && writer.Put(words) && writer.Finish();
}

}  // namespace

bool WriteTalkTable(ByteSink& out, const EntryList& entries, const DistinctTexts& texts, const StreamPlan& plan,
                    const std::vector<std::int32_t>& treeValues, const PackedCodes& codes) {
  BufferedSink sink(out);
  const FixedPrefix& prefix = GetFixedPrefix();
  for (const std::vector<std::uint8_t>* piece :
       {&prefix.header, &prefix.htlk, &prefix.hstr, &prefix.htlkFields, &prefix.hstrFields}) {
    if (!sink.Write(piece->data(), piece->size())) return false;
  }
  ValueWriter writer(sink);
  const FastCodes fast(codes);
  StreamPacker<BufferedSink> packer(sink, fast);
  const std::size_t size = texts.size();
  if (size < kSideBySideTexts) {
    return WriteRecordsAndTree(writer, entries, texts, plan, treeValues) && PackTexts(packer, entries, texts, 0, size) &&
           packer.Finish() && sink.Flush();
  }

  // With many texts, the second half of the stream is packed into memory on
  // a second thread while this one writes everything before it; its bytes
  // then follow the first half.  The second half starts at a known bit
  // offset, so its packer starts with that many bits pending in its first
  // byte, and the first half ends with the same number pending.
  const std::size_t half = size / 2;
  const std::uint64_t halfBit = plan.offsets[half];
  MemoryRoom second(static_cast<std::size_t>((plan.bits + 7) / 8 - halfBit / 8));
  bool firstOk = false, secondOk = false;
  RunSideBySide(
      [&] {
        firstOk = WriteRecordsAndTree(writer, entries, texts, plan, treeValues) &&
                  PackTexts(packer, entries, texts, 0, half);
      },
      [&] {
        StreamPacker<MemoryRoom> secondPacker(second, fast, static_cast<std::uint32_t>(halfBit % 8));
        secondOk = PackTexts(secondPacker, entries, texts, half, size) && secondPacker.Finish(false);
      });
  return firstOk && secondOk && packer.PutPacked(second.data(), second.size(), static_cast<std::uint32_t>(plan.bits % 8)) &&
         packer.Finish() && sink.Flush();
}

// ---------------------------------------------------------------------------
// Placing the texts in the bit stream, and the limits of the file.
//
// The stream is the first copy of every distinct text, in entry order, each
// followed by the end-of-string code; a text's offset is the number of bits
// before it.  Only the lengths of the codes are needed for that, so the
// whole layout of the file is known, and checked against the format's
// limits, before a byte of it is written.

StreamPlan PlanStream(const EntryList& entries, const DistinctTexts& texts, const PackedCodes& codes) {
  // The stored length of every text first (the two halves of the texts side
  // by side when there are many), then the offsets as their running sum.
  StreamPlan plan;
  const std::size_t size = texts.size();
  std::vector<std::uint64_t> lengths(size);
  auto measure = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (k + kTextsAhead < to) PrefetchText(entries[texts.FirstEntry(k + kTextsAhead)].text);
      lengths[k] = codes.StoredLength(entries[texts.FirstEntry(k)].text);
    }
  };
  RunInHalves(size, kSideBySideTexts, measure);
  plan.offsets.resize(size);
  for (std::size_t k = 0; k < size; ++k) {
    // Past kMaxStreamBits the offsets wrap; CheckTableSize refuses such a
    // table before anything is written.
    plan.offsets[k] = static_cast<std::uint32_t>(plan.bits);
    plan.bits += lengths[k];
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

// Writing the talk table.
//
// The file is written front to back through a buffer: the fixed prefix, the
// root record with the offsets of the three lists, the string records (one
// (ID, bit offset) pair per entry, in entry order), the tree list and the bit
// stream, each list preceded by its count.  The file is
// 144 + 8E + 4 * tree values + 4W bytes.
//
// The stream is packed while it is written, straight from the texts: each
// code goes into a 64-bit accumulator above the bits already there, and every
// full 32-bit word leaves it from the bottom.  The first bit of the stream is
// thereby bit 0 of word 0, and a last partial word is padded with zeros.
// Only first copies of texts are packed, in entry order, which is the order
// in which PlanStream gave them their offsets.
#include <cstring>

#include "encode/encode.h"

namespace strandel {

namespace {

// How much of the buffer is asked for at a time.
constexpr std::size_t kChunk = std::size_t{1} << 16;

void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// 32-bit values into the buffer, a chunk of room at a time.
class ValueWriter {
 public:
  explicit ValueWriter(BufferedSink& sink) : sink_(sink) {}
  bool Put(std::uint32_t v) {
    if (used_ + 4 > room_ && !Refill()) return false;
    PutU32(out_ + used_, v);
    used_ += 4;
    return true;
  }
  // Hands the filled part to the sink.
  bool Finish() {
    sink_.Commit(used_);
    used_ = room_ = 0;
    return !sink_.failed();
  }

 private:
  bool Refill() {
    if (!Finish()) return false;
    out_ = sink_.Reserve(kChunk);
    if (out_ == nullptr) return false;
    room_ = kChunk;
    return true;
  }

  BufferedSink& sink_;
  std::uint8_t* out_ = nullptr;
  std::size_t used_ = 0;
  std::size_t room_ = 0;
};

// The accumulator of the bit stream.
class WordPacker {
 public:
  explicit WordPacker(ValueWriter& out) : out_(out) {}
  // `length` at most 32; the bits of `bits` at and above `length` are 0.
  bool Put(std::uint64_t bits, std::uint32_t length) {
    acc_ |= bits << fill_;  // fill_ < 32, so nothing falls off the top
    fill_ += length;
    if (fill_ < 32) return true;
    const bool ok = out_.Put(static_cast<std::uint32_t>(acc_));
    acc_ >>= 32;
    fill_ -= 32;
    return ok;
  }
  bool PutCode(std::uint64_t bits, std::uint32_t length) {
    if (length <= 32) return Put(bits, length);
    return Put(bits & 0xFFFFFFFFu, 32) && Put(bits >> 32, length - 32);
  }
  bool Finish() { return fill_ == 0 || out_.Put(static_cast<std::uint32_t>(acc_)); }

 private:
  ValueWriter& out_;
  std::uint64_t acc_ = 0;
  std::uint32_t fill_ = 0;
};

bool PackStream(ValueWriter& out, const EntryList& entries, const DistinctTexts& texts, const PackedCodes& codes) {
  WordPacker packer(out);
  const std::uint64_t endBits = codes.Bits(u'\0');
  const std::uint32_t endLength = codes.Length(u'\0');
  std::uint32_t next = 0;
  std::size_t i = 0;
  for (const TalkEntry& entry : entries) {
    if (texts.IndexOf(i++) != next) continue;
    ++next;
    for (const char16_t c : entry.text) {
      if (!packer.PutCode(codes.Bits(c), codes.Length(c))) return false;
    }
    if (!packer.PutCode(endBits, endLength)) return false;
  }
  return packer.Finish();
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

  const auto records = static_cast<std::uint32_t>(entries.size());
  const auto values = static_cast<std::uint32_t>(treeValues.size());
  const auto words = static_cast<std::uint32_t>((plan.bits + 31) / 32);
  ValueWriter writer(sink);
  bool ok = writer.Put(12) &&                               // string list: right behind the root record
            writer.Put(16 + 8 * records) &&                 // tree list
            writer.Put(20 + 8 * records + 4 * values) &&    // bit-stream list
            writer.Put(records);
  std::size_t i = 0;
  for (const TalkEntry& entry : entries) {
    if (!ok) break;
    ok = writer.Put(ParseId(entry.id)) && writer.Put(plan.offsets[texts.IndexOf(i++)]);
  }
  ok = ok && writer.Put(values);
  for (const std::int32_t v : treeValues) {
    if (!ok) break;
    ok = writer.Put(static_cast<std::uint32_t>(v));
  }
  ok = ok && writer.Put(words) && PackStream(writer, entries, texts, codes) && writer.Finish();
  return ok && sink.Flush();
}

}  // namespace strandel

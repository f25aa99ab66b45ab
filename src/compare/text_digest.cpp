// SipHash-2-4 with its 128-bit output: the keyed digest of a string that
// `diff` of two talk tables compares (why keyed and why 128 bits: see
// compare.h).
//
// The algorithm, in short.  Four 64-bit words of state start as the key's
// two halves XORed with four constants; the 128-bit output asks for 0xEE
// XORed into v1 as well.  The message is cut into 64-bit little-endian
// words; each is XORed into v3, mixed by two rounds ("2" of 2-4), and
// XORed into v0.  The last word holds the bytes left over (0 to 7) and, in
// its top byte, the message's length in bytes modulo 256.  Then 0xEE is
// XORed into v2 and four rounds ("4") give the first half of the output,
// v0 ^ v1 ^ v2 ^ v3; 0xDD XORed into v1 and four more rounds give the
// second half.  A round is additions, rotations and XORs only (ARX).
#include <bit>

#include "compare/compare.h"

namespace strandel {

namespace {

void Round(std::uint64_t v[4]) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

std::uint64_t WordAt(const std::uint8_t* at) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | at[i];
  return word;
}

}  // namespace

TextDigester::TextDigester(const DigestKey& key) : key_(key) { Reset(); }

void TextDigester::Reset() {
  // "somepseudorandomlygeneratedbytes", the constants of the algorithm.
  v_[0] = key_.k0 ^ 0x736F6D6570736575u;
  v_[1] = key_.k1 ^ 0x646F72616E646F6Du ^ 0xEEu;  // 0xEE: the 128-bit output
  v_[2] = key_.k0 ^ 0x6C7967656E657261u;
  v_[3] = key_.k1 ^ 0x7465646279746573u;
  tail_ = 0;
  length_ = 0;
}

void TextDigester::Compress(std::uint64_t word) {
  v_[3] ^= word;
  Round(v_);
  Round(v_);
  v_[0] ^= word;
}

void TextDigester::Add(const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* const end = bytes + count;
  // Complete a word begun by an earlier piece.
  while (bytes != end && length_ % 8 != 0) {
    tail_ |= std::uint64_t{*bytes++} << (8 * (length_ % 8));
    if (++length_ % 8 == 0) {
      Compress(tail_);
      tail_ = 0;
    }
  }
  // Whole words, then what is left over for the next piece or the end.  The
  // state is held in locals over the words: the bytes may alias anything,
  // so the members would be stored and loaded again after every word.
  if (end - bytes >= 8) {
    const std::size_t words = static_cast<std::size_t>(end - bytes) / 8;
    std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
    for (std::size_t i = 0; i < words; ++i, bytes += 8) {
      const std::uint64_t word = WordAt(bytes);
      v[3] ^= word;
      Round(v);
      Round(v);
      v[0] ^= word;
    }
    length_ += 8 * std::uint64_t{words};
    v_[0] = v[0];
    v_[1] = v[1];
    v_[2] = v[2];
    v_[3] = v[3];
  }
  for (; bytes != end; ++bytes, ++length_) tail_ |= std::uint64_t{*bytes} << (8 * (length_ % 8));
}

void TextDigester::Add(std::u16string_view units) {
  // Four units make a word; a small buffer keeps the bytes in order.
  std::uint8_t bytes[256];
  while (!units.empty()) {
    const std::size_t take = units.size() < sizeof bytes / 2 ? units.size() : sizeof bytes / 2;
    for (std::size_t i = 0; i < take; ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    Add(bytes, 2 * take);
    units.remove_prefix(take);
  }
}

TextDigest TextDigester::Finish() const {
  std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
  const std::uint64_t last = tail_ | (length_ & 0xFF) << 56;
  v[3] ^= last;
  Round(v);
  Round(v);
  v[0] ^= last;
  v[2] ^= 0xEE;
  for (int i = 0; i < 4; ++i) Round(v);
  TextDigest digest;
  digest.low = v[0] ^ v[1] ^ v[2] ^ v[3];
  v[1] ^= 0xDD;
  for (int i = 0; i < 4; ++i) Round(v);
  digest.high = v[0] ^ v[1] ^ v[2] ^ v[3];
  return digest;
}

TextDigest DigestOf(const DigestKey& key, std::u16string_view units) {
  TextDigester digester(key);
  digester.Add(units);
  return digester.Finish();
}

}  // namespace strandel

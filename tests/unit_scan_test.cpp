// The scans for a few code unit values that the checks of both converters
// run over every text: on x86 sixteen units at a time, packed into bytes
// where the values allow it.  Each is compared with a plain loop over runs
// of every length up to several windows, at every byte alignment, with the
// values sought, units that share their low byte, and units that packing
// turns into 0x7F or a byte from 0x80 up.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "text/unit_scan.h"

namespace strandel::test {
namespace {

using detail::Units;
using detail::UnitSet;

using Packed = UnitSet<u'{', u'}', u'\0'>;   // all below U+007F
using Wide = UnitSet<u'\\', u'\x20AC'>;      // and a unit past a byte
using Edge = UnitSet<u'\x7F'>;               // what packing makes of U+0080 and up

// Units drawn mostly from the ones that look like the values sought.
char16_t RandomUnit(std::mt19937& rng, bool matches) {
  static const char16_t kNear[] = {u'a',      u' ',      u'\x017B', u'\x7B00', u'\x7D7D', u'\xFF5C',
                                   u'\x00FF', u'\x0100', u'\x8000', u'\xFFFF', u'\xFFFB', u'\xFF7B',
                                   u'\x005B', u'\x007C', u'\x200C', u'\x0080', u'\x7FFF'};
  static const char16_t kSought[] = {u'{', u'}', u'\\', u'\0', u'\x20AC', u'\x7F'};
  if (matches && rng() % 8 == 0) return kSought[rng() % std::size(kSought)];
  return kNear[rng() % std::size(kNear)];
}

template <typename Set>
std::size_t PlainFind(const std::vector<char16_t>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (Set::Holds(units[i])) return i;
  }
  return units.size();
}

// The units as UTF-16LE bytes, `shift` bytes into a buffer.
std::vector<std::uint8_t> Bytes(const std::vector<char16_t>& units, std::size_t shift) {
  std::vector<std::uint8_t> bytes(shift + 2 * units.size() + 3, 0xEE);
  for (std::size_t i = 0; i < units.size(); ++i) {
    bytes[shift + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    bytes[shift + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  return bytes;
}

TEST(UnitScan, AgreesWithAPlainLoop) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t count = rng() % 70;
    std::vector<char16_t> units(count);
    const bool matches = rng() % 2 == 0;
    for (char16_t& unit : units) unit = RandomUnit(rng, matches);
    const std::size_t shift = rng() % 3;
    const std::vector<std::uint8_t> bytes = Bytes(units, shift);
    const std::uint8_t* at = bytes.data() + shift;
    SCOPED_TRACE(testing::Message() << "round " << round << " count " << count << " shift " << shift);

    ASSERT_EQ((detail::FindUnits<Units::kLittleEndian>(at, count, Packed{})), PlainFind<Packed>(units));
    ASSERT_EQ((detail::FindUnits<Units::kLittleEndian>(at, count, Wide{})), PlainFind<Wide>(units));
    ASSERT_EQ((detail::FindUnits<Units::kLittleEndian>(at, count, Edge{})), PlainFind<Edge>(units));
    ASSERT_EQ((detail::HoldsUnits<Units::kLittleEndian>(at, count, Packed{})), PlainFind<Packed>(units) != count);
  }
}

TEST(UnitScan, NativeUnits) {
  const std::u16string text = std::u16string(100, u'x') + u'\0' + u"y";
  EXPECT_EQ(detail::FindAnyOf<u'\0'>(text.data(), text.size()), 100u);
  EXPECT_EQ(detail::FindAnyOf<u'\0'>(text.data(), 100), 100u);
  EXPECT_EQ((detail::FindAnyOf<u'y', u'\0'>(text.data() + 101, 1)), 0u);
  EXPECT_EQ(detail::FindAnyOf<u'z'>(text.data(), 0), 0u);
}

}  // namespace
}  // namespace strandel::test

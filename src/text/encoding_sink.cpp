// Re-encoding the streamed renderer's output for -u and -e.
//
// The decoder writes every code unit of a string as a fixed handful of bytes
// chosen once per unit, which cannot express what -u and -e need: a
// surrogate pair becomes one four-byte UTF-8 sequence, a surrogate alone or
// a unit XML cannot hold becomes a longer form, and the warnings name the
// string's ID.  So under those options the renderer writes plain UTF-16LE
// with a mark around each string, and this sink turns the blocks it receives
// into the final bytes as they come, without ever holding the whole text.
#include <string>

#include "text/text.h"

namespace strandel {

namespace {
// Units converted from the bytes of one block at a time.
constexpr std::size_t kUnitBatch = 4096;
}  // namespace

EncodingSink::EncodingSink(BufferedSink& out, TextEncoding encoding, Warnings& warnings)
    : out_(out), writer_(out, encoding), encoding_(encoding), warnings_(warnings) {}

std::uint8_t* EncodingSink::MarkStart(std::uint8_t* at, std::uint32_t id) {
  const std::uint8_t mark[6] = {0,
                                0,
                                static_cast<std::uint8_t>(id),
                                static_cast<std::uint8_t>(id >> 8),
                                static_cast<std::uint8_t>(id >> 16),
                                static_cast<std::uint8_t>(id >> 24)};
  for (const std::uint8_t byte : mark) *at++ = byte;
  return at;
}

std::uint8_t* EncodingSink::MarkEnd(std::uint8_t* at) {
  *at++ = 0;
  *at++ = 0;
  return at;
}

void EncodingSink::Units(const char16_t* units, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    switch (state_) {
      case State::kIdLow:
        id_ = units[i++];
        state_ = State::kIdHigh;
        break;
      case State::kIdHigh:
        id_ |= static_cast<std::uint32_t>(units[i++]) << 16;
        state_ = State::kText;
        break;
      case State::kFrame:
      case State::kText: {
        std::size_t end = i;
        while (end < count && units[end] != 0) ++end;
        const std::u16string_view run(units + i, end - i);
        if (state_ == State::kFrame) {
          writer_.Frame(run);
        } else {
          writer_.Text(run);
        }
        i = end;
        if (i == count) break;
        ++i;  // the mark
        if (state_ == State::kFrame) {
          state_ = State::kIdLow;
        } else {
          const SpecialUnits special = writer_.EndText();
          if (special.unpaired + special.notXml != 0) {
            const std::string id = std::to_string(static_cast<std::int32_t>(id_));
            WarnSpecialUnits(warnings_, std::u16string(id.begin(), id.end()), special, encoding_);
          }
          state_ = State::kFrame;
        }
        break;
      }
    }
  }
}

bool EncodingSink::Write(const std::uint8_t* data, std::size_t size) {
  char16_t units[kUnitBatch];
  std::size_t count = 0;
  std::size_t i = 0;
  if (oddByte_ && size != 0) {
    units[count++] = static_cast<char16_t>(low_ | data[0] << 8);
    oddByte_ = false;
    i = 1;
  }
  for (; i + 1 < size; i += 2) {
    units[count++] = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (count == kUnitBatch) {
      Units(units, count);
      count = 0;
    }
  }
  if (i < size) {
    oddByte_ = true;
    low_ = data[i];
  }
  Units(units, count);
  return !out_.failed();
}

}  // namespace strandel

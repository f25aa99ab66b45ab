// The decoder's sink for commands that want the strings themselves, not a
// text layout: each code unit goes into the buffer as its two UTF-16LE bytes
// with nothing around it, and the buffer is never written anywhere.  The
// subclasses take every string's bytes in TextPiece and TextEnd, before the
// buffer is reused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/base.h"
#include "tlk/tlk.h"

namespace strandel {

class UnitSink : public DecodeSink {
 public:
  UnitSink() : buffered_(discard_) {}
  BufferedSink& out() override { return buffered_; }
  std::size_t UnitBytes(char16_t unit, std::uint8_t* bytes) const override {
    PutUtf16Le(bytes, unit);
    return 2;
  }
  std::uint8_t* WriteBefore(std::uint32_t, std::uint8_t* at) const override { return at; }
  std::uint8_t* WriteAfter(std::uint8_t* at) const override { return at; }
  bool skipsEmpty() const override { return false; }

 protected:
  static char16_t UnitAt(const std::uint8_t* at) { return static_cast<char16_t>(at[0] | at[1] << 8); }

 private:
  class DiscardSink final : public ByteSink {
   public:
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
  };

  DiscardSink discard_;
  BufferedSink buffered_;
};

}  // namespace strandel

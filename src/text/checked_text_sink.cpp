// The -d warnings for a renderer that streams: the records' texts seen on
// their way to the file.
//
// A streaming renderer writes each code unit's bytes as the decoder finds
// it, and a long text crosses the blocks the output is gathered in, so no
// stage holds a whole text.  This sink sits between the renderer and the
// file and sees every byte once, in order.  The renderer marks the stream
// for it (see the header): where an ID and a text start and end, and every
// code unit raw, the marker unit doubled.  The sink takes the markers out,
// makes the plain layout's escapes (LF as \n, CR as \r), passes the bytes
// on, and checks each text whole (LayoutLossCheck), with its raw line breaks,
// so that a backslash before "n" is told from an escaped LF.
#include <cstring>

#include "text/text.h"

namespace strandel {

CheckedTextSink::CheckedTextSink(ByteSink& below, TextLayout layout, Warnings& warnings)
    : below_(below), escape_(layout == TextLayout::kPlain), check_(layout, warnings) {}

void CheckedTextSink::Put(char16_t unit) {
  out_[fill_++] = static_cast<std::uint8_t>(unit & 0xFF);
  out_[fill_++] = static_cast<std::uint8_t>(unit >> 8);
}

void CheckedTextSink::Unit(char16_t unit) {
  if (marked_) {
    marked_ = false;
    switch (unit) {
      case kMarker:
        break;  // a marker unit of the text itself, as it stands
      case kIdStart:
        part_ = Part::kId;
        id_.clear();
        return;
      case kTextStart:
        part_ = Part::kText;
        text_.clear();
        return;
      case kEnd:
        if (part_ == Part::kText) check_.Rendered(id_, text_);
        part_ = Part::kFrame;
        return;
      default:
        return;  // not made by the renderer; nothing to pass on
    }
  } else if (unit == kMarker) {
    marked_ = true;
    return;
  }
  switch (part_) {
    case Part::kId:
      id_.push_back(unit);
      break;
    case Part::kText:
      text_.push_back(unit);
      if (escape_ && (unit == u'\n' || unit == u'\r')) {
        Put(u'\\');
        Put(unit == u'\n' ? u'n' : u'r');
        return;
      }
      break;
    case Part::kFrame:
      break;
  }
  Put(unit);
}

void CheckedTextSink::Run(const std::uint8_t* bytes, std::size_t size) {
  std::memcpy(out_.data() + fill_, bytes, size);
  fill_ += size;
  if (part_ == Part::kFrame) return;
  std::u16string& units = part_ == Part::kText ? text_ : id_;
  for (std::size_t k = 0; k < size; k += 2) units.push_back(static_cast<char16_t>(bytes[k] | bytes[k + 1] << 8));
}

bool CheckedTextSink::Write(const std::uint8_t* data, std::size_t size) {
  // Each unit in gives at most two out (an escaped line break).
  if (out_.size() < 2 * size + 4) out_.resize(2 * size + 4);
  fill_ = 0;
  std::size_t i = 0;
  if (hasLow_ && size != 0) {
    Unit(static_cast<char16_t>(low_ | data[0] << 8));
    hasLow_ = false;
    i = 1;
  }
  while (i + 1 < size) {
    // Most units need nothing but copying: find the next that needs more.
    if (!marked_) {
      const bool lineBreaks = escape_ && part_ == Part::kText;
      std::size_t j = i;
      for (; j + 1 < size; j += 2) {
        const auto unit = static_cast<char16_t>(data[j] | data[j + 1] << 8);
        if (unit == kMarker || (lineBreaks && (unit == u'\n' || unit == u'\r'))) break;
      }
      if (j != i) {
        Run(data + i, j - i);
        i = j;
        continue;
      }
    }
    Unit(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    i += 2;
  }
  if (i < size) {
    low_ = data[i];
    hasLow_ = true;
  }
  // Once the sink below failed, the texts are still checked: the warnings
  // do not depend on where a write failed.
  if (!failed_ && fill_ != 0 && !below_.Write(out_.data(), fill_)) failed_ = true;
  return !failed_;
}

}  // namespace strandel

// The -d warnings about strings the chosen layout cannot give back, made on
// the bytes the renderer has just written for each string.
//
// The decoder shows the renderer each string's bytes in the output buffer
// before they leave it (DecodeSink::TextPiece and TextEnd), so the check
// needs no copy of the text and no second pass.  Nearly every string holds
// none of the few code units that can make a layout lose it, and one pass
// of vector compares over its bytes, while they are still in the cache,
// tells so; only a string that holds one is turned back into its code units
// and judged by CheckTextInLayout, the one definition of what each layout
// gives back.  Which units to look for is settled once per table from its
// code tree, whose leaves are every unit a string can hold: a table without
// braces, backslashes or "<" costs no scan at all.
//
// The plain layout writes LF and CR as \n and \r, which cannot be told from
// a real backslash before n or r once written.  In a table that can hold a
// backslash, its renderer therefore writes each real backslash as U+0000,
// which no decoded string holds, and this check, which scans for it among
// the braces, writes the backslash in its place; every backslash it sees
// written is then an escape.
//
// A string of the XML layout holding "</tlkList>" harms only the strings
// written after it, and only the first one counts (the reader ends the list
// there): its warning waits until another string is written.
#include "text/text.h"
#include "text/unit_scan.h"

namespace strandel {

namespace {

using detail::Units;
using detail::UnitSet;

// What a string is scanned for (see CheckTextInLayout; U+0000 ends a stored
// string, so none holds it, and in the plain layout it stands for a real
// backslash).
using Braces = UnitSet<u'{', u'}'>;
using PlainLosses = UnitSet<u'{', u'}', u'\0'>;
using TagStarts = UnitSet<u'<'>;

void PutUnit(std::uint8_t* at, char16_t unit) {
  at[0] = static_cast<std::uint8_t>(unit & 0xFF);
  at[1] = static_cast<std::uint8_t>(unit >> 8);
}

}  // namespace

LayoutLossCheck::LayoutLossCheck(TextLayout layout, Warnings* warnings)
    : layout_(layout), warnings_(warnings) {
  // Until the tree is known, every unit that matters is looked for.
  if (warnings_ == nullptr) return;
  switch (layout_) {
    case TextLayout::kPlain:
      scan_ = Scan::kPlain;
      placeholder_ = true;
      break;
    case TextLayout::kNesting:
      scan_ = Scan::kBraces;
      break;
    case TextLayout::kXml:
      scan_ = Scan::kTags;
      break;
  }
}

bool LayoutLossCheck::Prepare(const Tree& tree) {
  if (warnings_ == nullptr) return false;
  bool braces = false, backslash = false, tags = false;
  for (const TreeNode& node : tree) {
    for (const std::int32_t child : {node.first, node.second}) {
      if (child >= 0) continue;
      const char16_t unit = LeafUnit(child);
      braces = braces || unit == u'{' || unit == u'}';
      backslash = backslash || unit == u'\\';
      tags = tags || unit == u'<';
    }
  }
  placeholder_ = false;
  scan_ = Scan::kNothing;
  switch (layout_) {
    case TextLayout::kPlain:
      if (backslash) {
        scan_ = Scan::kPlain;
        placeholder_ = true;
      } else if (braces) {
        scan_ = Scan::kBraces;
      }
      break;
    case TextLayout::kNesting:
      if (braces) scan_ = Scan::kBraces;
      break;
    case TextLayout::kXml:
      if (tags) scan_ = Scan::kTags;
      break;
  }
  return placeholder_;
}

void LayoutLossCheck::Gather(std::uint8_t* begin, std::uint8_t* end) {
  const auto count = static_cast<std::size_t>(end - begin) / 2;
  const bool plain = layout_ == TextLayout::kPlain;
  std::size_t size = text_.size();
  text_.resize(size + count);
  for (std::size_t i = 0; i < count; ++i) {
    char16_t unit = detail::UnitAt<Units::kLittleEndian>(begin + 2 * i);
    if (plain && unit == u'\0') {
      unit = u'\\';  // a real backslash, written in place of its stand-in
      PutUnit(begin + 2 * i, unit);
    } else if (plain && unit == u'\\' && i + 1 < count) {
      // Every backslash written is an escape: LF or CR.
      unit = detail::UnitAt<Units::kLittleEndian>(begin + 2 * i + 2) == u'n' ? u'\n' : u'\r';
      ++i;
    }
    text_[size++] = unit;
  }
  text_.resize(size);
}

bool LayoutLossCheck::MayLose(const std::uint8_t* begin, std::size_t count) const {
  switch (scan_) {
    case Scan::kNothing:
      return false;
    case Scan::kBraces:
      return detail::HoldsUnits<Units::kLittleEndian>(begin, count, Braces{});
    case Scan::kTags:
      return detail::HoldsUnits<Units::kLittleEndian>(begin, count, TagStarts{});
    case Scan::kPlain:
      break;
  }
  return detail::HoldsUnits<Units::kLittleEndian>(begin, count, PlainLosses{});
}

void LayoutLossCheck::Piece(std::uint8_t* begin, std::uint8_t* end) {
  if (scan_ == Scan::kNothing) return;
  // A long text that crosses the room the decoder writes in: gathered whole
  // (rare, and linear).
  if (!gathering_) text_.clear();
  gathering_ = true;
  Gather(begin, end);
}

void LayoutLossCheck::End(std::uint32_t record, std::uint32_t id, std::uint8_t* begin, std::uint8_t* end) {
  if (scan_ == Scan::kNothing) return;
  if (!listEndWarning_.empty()) {
    warnings_->Add("strings that end the XML list early", std::move(listEndWarning_));
    listEndWarning_.clear();
  }
  if (!gathering_) {
    if (!MayLose(begin, static_cast<std::size_t>(end - begin) / 2)) return;
    text_.clear();
  }
  gathering_ = false;
  Gather(begin, end);
  const std::u16string_view text(text_);
  const TextLoss loss = CheckTextInLayout(layout_, text);
  if (loss.fate == TextFate::kKept) return;

  const std::string where = "ID " + std::to_string(static_cast<std::int32_t>(id)) + " (record " +
                            std::to_string(record + std::size_t{1}) + ")";
  const std::string layout(LayoutOption(layout_));
  if (loss.fate == TextFate::kChanged) {
    warnings_->Add("strings " + layout + " cannot give back", where + ": " + layout +
                                                                  " cannot give this string back (it holds " +
                                                                  loss.reason + "); use " + LayoutsThatKeep(text));
    return;
  }
  if (listEndSeen_) return;
  listEndSeen_ = true;
  listEndWarning_ = where + ": this string holds </tlkList>, where reading -x back ends the list, so the strings " +
                    "after it are lost; use " + LayoutsThatKeep(text);
}

}  // namespace strandel

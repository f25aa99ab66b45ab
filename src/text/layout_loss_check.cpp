// The -d warnings about strings the chosen layout cannot give back, made on
// the bytes the renderer has just written for each string.
//
// The decoder shows the renderer each string's bytes in the output buffer
// before they leave it (DecodeSink::TextPiece and TextEnd), so the check
// needs no copy of the text and no second pass.  Nearly every string holds
// none of the few code units that can make a layout lose it, and one pass
// of vector compares over its bytes, while they are still in the cache,
// tells so; only a string that holds one is turned back into its code units
// and judged, unit by unit, by LayoutJudge, the form of CheckTextInLayout
// (the one definition of what each layout gives back) that keeps no more
// than a few flags.  A long string crosses the room the decoder writes in
// and comes in pieces: every piece goes through the judge as it passes, so
// a string of a hundred megabytes costs no more memory than one of ten
// units.  Which units to look for is settled once per table from its code
// tree, whose leaves are every unit a string can hold: a table without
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
//
// Records that share a string get a copy of its bytes as the check left
// them (DecodeSink::TextRepeated): the verdict of its first record stands
// for them, each named by its own ID and record.
//
// In UTF-8 (-u) the check reads the bytes one at a time: every unit that
// matters is ASCII, and a byte below 0x80 in UTF-8 is that character and
// nothing else, so a byte of a longer sequence is judged like any unit that
// is none of them.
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

}  // namespace

LayoutLossCheck::LayoutLossCheck(TextLayout layout, Warnings* warnings, bool utf8)
    : layout_(layout), warnings_(warnings), utf8_(utf8) {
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
    for (const std::int32_t child : {node.zero, node.one}) {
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

void LayoutLossCheck::Judge(std::uint8_t* begin, std::uint8_t* end) {
  const std::size_t width = utf8_ ? 1 : 2;
  const auto count = static_cast<std::size_t>(end - begin) / width;
  const auto unitAt = [&](std::size_t i) -> char16_t {
    return utf8_ ? begin[i] : detail::UnitAt<Units::kLittleEndian>(begin + 2 * i);
  };
  if (layout_ != TextLayout::kPlain) {
    for (std::size_t i = 0; i < count; ++i) judge_.Add(unitAt(i));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    char16_t unit = unitAt(i);
    if (escape_) {
      // Every backslash written is an escape: LF or CR.
      judge_.Add(unit == u'n' ? u'\n' : u'\r');
      escape_ = false;
    } else if (unit == u'\\') {
      escape_ = true;
    } else {
      if (unit == u'\0') {
        unit = u'\\';  // a real backslash, written in place of its stand-in
        if (utf8_) {
          begin[i] = '\\';
        } else {
          PutUtf16Le(begin + 2 * i, unit);
        }
      }
      judge_.Add(unit);
    }
  }
}

bool LayoutLossCheck::MayLose(const std::uint8_t* begin, std::size_t size) const {
  const auto holds = [&](auto set) {
    return utf8_ ? detail::HoldsBytes(begin, size, set)
                 : detail::HoldsUnits<Units::kLittleEndian>(begin, size / 2, set);
  };
  switch (scan_) {
    case Scan::kNothing:
      return false;
    case Scan::kBraces:
      return holds(Braces{});
    case Scan::kTags:
      return holds(TagStarts{});
    case Scan::kPlain:
      break;
  }
  return holds(PlainLosses{});
}

void LayoutLossCheck::Piece(std::uint8_t* begin, std::uint8_t* end) {
  if (scan_ == Scan::kNothing) return;
  // A long text that crosses the room the decoder writes in: judged as it
  // passes (every piece, since what a layout loses a string by may stand
  // across two pieces).
  if (!judging_) {
    judge_.Reset();
    escape_ = false;
  }
  judging_ = true;
  Judge(begin, end);
}

void LayoutLossCheck::FlushListEnd() {
  if (listEndWarning_.empty()) return;
  warnings_->Add("strings that end the XML list early", std::move(listEndWarning_));
  listEndWarning_.clear();
}

void LayoutLossCheck::WarnChanged(std::uint32_t record, std::uint32_t id, const char* reason,
                                  const std::string& keeps) {
  const std::string where = "ID " + std::to_string(static_cast<std::int32_t>(id)) + " (record " +
                            std::to_string(record + std::size_t{1}) + ")";
  const std::string layout(LayoutOption(layout_));
  warnings_->Add("strings " + layout + " cannot give back",
                 where + ": " + layout + " cannot give this string back (it holds " + reason + "); use " + keeps);
}

void LayoutLossCheck::End(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
                          std::uint8_t* end) {
  if (scan_ == Scan::kNothing) return;
  FlushListEnd();
  if (!judging_) {
    if (!MayLose(begin, static_cast<std::size_t>(end - begin))) return;
    judge_.Reset();
    escape_ = false;
  }
  judging_ = false;
  Judge(begin, end);
  const TextLoss loss = judge_.Loss(layout_);
  if (loss.fate == TextFate::kKept) return;

  if (loss.fate == TextFate::kChanged) {
    const std::string keeps = judge_.Keeps();
    WarnChanged(record, id, loss.reason, keeps);
    if (shared != DecodeSink::kUnshared) lost_.insert_or_assign(shared, Verdict{loss.reason, keeps});
    return;
  }
  // The first "</tlkList>" is all that counts; a copy of a string holding
  // one comes after it, so it never gives a warning.
  if (listEndSeen_) return;
  listEndSeen_ = true;
  listEndWarning_ = "ID " + std::to_string(static_cast<std::int32_t>(id)) + " (record " +
                    std::to_string(record + std::size_t{1}) +
                    "): this string holds </tlkList>, where reading -x back ends the list, so the strings " +
                    "after it are lost; use " + judge_.Keeps();
}

void LayoutLossCheck::Repeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared) {
  if (scan_ == Scan::kNothing) return;
  FlushListEnd();
  const auto found = lost_.find(shared);
  if (found != lost_.end()) WarnChanged(record, id, found->second.reason, found->second.keeps);
}

// ---- LayoutJudge ------------------------------------------------------------

namespace {
constexpr std::u16string_view kEndTags[] = {u"</tlkString>", u"</tlkElement>", u"</tlkList>"};
}

void LayoutJudge::AddToTag(char16_t unit) {
  tag_[tagLength_++] = unit;
  const std::u16string_view seen(tag_, tagLength_);
  bool partOfOne = false;
  for (std::size_t t = 0; t < 3; ++t) {
    const std::u16string_view tag = kEndTags[t];
    if (tag.substr(0, seen.size()) != seen) continue;
    if (seen.size() < tag.size()) {
      partOfOne = true;
      continue;
    }
    (t == 0 ? stringEnd_ : t == 1 ? elementEnd_ : listEnd_) = true;
  }
  if (!partOfOne) tagLength_ = 0;
}

TextLoss LayoutJudge::Loss(TextLayout layout) const {
  switch (layout) {
    case TextLayout::kPlain:
      return plainReason_ == nullptr ? TextLoss{} : TextLoss{TextFate::kChanged, plainReason_};
    case TextLayout::kNesting:
      return brace_ ? TextLoss{TextFate::kChanged, "a brace"} : TextLoss{};
    case TextLayout::kXml:
      break;
  }
  if (nul_) return {TextFate::kChanged, "U+0000"};
  if (stringEnd_) return {TextFate::kChanged, "</tlkString>"};
  if (elementEnd_) return {TextFate::kChanged, "</tlkElement>"};
  if (listEnd_) return {TextFate::kEndsList, "</tlkList>"};
  return {};
}

std::string LayoutJudge::Keeps() const {
  return LayoutsKeeping(Loss(TextLayout::kPlain).fate, Loss(TextLayout::kNesting).fate, Loss(TextLayout::kXml).fate);
}

}  // namespace strandel

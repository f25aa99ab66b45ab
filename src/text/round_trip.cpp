// Which strings a layout gives back as they were: the rule for one string,
// and the check of -d that applies it to the bytes the renderer writes.
//
// ---------------------------------------------------------------------------
// Which strings a layout gives back unchanged.
//
// -d writes every string as it stands, and each layout has strings it
// cannot carry: its reader then reads back something else.  These checks
// answer, for one string (LF and CR raw, as decoded), whether reading back
// the written layout gives exactly that string, so that the converter can
// warn about each one and name a layout that keeps it.
//
// Plain: the string sits on one line after "{ID}".  A "{" starts a new ID
// and a "}" restarts the string, U+0000 ends the line like LF, and a
// backslash before the letter n or r reads back as a line break (the
// writer's own escapes of LF and CR are \n and \r, so a real backslash
// before such a letter cannot be told from them).  Nothing else matters: a
// backslash before anything else, or before an escaped LF or CR, stays a
// backslash.
//
// Nesting text: the string stands between braces with no escape, so any
// brace in it is lost or ends it early.  Every other code unit is kept.
//
// XML: the reader stops at U+0000 and otherwise searches for the first of
// its exact tags from where it stands.  A tag cannot begin in the frame and
// end in the string, or the other way round (the frame's text around a
// string begins and ends with a tag of its own, and a tag holds no "<" but
// its first), so only tags inside the string count, and of those only the
// end tags that the reader looks for after the string has begun:
// "</tlkString>" ends the string there, "</tlkElement>" ends its element
// (and the string with it), and "</tlkList>" ends the list, which cuts off
// the entries written after the string but does no harm to the last one.
// Start tags and "</tlkID>" in a string are never reached: the reader
// finds the frame's own first.
//
// The property tests of these checks write random strings of several
// entries in each layout and read them back with the real readers, both
// ways: no warning means the whole text comes back, and each string warned
// about does not come back even alone (or, for "</tlkList>", with an entry
// after it).
#include <utility>

#include "text/text.h"
#include "text/unit_scan.h"

namespace strandel {

namespace {

constexpr std::u16string_view kListEnd = u"</tlkList>";
constexpr std::u16string_view kElementEnd = u"</tlkElement>";
constexpr std::u16string_view kStringEnd = u"</tlkString>";

RoundTrip CheckPlain(std::u16string_view text) {
  const std::size_t first = detail::FindAnyOf<u'{', u'}', u'\0', u'\\'>(text.data(), text.size());
  for (std::size_t i = first; i < text.size(); ++i) {
    switch (text[i]) {
      case u'{':
      case u'}':
        return {RoundTripOutcome::kChanged, "a brace"};
      case u'\0':
        return {RoundTripOutcome::kChanged, "U+0000"};
      case u'\\':
        if (i + 1 < text.size() && (text[i + 1] == u'n' || text[i + 1] == u'r')) {
          return {RoundTripOutcome::kChanged, "a backslash before n or r"};
        }
        break;
      default:
        break;
    }
  }
  return {};
}

RoundTrip CheckNesting(std::u16string_view text) {
  if (detail::FindAnyOf<u'{', u'}'>(text.data(), text.size()) != text.size()) return {RoundTripOutcome::kChanged, "a brace"};
  return {};
}

RoundTrip CheckXml(std::u16string_view text) {
  const std::size_t first = detail::FindAnyOf<u'<', u'\0'>(text.data(), text.size());
  if (first == text.size()) return {};
  if (text.find(u'\0', first) != std::u16string_view::npos) return {RoundTripOutcome::kChanged, "U+0000"};
  if (text.find(kStringEnd, first) != std::u16string_view::npos) return {RoundTripOutcome::kChanged, "</tlkString>"};
  if (text.find(kElementEnd, first) != std::u16string_view::npos) return {RoundTripOutcome::kChanged, "</tlkElement>"};
  if (text.find(kListEnd, first) != std::u16string_view::npos) return {RoundTripOutcome::kEndsList, "</tlkList>"};
  return {};
}

}  // namespace

RoundTrip CheckRoundTrip(TextLayout layout, std::u16string_view text) {
  switch (layout) {
    case TextLayout::kPlain:
      return CheckPlain(text);
    case TextLayout::kNesting:
      return CheckNesting(text);
    case TextLayout::kXml:
      break;
  }
  return CheckXml(text);
}

std::string_view LayoutOption(TextLayout layout) {
  switch (layout) {
    case TextLayout::kPlain:
      return "the plain layout";
    case TextLayout::kNesting:
      return "-t";
    case TextLayout::kXml:
      break;
  }
  return "-x";
}

std::string LayoutsKeeping(RoundTripOutcome plain, RoundTripOutcome nesting, RoundTripOutcome xml) {
  std::string out;
  const std::pair<TextLayout, RoundTripOutcome> outcomes[] = {
      {TextLayout::kPlain, plain}, {TextLayout::kNesting, nesting}, {TextLayout::kXml, xml}};
  for (const auto& [layout, outcome] : outcomes) {
    if (outcome != RoundTripOutcome::kKept) continue;
    if (!out.empty()) out += " or ";
    out += LayoutOption(layout);
  }
  return out.empty() ? std::string("only -x -e") : out;
}

std::string LayoutsThatKeep(std::u16string_view text) {
  return LayoutsKeeping(CheckRoundTrip(TextLayout::kPlain, text).outcome,
                        CheckRoundTrip(TextLayout::kNesting, text).outcome,
                        CheckRoundTrip(TextLayout::kXml, text).outcome);
}

// ---------------------------------------------------------------------------
// The -d warnings about strings the chosen layout cannot give back, made on
// the bytes the renderer has just written for each string.
//
// The decoder shows the renderer each string's bytes in the output buffer
// before they leave it (DecodeSink::TextPiece and TextEnd), so the check
// needs no copy of the text and no second pass.  Nearly every string holds
// none of the few code units that can make a layout lose it, and one pass
// of vector compares over its bytes, while they are still in the cache,
// tells so; only a string that holds one is turned back into its code units
// and judged, unit by unit, by RoundTripJudge, the form of CheckRoundTrip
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

namespace {

using detail::Units;
using detail::UnitSet;

// What a string is scanned for (see CheckRoundTrip; U+0000 ends a stored
// string, so none holds it, and in the plain layout it stands for a real
// backslash).
using Braces = UnitSet<u'{', u'}'>;
using PlainLosses = UnitSet<u'{', u'}', u'\0'>;
using TagStarts = UnitSet<u'<'>;

}  // namespace

RoundTripCheck::RoundTripCheck(TextLayout layout, Warnings* warnings, bool utf8)
    : layout_(layout), warnings_(warnings), utf8_(utf8) {
  // Until the tree is known, every unit that matters is looked for.
  if (warnings_ == nullptr) return;
  switch (layout_) {
    case TextLayout::kPlain:
      scan_ = Scan::kPlain;
      backslashAsNul_ = true;
      break;
    case TextLayout::kNesting:
      scan_ = Scan::kBraces;
      break;
    case TextLayout::kXml:
      scan_ = Scan::kTags;
      break;
  }
}

bool RoundTripCheck::SetTree(const Tree& tree) {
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
  backslashAsNul_ = false;
  scan_ = Scan::kNothing;
  switch (layout_) {
    case TextLayout::kPlain:
      if (backslash) {
        scan_ = Scan::kPlain;
        backslashAsNul_ = true;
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
  return backslashAsNul_;
}

void RoundTripCheck::Judge(std::uint8_t* begin, std::uint8_t* end) {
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

bool RoundTripCheck::MayLose(const std::uint8_t* begin, std::size_t size) const {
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

void RoundTripCheck::Piece(std::uint8_t* begin, std::uint8_t* end) {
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

void RoundTripCheck::FlushListEnd() {
  if (listEndWarning_.empty()) return;
  warnings_->Add("strings that end the XML list early", std::move(listEndWarning_));
  listEndWarning_.clear();
}

void RoundTripCheck::WarnChanged(std::uint32_t record, std::uint32_t id, const char* reason,
                                  const std::string& keeps) {
  const std::string where = "ID " + std::to_string(static_cast<std::int32_t>(id)) + " (record " +
                            std::to_string(record + std::size_t{1}) + ")";
  const std::string layout(LayoutOption(layout_));
  warnings_->Add("strings " + layout + " cannot give back",
                 where + ": " + layout + " cannot give this string back (it holds " + reason + "); use " + keeps);
}

void RoundTripCheck::End(std::uint32_t record, std::uint32_t id, std::uint32_t shared, std::uint8_t* begin,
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
  const RoundTrip trip = judge_.Verdict(layout_);
  if (trip.outcome == RoundTripOutcome::kKept) return;

  if (trip.outcome == RoundTripOutcome::kChanged) {
    const std::string keeps = judge_.Keeps();
    WarnChanged(record, id, trip.reason, keeps);
    if (shared != DecodeSink::kUnshared) lost_.insert_or_assign(shared, LostString{trip.reason, keeps});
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

void RoundTripCheck::Repeated(std::uint32_t record, std::uint32_t id, std::uint32_t shared) {
  if (scan_ == Scan::kNothing) return;
  FlushListEnd();
  const auto found = lost_.find(shared);
  if (found != lost_.end()) WarnChanged(record, id, found->second.reason, found->second.keeps);
}

// ---- RoundTripJudge ------------------------------------------------------------

namespace {
constexpr std::u16string_view kEndTags[] = {u"</tlkString>", u"</tlkElement>", u"</tlkList>"};
}

void RoundTripJudge::AddToTag(char16_t unit) {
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

RoundTrip RoundTripJudge::Verdict(TextLayout layout) const {
  switch (layout) {
    case TextLayout::kPlain:
      return plainReason_ == nullptr ? RoundTrip{} : RoundTrip{RoundTripOutcome::kChanged, plainReason_};
    case TextLayout::kNesting:
      return brace_ ? RoundTrip{RoundTripOutcome::kChanged, "a brace"} : RoundTrip{};
    case TextLayout::kXml:
      break;
  }
  if (nul_) return {RoundTripOutcome::kChanged, "U+0000"};
  if (stringEnd_) return {RoundTripOutcome::kChanged, "</tlkString>"};
  if (elementEnd_) return {RoundTripOutcome::kChanged, "</tlkElement>"};
  if (listEnd_) return {RoundTripOutcome::kEndsList, "</tlkList>"};
  return {};
}

std::string RoundTripJudge::Keeps() const {
  return LayoutsKeeping(Verdict(TextLayout::kPlain).outcome, Verdict(TextLayout::kNesting).outcome,
                        Verdict(TextLayout::kXml).outcome);
}

}  // namespace strandel

// Reading XLIFF 1.2 and 2.0 with an XML parser.
//
// The version is the root element's namespace (1.2's, or 2.0's, which 2.1
// and 2.2 keep); the root may bind it to a prefix ("<x:xliff
// xmlns:x=...>"), and elements in other namespaces (tool extensions) are
// passed over.  Each unit is one entry: its ID is the unit's name (1.2
// resname, 2.0 name), which a tool that renumbers its units keeps, or its
// id where it has no name; an ID is a decimal number from 0 to 4294967295.
// The markings this program writes (xliff_write.cpp) are read back, and
// what other tools write is read as close to the model as it goes:
//   1.2  <target state>: "new" and "needs-translation" are untranslated,
//        "needs-review-..." a fuzzy translation, any other state a
//        translation; a <target> without a state is a translation when it
//        holds text or the unit is approved="yes".
//   2.0  <segment state>: "translated", "reviewed" and "final" with a
//        <target> are translated; "initial" (the default) with a <target>
//        that holds text, or with our fuzzy subState, is a fuzzy
//        translation, otherwise untranslated.  A unit of several segments
//        (a tool may split one) has their texts joined, <ignorable>s
//        included; it is translated when every segment is, untranslated when
//        none is, and fuzzy otherwise.
// Inline markup that only groups text (1.2 <g> and <mrk>, 2.0 <pc> and
// <mrk>) gives its text, and 2.0's markers <sm/> and <em/> hold none; the
// markup itself has no place in a talk table's string, so each entry that
// loses some is named in a warning (1.2's <mrk mtype="seg">, which only
// marks where a tool split the text, loses nothing).  2.0's
// <cp hex="XXXX"/> is its code unit.  A placeholder for native code (<x/>,
// <ph>, <bpt>, <sc/>, ...) has no place in a plain string and is refused.
//
// A document in UTF-16 (as CAT tools may save one: a byte-order mark, or
// none and "<" as its first character) is turned into UTF-8 first, and from
// there read as a UTF-8 one is; its bytes decide, whatever its XML
// declaration names.
//
// Before the parser sees the text, one pass of our own checks what the
// parser would let through and XML does not: malformed UTF-8, a character
// XML 1.0 does not allow (standing raw, or as a reference: the parser would
// cut a string at "&#0;"), an '&' that starts no reference, "]]>" in text,
// and a document type declaration, which XLIFF never needs: no DTD is read
// and no entity is defined, so no file can make the reader fetch or expand
// anything.  The parser builds a tree of the whole document; the walks
// over it go by sibling and parent links, never by recursion, so that
// deeply nested markup cannot exhaust the stack.
//
// A long document is read in slices of its units (UnitSlices), and from a
// megabyte on in ranges side by side (RangeReading): the checks run over
// up to four ranges at once, each cut at a start tag of the units, the
// skeleton is read for the units its walk reads, and each range parses its
// units, a slice at a time, into the entries of that piece of the file.
// Where the ranges cannot be shown to read as one pass, or anything is
// refused, the document is read again in one pass, so that the entries,
// the warnings and the refusal with its place are always those of one
// pass.
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>
#include <span>
#include <unordered_set>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"
#include "exchange/xliff_common.h"

namespace strandel {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata;

// Line and column (from 1, columns in characters) of byte `offset`.
void Locate(std::string_view text, std::size_t offset, ExchangeReadStatus& status) {
  const TextPlace place = PlaceInUtf8(text, offset);
  status.line = place.line;
  status.column = place.column;
}

std::string NotAChar(char32_t value, std::string_view how) {
  if (value > 0x10FFFF) return std::string(how) + "a value past U+10FFFF, which is no character";
  return std::string(how) + "U+" + Hex4(value) +
         ", which XML 1.0 does not allow (XLIFF 2.0 carries such a code unit as <cp hex=\"" + Hex4(value) +
         "\"/>)";
}

// The checks before parsing (see the top of the file): the offset of the
// first fault and its reason, or kNone.
// What the pass found: the first fault, and the shape of the document for
// reading it in slices (see ReadSliced).
struct Scan {
  std::size_t faultAt = kNone;
  std::string fault;
  bool shaped = false;  // every construct closed, the root element opened and closed
  std::string_view rootName;
  std::string_view rootStartTag;  // "<xliff ...>", its namespace declarations included
  std::string unitName;           // "trans-unit" or "unit", behind the root's prefix
  // Each unit element in document order: its "<" and the place after its end.
  std::vector<std::pair<std::size_t, std::size_t>> units;
  // The units that start a run of units with nothing but white space
  // between them (UnitRuns), by their number.
  std::vector<std::size_t> runStarts;
};

// How a range of the text ended, for putting the passes over the ranges of
// a long document together (see ReadInRanges).
struct RangeEnd {
  std::size_t stoppedAt = kNone;  // where the pass stopped: the range's end, past it (a construct ran over), or kNone
  std::size_t depth = 0;          // the depth of elements open at the end
  std::size_t minDepth = 0;       // the least depth the range came down to
  bool tagAfterMin = false;       // a tag came after the range first came down to minDepth
  bool rootSeen = false, rootClosed = false, broken = false, inUnit = false;
  bool spaceAfterUnits = false;  // the range ends with a unit and white space after it
};

// A later range has a depth that is only known once the ranges before it
// are read: it counts from this, so that no end tag takes it below zero.
constexpr std::size_t kRangeDepth = std::size_t{1} << 40;

// The high bit of each byte of the eight in `word` (in memory order, the
// first byte lowest) that is `byte`; a borrow may also mark a byte above
// one that is, never one below the first, so the lowest mark is exact.
inline std::uint64_t BytesThatAre(std::uint64_t word, unsigned char byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const std::uint64_t v = word ^ (kOnes * byte);
  return (v - kOnes) & ~v & kHighs;
}

// The bytes the markup pass stops at in text, and in a tag outside quotes.
constexpr auto kMarkup = [] {
  std::array<bool, 256> stop{};
  stop['&'] = stop['<'] = stop[']'] = true;
  return stop;
}();
constexpr auto kInTag = [] {
  std::array<bool, 256> stop{};
  stop['"'] = stop['\''] = stop['>'] = true;
  return stop;
}();
// The bytes that end an element's name.
constexpr auto kNameEnd = [] {
  std::array<bool, 256> stop{};
  for (const char c : std::string_view(" \t\r\n/>")) stop[static_cast<unsigned char>(c)] = true;
  return stop;
}();

// How far the check of the characters runs ahead of the markup: a block
// that stays in the cache between the two.
constexpr std::size_t kCheckAhead = std::size_t{16} << 10;

class Scanner {
 public:
  // The whole text, or its first `end` bytes (the first range of a long
  // document).
  explicit Scanner(std::string_view text, std::size_t end = kNone)
      : text_(text), end_(end == kNone ? text.size() : end) {}
  // A later range of a long document, [begin, end), which starts at a start
  // tag of the units (named `unitName`) and is read as a pass from the
  // document's start would read it there, the root open and no unit: at a
  // depth not known yet (RangeEnd says how it went).
  Scanner(std::string_view text, std::size_t begin, std::size_t end, std::string_view unitName)
      : text_(text), begin_(begin), end_(end), depth_(kRangeDepth), minDepth_(kRangeDepth), rootSeen_(true) {
    scan_.unitName = std::string(unitName);
  }

  // The characters are checked a block ahead of the markup, so that the
  // bytes are read from memory once; a fault of the characters anywhere is
  // the one told, before any of the markup (the markup is only what a text
  // of allowed characters holds), so where the markup stops early the
  // characters of the rest are checked all the same.
  Scan Run() {
    checkedTo_ = begin_;
    if (Markup()) Characters(end_);
    if (scan_.faultAt != kNone) scan_.shaped = false;
    return std::move(scan_);
  }

  // Only the markup up to the root's start tag: what the document's units
  // are named, before the document is cut into ranges.
  Scan Prolog() {
    stopAfterRoot_ = true;
    checkedTo_ = end_;
    Markup();
    return std::move(scan_);
  }

  RangeEnd Ended() const {
    RangeEnd end;
    end.stoppedAt = scan_.faultAt == kNone ? stoppedAt_ : kNone;
    end.depth = depth_;
    end.minDepth = minDepth_;
    end.tagAfterMin = tagAfterMin_;
    end.rootSeen = rootSeen_;
    end.rootClosed = rootClosed_;
    end.broken = broken_;
    end.inUnit = inUnit_;
    end.spaceAfterUnits = lastUnitEnd_ != kNone && OnlySpace(lastUnitEnd_, end_);
    return end;
  }

 private:
  bool Fault(std::size_t at, std::string reason) {
    scan_.faultAt = at;
    scan_.fault = std::move(reason);
    return false;
  }

  bool StartsWith(std::size_t at, std::string_view prefix) const {
    return text_.compare(at, prefix.size(), prefix) == 0;
  }

  bool OnlySpace(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      const char c = text_[i];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return false;
    }
    return true;
  }

  // A unit starts at `at`: the start of a run unless only white space
  // stands between it and the unit before (while the bytes are at hand).
  void UnitStarts(std::size_t at) {
    if (lastUnitEnd_ == kNone || !OnlySpace(lastUnitEnd_, at)) scan_.runStarts.push_back(scan_.units.size());
  }
  void UnitEnds(std::size_t start, std::size_t end) {
    scan_.units.emplace_back(start, end);
    lastUnitEnd_ = end;
  }

  // Well-formed UTF-8 of characters XML allows, from checkedTo_ to `to` (or
  // the end of the character that spans it), checkedTo_ moved on.
  bool Characters(std::size_t to) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t size = end_;
    std::size_t i = checkedTo_;
    while (i < to) {
      // Eight bytes at a time while none is a control character or past
      // ASCII, then straight to the first that is (as above, a borrow marks
      // only bytes after it).
      while (i + 8 <= to) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        constexpr std::uint64_t kHigh = 0x8080808080808080u, kSpace = 0x2020202020202020u;
        const std::uint64_t marks = (word | ((word - kSpace) & ~word)) & kHigh;
        if (marks != 0) {
          i += static_cast<std::size_t>(std::countr_zero(marks) >> 3);
          break;
        }
        i += 8;
      }
      if (i >= to) break;
      const unsigned lead = bytes[i];
      if (lead < 0x80) {
        if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') {
          return Fault(i, NotAChar(lead, "the character "));
        }
        ++i;
        continue;
      }
      // Two bytes (U+0080 to U+07FF, every one a character XML allows), as
      // accented letters are, without the general reading.
      if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size && (bytes[i + 1] & 0xC0) == 0x80) {
        i += 2;
        continue;
      }
      // Three bytes from U+1000 on, as Chinese and Japanese are: each a
      // character XML allows but the surrogates (ED A0 to ED BF, left to
      // the general reading) and U+FFFE and U+FFFF (EF BF BE and EF BF BF).
      if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 2 < size && (bytes[i + 1] & 0xC0) == 0x80 &&
          (bytes[i + 2] & 0xC0) == 0x80 && !(lead == 0xEF && bytes[i + 1] == 0xBF && bytes[i + 2] >= 0xBE)) {
        i += 3;
        continue;
      }
      const Utf8Sequence read = ReadUtf8(bytes + i, size - i);
      switch (read.fault) {
        case Utf8Fault::kNone:
          break;
        case Utf8Fault::kContinuation:
          return Fault(i, "malformed UTF-8: a continuation byte where a character should start");
        case Utf8Fault::kNoStart:
          return Fault(i, "malformed UTF-8: a byte that starts no character");
        case Utf8Fault::kCutShort:
          return Fault(i, "malformed UTF-8: a character cut short");
        case Utf8Fault::kOverlong:
          return Fault(i, "malformed UTF-8: an overlong form");
        case Utf8Fault::kPastMax:
          return Fault(i, "malformed UTF-8: a value past U+10FFFF");
      }
      if (!IsXmlChar(read.point)) return Fault(i, NotAChar(read.point, "the character "));
      i += read.length;
    }
    checkedTo_ = i;
    return true;
  }

  // The '&' at `at` starts one of the five predefined entities or a
  // reference to a character XML allows; `next` is set after it.
  bool Reference(std::size_t at, std::size_t& next) {
    const XmlReference read = ReadXmlReference(text_, at);
    if (read.kind == XmlReferenceKind::kStray) return Stray(at);
    if (read.kind == XmlReferenceKind::kNotAChar) return Fault(at, NotAChar(read.value, "a character reference to "));
    next = read.next;
    return true;
  }

  bool Stray(std::size_t at) {
    return Fault(at, "'&' that starts no character reference or predefined entity (write & as &amp;)");
  }

  // The first byte from `i` on, before `end`, that the markup pass stops at
  // in text ('&', '<', ']'), or `end`: eight bytes at a time while none is.
  std::size_t NextInText(std::size_t i, std::size_t end) const {
    const char* bytes = text_.data();
    while (i + 8 <= end) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      const std::uint64_t marks = BytesThatAre(word, '<') | BytesThatAre(word, '&') | BytesThatAre(word, ']');
      if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks) >> 3);
      i += 8;
    }
    while (i < end && !kMarkup[static_cast<unsigned char>(bytes[i])]) ++i;
    return i;
  }

  // References in text and attribute values, comments, CDATA sections and
  // processing instructions passed over, no document type declaration, no
  // "]]>" in text.  Where a construct is not closed the pass stops: the
  // parser refuses that.  A construct may run past the range's end, into
  // the rest of the text.
  // False where a character was refused.
  bool Markup() {
    const std::size_t size = text_.size();
    std::size_t i = begin_;
    while (i < end_) {
      if (i >= checkedTo_ && !Characters(std::min(end_, i + kCheckAhead))) return false;
      i = NextInText(i, std::min(end_, checkedTo_));
      if (i == checkedTo_ && i < end_) continue;
      if (i == end_) break;
      if (text_[i] == ']') {
        if (StartsWith(i, "]]>")) {
          Fault(i, "\"]]>\" in text, which XML allows only to close a CDATA section (write > as &gt;)");
          return true;
        }
        ++i;
        continue;
      }
      if (text_[i] == '&') {
        if (!Reference(i, i)) return true;
        continue;
      }
      std::size_t end = kNone;
      const char next = i + 1 < size ? text_[i + 1] : '\0';
      if (next == '!' && StartsWith(i, "<!--")) {
        end = text_.find("-->", i + 4);
        if (end != kNone) end += 3;
      } else if (next == '!' && StartsWith(i, "<![CDATA[")) {
        end = text_.find("]]>", i + 9);
        if (end != kNone) end += 3;
      } else if (next == '?') {
        end = text_.find("?>", i + 2);
        if (end != kNone) end += 2;
      } else if (next == '!') {
        Fault(i, "a document type declaration (<!DOCTYPE ...>), which XLIFF does not use: strandel reads no DTD and "
                 "defines no entities");
        return true;
      } else {
        // A tag, to its '>' outside quoted values, whose references are checked.
        std::size_t k = i + 1;
        while (k < size) {
          while (k < size && !kInTag[static_cast<unsigned char>(text_[k])]) ++k;
          if (k == size) break;
          const char c = text_[k];
          if (c == '>') {
            end = k + 1;
            break;
          }
          // A quoted value, to its closing quote.
          for (++k; k < size && text_[k] != c; ++k) {
            if (text_[k] == '&') {
              std::size_t after = 0;
              if (!Reference(k, after)) return true;
              k = after - 1;
            }
          }
          if (k < size) ++k;
        }
        if (end != kNone) Element(i, end);
      }
      if (end == kNone) return true;
      i = end;
      if (stopAfterRoot_ && rootSeen_) break;
    }
    stoppedAt_ = i;
    scan_.shaped = rootSeen_ && rootClosed_ && !broken_ && !inUnit_;
    return true;
  }

  // The name of the tag whose "<" (or "</") ends just before `from`.
  std::string_view NameAt(std::size_t from) const {
    std::size_t end = from;
    while (end < text_.size() && !kNameEnd[static_cast<unsigned char>(text_[end])]) ++end;
    return text_.substr(from, end - from);
  }

  // A tag has been read: the least depth and whether a tag came after it.
  void NoteDepth() {
    if (depth_ < minDepth_) {
      minDepth_ = depth_;
      tagAfterMin_ = false;
    } else {
      tagAfterMin_ = true;
    }
  }

  // Follows the elements: the root, its version (by the namespace names in
  // its start tag) and the name of its units, and the span of each unit.
  // `tagEnd` is after the tag's ">".
  void Element(std::size_t at, std::size_t tagEnd) {
    const bool endTag = text_[at + 1] == '/';
    if (endTag) {
      if (depth_ == 0) {
        broken_ = true;
        return;
      }
      --depth_;
      if (inUnit_ && depth_ == unitDepth_) {
        UnitEnds(unitStart_, tagEnd);
        inUnit_ = false;
      }
      if (depth_ == 0) rootClosed_ = true;
      NoteDepth();
      return;
    }
    const bool empty = text_[tagEnd - 2] == '/';
    const std::string_view name = NameAt(at + 1);
    if (depth_ == 0) {
      if (rootSeen_) {
        broken_ = true;
        return;
      }
      rootSeen_ = true;
      scan_.rootName = name;
      scan_.rootStartTag = text_.substr(at, tagEnd - at);
      const std::size_t colon = name.find(':');
      const std::string prefix(colon == kNone ? std::string_view() : name.substr(0, colon + 1));
      const bool v12 = scan_.rootStartTag.find(kXliff12Namespace) != kNone;
      const bool v20 = scan_.rootStartTag.find(kXliff20Namespace) != kNone;
      if (v12 != v20) scan_.unitName = prefix + (v12 ? "trans-unit" : "unit");
      if (empty) rootClosed_ = true;
    } else if (!inUnit_ && !scan_.unitName.empty() && name == scan_.unitName) {
      UnitStarts(at);
      if (empty) {
        UnitEnds(at, tagEnd);
      } else {
        inUnit_ = true;
        unitStart_ = at;
        unitDepth_ = depth_;
      }
    }
    if (!empty) ++depth_;
    NoteDepth();
  }

  std::string_view text_;
  std::size_t begin_ = 0, end_ = 0;
  Scan scan_;
  std::size_t depth_ = 0;
  std::size_t minDepth_ = 0;
  bool tagAfterMin_ = false;
  bool rootSeen_ = false, rootClosed_ = false, broken_ = false;
  bool inUnit_ = false;
  std::size_t unitStart_ = 0, unitDepth_ = 0;
  bool stopAfterRoot_ = false;
  std::size_t stoppedAt_ = kNone;
  std::size_t checkedTo_ = 0;  // the characters before it are checked
  std::size_t lastUnitEnd_ = kNone;
};

// The units of a document read in slices.  The parser reads the skeleton
// of the document (everything but the units, each unit left as an empty
// element of its name) and, one after the other, slices of the units: the
// root's start tag as it stands (so that its namespace declarations hold),
// the units of the slice one after the other as they stand in the text, and
// the root's end tag.  Each slice holds whole units, so the parser sees
// every unit as in the whole document; the tree of a slice is gone once the
// walk asks for a unit of the next one.  A long document read in ranges
// has the units of each range read in slices of their own, [first, last).
class UnitSlices {
 public:
  UnitSlices(std::string_view text, const Scan& scan, std::size_t sliceBytes, std::size_t first = 0,
             std::size_t last = kNone)
      : text_(text),
        scan_(scan),
        sliceBytes_(sliceBytes),
        last_(last == kNone ? scan.units.size() : last),
        sliceEnd_(first) {}

  // The end of the slice that starts with unit `first`, among the units
  // before `last`: whole units until they hold `sliceBytes` (at least one).
  static std::size_t SliceEnd(const Scan& scan, std::size_t first, std::size_t last, std::size_t sliceBytes) {
    std::size_t bytes = 0;
    std::size_t end = first;
    while (end < last && (end == first || bytes < sliceBytes)) {
      bytes += scan.units[end].second - scan.units[end].first;
      ++end;
    }
    return end;
  }

  // The skeleton's text; placeholders_ gets the place of each unit's name
  // in it (where the parser puts an element's offset).
  std::string Skeleton() {
    std::string skeleton;
    std::size_t from = 0;
    for (const auto& [start, end] : scan_.units) {
      skeleton.append(text_, from, start - from);
      skeleton += '<';
      placeholders_.push_back(skeleton.size());
      skeleton += scan_.unitName;
      skeleton += "/>";
      from = end;
    }
    skeleton.append(text_, from, kNone);
    return skeleton;
  }

  // The unit of the skeleton's placeholder `placeholder` and its place in
  // the text; an empty node where the slice cannot be read.
  pugi::xml_node Unit(const pugi::xml_node& placeholder, std::size_t& origin) {
    std::size_t k = 0;
    if (!Placeholder(placeholder, k)) return {};
    while (k >= sliceEnd_) {
      if (!NextSlice()) return {};
    }
    while (childIndex_ < k && child_) {
      child_ = child_.next_sibling();
      ++childIndex_;
    }
    origin = scan_.units[k].first;
    return child_;
  }

  // Parses the slices the walk did not ask for: units at places no unit is
  // read from must still be well-formed, as they are when the whole
  // document is read.
  bool Finish() {
    while (sliceEnd_ < last_) {
      if (!NextSlice()) return false;
    }
    return true;
  }

  // The number of the unit whose placeholder is `placeholder`, the walk
  // asking for them in document order; false for a node that is none.
  bool Placeholder(const pugi::xml_node& placeholder, std::size_t& k) {
    const std::ptrdiff_t offset = placeholder.offset_debug();
    while (next_ < placeholders_.size() && static_cast<std::ptrdiff_t>(placeholders_[next_]) < offset) ++next_;
    if (next_ == placeholders_.size() || static_cast<std::ptrdiff_t>(placeholders_[next_]) != offset) return false;
    k = next_++;
    return true;
  }

  // The next slice parsed: units [sliceStart(), sliceEnd()), the first of
  // them first(); false where it cannot be read.
  bool NextSlice() {
    const std::size_t first = sliceEnd_;
    const std::size_t end = SliceEnd(scan_, first, last_, sliceBytes_);
    buffer_.assign(scan_.rootStartTag.begin(), scan_.rootStartTag.end());
    for (std::size_t k = first; k < end; ++k) {
      buffer_.insert(buffer_.end(), text_.begin() + static_cast<std::ptrdiff_t>(scan_.units[k].first),
                     text_.begin() + static_cast<std::ptrdiff_t>(scan_.units[k].second));
    }
    const std::string close = "</" + std::string(scan_.rootName) + ">";
    buffer_.insert(buffer_.end(), close.begin(), close.end());
    if (!slice_.load_buffer_inplace(buffer_.data(), buffer_.size(), kParseFlags, pugi::encoding_utf8)) return false;
    child_ = slice_.document_element().first_child();
    childIndex_ = sliceStart_ = first;
    sliceEnd_ = end;
    // Exactly one element per unit, and nothing else.
    std::size_t count = 0;
    for (pugi::xml_node node = child_; node; node = node.next_sibling()) {
      if (node.type() != pugi::node_element) return false;
      ++count;
    }
    return count == end - first;
  }
  bool more() const { return sliceEnd_ < last_; }
  std::size_t sliceStart() const { return sliceStart_; }
  std::size_t sliceEnd() const { return sliceEnd_; }
  pugi::xml_node first() const { return child_; }

 private:
  std::string_view text_;
  const Scan& scan_;
  std::size_t sliceBytes_;
  std::size_t last_;
  std::vector<std::size_t> placeholders_;
  std::size_t next_ = 0;      // the first placeholder not yet asked for
  std::size_t sliceEnd_;  // the units before it are in this slice or an earlier one
  std::size_t sliceStart_ = 0;
  std::vector<char> buffer_;
  pugi::xml_document slice_;
  pugi::xml_node child_;
  std::size_t childIndex_ = 0;
};

// The skeleton of a long document read in ranges, for the walk that plans
// which units are read: each run of units with nothing but white space
// between them left as one empty element of their name.  The parser keeps
// no text of white space alone in a skeleton, so the walk meets the units
// of a run one after the other as siblings, with nothing between them:
// meeting the run's element is meeting each of them in turn.
class UnitRuns {
 public:
  UnitRuns(std::string_view text, const Scan& scan) : text_(text), scan_(scan) {}

  std::string Skeleton() {
    std::string skeleton;
    std::size_t from = 0;
    const std::size_t units = scan_.units.size();
    for (std::size_t r = 0; r < scan_.runStarts.size(); ++r) {
      const std::size_t i = scan_.runStarts[r];
      const std::size_t j = r + 1 < scan_.runStarts.size() ? scan_.runStarts[r + 1] : units;
      skeleton.append(text_, from, scan_.units[i].first - from);
      skeleton += '<';
      placeholders_.push_back(skeleton.size());
      starts_.push_back(i);
      skeleton += scan_.unitName;
      skeleton += "/>";
      from = scan_.units[j - 1].second;
    }
    starts_.push_back(units);
    skeleton.append(text_, from, kNone);
    return skeleton;
  }

  // The units [first, last) of the run whose element is `placeholder`, the
  // walk asking for them in document order; false for a node that is none.
  bool Run(const pugi::xml_node& placeholder, std::size_t& first, std::size_t& last) {
    const std::ptrdiff_t offset = placeholder.offset_debug();
    while (next_ < placeholders_.size() && static_cast<std::ptrdiff_t>(placeholders_[next_]) < offset) ++next_;
    if (next_ == placeholders_.size() || static_cast<std::ptrdiff_t>(placeholders_[next_]) != offset) return false;
    first = starts_[next_];
    last = starts_[next_ + 1];
    ++next_;
    return true;
  }

 private:
  std::string_view text_;
  const Scan& scan_;
  std::vector<std::size_t> placeholders_;
  std::vector<std::size_t> starts_;  // each run's first unit, then the number of units
  std::size_t next_ = 0;
};

class Reader {
 public:
  // `slices`, when given, holds the units of a document read in slices;
  // `document` is then its skeleton.
  Reader(std::string_view text, ExchangeFile& file, Warnings& warnings, ExchangeReadStatus& status,
         UnitSlices* slices = nullptr)
      : text_(text), file_(file), warnings_(warnings), status_(status), slices_(slices) {}

  // Reads the document; the warnings are told only once all of it is read
  // (TellWarnings).
  bool Read(const pugi::xml_document& document) { return ReadRoot(document); }
  void TellWarnings() {
    for (std::string& line : again_) warnings_.Add("IDs given more than once", std::move(line));
    TellMarkupWarnings(markupLines_, warnings_);
  }
  static void TellMarkupWarnings(std::vector<std::string>& lines, Warnings& warnings) {
    for (std::string& line : lines) warnings.Add("entries whose inline markup is left out", std::move(line));
  }

  // Reads the skeleton of `runs` without its units: `plan` gets the number
  // of each unit the walk reads, in order.
  bool Plan(const pugi::xml_document& skeleton, UnitRuns& runs, std::vector<std::size_t>& plan) {
    runs_ = &runs;
    plan_ = &plan;
    return ReadRoot(skeleton);
  }

  // For a range of a long document: units read as in the document that
  // `planner` planned, each into a slot of the caller's.  While every ID is
  // larger than the one before, none can have come before; the first that
  // is not leaves the range to a pass over the whole document (false).
  void ReadAs(const Reader& planner) {
    prefix_ = planner.prefix_;
    v20_ = planner.v20_;
  }
  bool ReadUnit(const pugi::xml_node& unit, std::size_t origin, ExchangeEntry& slot) {
    origin_ = origin;
    slot_ = &slot;
    return v20_ ? Unit20(unit) : Unit12(unit);
  }
  bool anyKept() const { return anyKept_; }
  std::uint32_t firstId() const { return firstId_; }
  std::uint32_t lastId() const { return lastId_; }
  std::vector<std::string>& markupLines() { return markupLines_; }

 private:
  // The unit element itself, for the one met in the walk, and its place:
  // in a skeleton the unit comes from its slice.
  pugi::xml_node Resolve(const pugi::xml_node& node) {
    if (slices_ == nullptr) {
      origin_ = static_cast<std::size_t>(std::max<std::ptrdiff_t>(node.offset_debug() - 1, 0));
      return node;
    }
    return slices_->Unit(node, origin_);
  }

  // The unit of the walk: read, or in a plan, its number noted.
  bool UnitAt(const pugi::xml_node& node) {
    if (plan_ != nullptr) {
      std::size_t first = 0, last = 0;
      if (!runs_->Run(node, first, last)) return false;
      for (std::size_t k = first; k < last; ++k) plan_->push_back(k);
      return true;
    }
    const pugi::xml_node unit = Resolve(node);
    return v20_ ? Unit20(unit) : Unit12(unit);
  }

  bool ReadRoot(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    if (root.empty()) return Fail(document, "no root element");
    const std::string_view name = root.name();
    const std::size_t colon = name.find(':');
    std::string xmlns = "xmlns";
    if (colon != kNone) {
      prefix_ = std::string(name.substr(0, colon + 1));
      xmlns += ':';
      xmlns.append(name.substr(0, colon));
    }
    if (name.substr(prefix_.size()) != "xliff") {
      return Fail(root, "the root element is <" + std::string(name) + ">, not <xliff>");
    }
    const std::string_view ns = root.attribute(xmlns.c_str()).value();
    if (ns == kXliff12Namespace) return Read12(root);
    if (ns == kXliff20Namespace) return Read20(root);
    if (ns.empty()) return Fail(root, "<xliff> has no namespace, so its version is not known");
    return Fail(root, "<xliff> is in the namespace \"" + std::string(ns) + "\", neither XLIFF 1.2's (" +
                          std::string(kXliff12Namespace) + ") nor XLIFF 2.0's (" +
                          std::string(kXliff20Namespace) + ")");
  }

  bool Fail(const pugi::xml_node& node, std::string reason) {
    std::ptrdiff_t offset = node.offset_debug();
    // An element's offset is that of its name; its place is its "<".
    if (node.type() == pugi::node_element && offset > 0) --offset;
    if (offset >= 0) Locate(text_, static_cast<std::size_t>(offset), status_);
    status_.ok = false;
    status_.reason = std::move(reason);
    return false;
  }

  // Whether `node` is the XLIFF element `local`.
  bool Is(const pugi::xml_node& node, std::string_view local) const {
    if (node.type() != pugi::node_element) return false;
    const std::string_view name = node.name();
    return name.size() == prefix_.size() + local.size() && name.substr(0, prefix_.size()) == prefix_ &&
           name.substr(prefix_.size()) == local;
  }
  // Whether `node` is an element of the XLIFF namespace (one of its own
  // prefix, or unprefixed under a default namespace).
  bool IsXliff(const pugi::xml_node& node) const {
    const std::string_view name = node.name();
    if (prefix_.empty()) return name.find(':') == kNone;
    return name.substr(0, prefix_.size()) == prefix_;
  }
  // "<name>", the element's local name.
  std::string Tag(const pugi::xml_node& node) const {
    std::string tag = "<";
    tag += Local(node);
    tag += '>';
    return tag;
  }
  // The name without the XLIFF prefix (the whole name where it has
  // another, or none under a prefixed root).
  std::string Local(const pugi::xml_node& node) const {
    const std::string_view name = node.name();
    if (name.size() < prefix_.size() || name.substr(0, prefix_.size()) != prefix_) return std::string(name);
    return std::string(name.substr(prefix_.size()));
  }

  // The next node after `node` in document order, within `top`, not
  // entering `node`'s children unless `enter`; an empty node at the end.
  static pugi::xml_node Next(pugi::xml_node node, const pugi::xml_node& top, bool enter) {
    if (enter && node.first_child()) return node.first_child();
    while (node != top) {
      if (node.next_sibling()) return node.next_sibling();
      node = node.parent();
    }
    return pugi::xml_node();
  }

  // The UTF-8 of a parser's string appended as code units.
  void Append(const char* value, std::u16string& out) {
    std::size_t invalid = 0;  // none: the scan checked every byte
    DecodeUtf8Leniently(value, out, invalid);
  }

  // The text of <source> or <target>: its character data and the inline
  // markup the top of the file lists.
  bool InlineText(const pugi::xml_node& element, std::u16string& out) {
    for (pugi::xml_node node = element.first_child(); node;) {
      bool enter = false;
      switch (node.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
          Append(node.value(), out);
          break;
        case pugi::node_element: {
          const std::string local = Local(node);
          if (!IsXliff(node)) {
            std::string what = "<";
            what += node.name();
            return Fail(node, what + "> inside " + Tag(element) + ", which is no XLIFF markup for plain text");
          }
          if (local == "g" || local == "mrk" || (v20_ && local == "pc")) {
            enter = true;
            // 1.2's segment marks only say where a tool split the text.
            if (local != "mrk" || v20_ || std::string_view(node.attribute("mtype").value()) != "seg") {
              LeftOut(element, local);
            }
          } else if (v20_ && (local == "sm" || local == "em")) {
            LeftOut(element, local);  // markers: no text
          } else if (v20_ && local == "cp") {
            if (!CodePoint(node, out)) return false;
          } else {
            return Fail(node, Tag(node) + " inside " + Tag(element) + ": inline codes have no place in a plain string");
          }
          break;
        }
        default:
          break;
      }
      node = Next(node, element, enter);
    }
    return true;
  }

  // Markup around text (<g>, an annotation's <mrk>, 2.0's <pc>, <sm/>,
  // <em/>) that the entry leaves out: a talk table's string has no place
  // for it.  The unit's warning names the sides and the elements.
  void LeftOut(const pugi::xml_node& element, const std::string& local) {
    (Is(element, "target") ? markupInTarget_ : markupInSource_) = true;
    const std::string tag = "<" + local + ">";
    if (markup_.find(tag) != std::string::npos) return;
    if (!markup_.empty()) markup_ += ", ";
    markup_ += tag;
  }

  // <cp hex="XXXX"/>: one code unit, given as one to six hexadecimal digits
  // of a value up to U+FFFF (a value past it is a character XML allows,
  // which has no business in <cp/>).
  bool CodePoint(const pugi::xml_node& node, std::u16string& out) {
    const std::string_view hex = node.attribute("hex").value();
    char32_t value = 0;
    bool good = !hex.empty() && hex.size() <= 6;
    for (const char c : hex) {
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else {
        good = false;
      }
      value = value << 4 | digit;
    }
    if (!good || value > 0xFFFF) return Fail(node, "<cp> without hex=\"XXXX\" (a code unit in hexadecimal)");
    out.push_back(static_cast<char16_t>(value));
    return true;
  }

  // A unit's ID: a decimal number, signed as the text layouts write it or
  // unsigned.
  bool Id(const pugi::xml_node& unit, const char* nameAttribute, std::uint32_t& id) {
    pugi::xml_attribute attribute = unit.attribute(nameAttribute);
    if (!attribute) attribute = unit.attribute("id");
    if (!attribute) return Fail(unit, Tag(unit) + " without an id");
    const std::string_view value = attribute.value();
    if (!ParseExchangeId(value, id)) {
      return Fail(unit, Tag(unit) + " " + attribute.name() + "=\"" + std::string(value.substr(0, 40)) +
                            "\" is not an ID (a decimal number)");
    }
    return true;
  }

  // The unit's notes: those marked as the previous source text, and the
  // others joined by line feeds.
  void Note(const pugi::xml_node& note, const char* markAttribute, ExchangeEntry& entry) {
    if (std::string_view(note.attribute(markAttribute).value()) == kPreviousSourceNote) {
      entry.hasPreviousSource = true;
      entry.previousSource.clear();
      for (pugi::xml_node node = note.first_child(); node; node = Next(node, note, true)) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
          Append(node.value(), entry.previousSource);
        }
      }
      return;
    }
    if (hasNotes_) entry.notes += '\n';
    hasNotes_ = true;
    for (pugi::xml_node node = note.first_child(); node; node = node.next_sibling()) {
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) entry.notes += node.value();
    }
  }

  // Adds the entry unless its ID came before; `origin` is the unit's place
  // in the text.  While every ID is larger than the one before (as a table
  // gives them) no ID can have come before, and none is remembered; the
  // first that is not makes a set of those so far.
  bool Keep(std::size_t origin, ExchangeEntry&& entry) {
    if (slot_ != nullptr) {
      if (anyKept_ && entry.id <= lastId_) return false;
      if (!anyKept_) firstId_ = entry.id;
      anyKept_ = true;
      lastId_ = entry.id;
      Kept(entry);
      *slot_ = std::move(entry);
      return true;
    }
    bool again = false;
    if (rising_ && (file_.entries.empty() || entry.id > file_.entries.back().id)) {
      // new
    } else {
      if (rising_) {
        rising_ = false;
        seen_.reserve(2 * file_.entries.size());
        for (const ExchangeEntry& kept : file_.entries) seen_.insert(kept.id);
      }
      again = !seen_.insert(entry.id).second;
    }
    if (again) {
      // Units come in document order, so the lines are counted in one pass.
      again_.push_back("ID " + FormatExchangeId(entry.id) + " (line " + std::to_string(lines_.LineOf(origin)) +
                       ") again: the later unit is left out");
      return true;
    }
    Kept(entry);
    file_.entries.push_back(std::move(entry));
    return true;
  }

  // What becomes of an entry kept: no target unless translated, and the
  // warning of the markup it lost.
  void Kept(ExchangeEntry& entry) {
    if (!entry.translated) entry.target.clear();
    if (!markup_.empty()) {
      const char* sides = markupInSource_ ? (markupInTarget_ ? "the source's and the target's" : "the source's")
                                          : "the target's";
      markupLines_.push_back("ID " + FormatExchangeId(entry.id) + ": " + sides + " inline markup (" + markup_ +
                             ") is left out, its text kept");
    }
  }

  void StartUnit() {
    hasNotes_ = false;
    markup_.clear();
    markupInSource_ = markupInTarget_ = false;
  }

  // A language attribute: "und" (undetermined, what the writer gives an
  // unknown language) is the empty tag of the model.
  static std::string Language(const pugi::xml_node& node, const char* attribute) {
    std::string tag = node.attribute(attribute).value();
    if (tag == kXliffUnknownLanguage) tag.clear();
    return tag;
  }

  bool Read12(const pugi::xml_node& root) {
    v20_ = false;
    bool first = true;
    for (pugi::xml_node file = root.first_child(); file; file = file.next_sibling()) {
      if (!Is(file, "file")) continue;
      if (first) {
        file_.sourceLanguage = Language(file, "source-language");
        file_.targetLanguage = Language(file, "target-language");
        file_.hasTargets = !file_.targetLanguage.empty();
        first = false;
      }
      pugi::xml_node body;
      for (pugi::xml_node child = file.first_child(); child; child = child.next_sibling()) {
        if (Is(child, "body")) body = child;
      }
      if (!body) return Fail(file, "<file> without <body>");
      for (pugi::xml_node node = body.first_child(); node;) {
        bool enter = false;
        if (Is(node, "group")) {
          enter = true;
        } else if (Is(node, "trans-unit")) {
          if (!UnitAt(node)) return false;
        }
        node = Next(node, body, enter);
      }
    }
    if (first) return Fail(root, "<xliff> without <file>");
    return true;
  }

  bool Unit12(const pugi::xml_node& unit) {
    if (!unit) return false;
    ExchangeEntry entry;
    StartUnit();
    if (!Id(unit, "resname", entry.id)) return false;
    entry.obsolete = std::string_view(unit.attribute("restype").value()) == kObsoleteRestype;
    bool hasSource = false, hasTarget = false;
    std::string_view state;
    for (pugi::xml_node child = unit.first_child(); child; child = child.next_sibling()) {
      if (Is(child, "source")) {
        if (hasSource) return Fail(child, "a second <source> in one <trans-unit>");
        hasSource = true;
        if (!InlineText(child, entry.source)) return false;
      } else if (Is(child, "target")) {
        if (hasTarget) return Fail(child, "a second <target> in one <trans-unit>");
        hasTarget = true;
        file_.hasTargets = true;
        state = child.attribute("state").value();
        if (!InlineText(child, entry.target)) return false;
      } else if (Is(child, "note")) {
        Note(child, "from", entry);
      }
    }
    if (!hasSource) return Fail(unit, "<trans-unit> without <source>");
    if (hasTarget) {
      if (state == "new" || state == "needs-translation") {
        entry.translated = false;
      } else if (state.substr(0, 13) == "needs-review-") {
        entry.translated = entry.fuzzy = true;
      } else if (!state.empty()) {
        entry.translated = true;
      } else {
        entry.translated = !entry.target.empty() || std::string_view(unit.attribute("approved").value()) == "yes";
      }
    }
    return Keep(origin_, std::move(entry));
  }

  bool Read20(const pugi::xml_node& root) {
    v20_ = true;
    file_.xliff20 = true;
    file_.sourceLanguage = Language(root, "srcLang");
    file_.targetLanguage = Language(root, "trgLang");
    // trgLang is there exactly when the document holds targets ("und" when
    // their language is not known).
    file_.hasTargets = static_cast<bool>(root.attribute("trgLang"));
    bool any = false;
    for (pugi::xml_node file = root.first_child(); file; file = file.next_sibling()) {
      if (!Is(file, "file")) continue;
      any = true;
      for (pugi::xml_node node = file.first_child(); node;) {
        bool enter = false;
        if (Is(node, "group")) {
          enter = true;
        } else if (Is(node, "unit")) {
          if (!UnitAt(node)) return false;
        }
        node = Next(node, file, enter);
      }
    }
    if (!any) return Fail(root, "<xliff> without <file>");
    return true;
  }

  bool Unit20(const pugi::xml_node& unit) {
    if (!unit) return false;
    ExchangeEntry entry;
    StartUnit();
    if (!Id(unit, "name", entry.id)) return false;
    entry.obsolete = std::string_view(unit.attribute("type").value()) == kObsoleteType;
    std::size_t segments = 0, translated = 0, fuzzy = 0;
    for (pugi::xml_node child = unit.first_child(); child; child = child.next_sibling()) {
      if (Is(child, "notes")) {
        for (pugi::xml_node note = child.first_child(); note; note = note.next_sibling()) {
          if (Is(note, "note")) Note(note, "category", entry);
        }
        continue;
      }
      const bool segment = Is(child, "segment");
      if (!segment && !Is(child, "ignorable")) continue;
      pugi::xml_node source, target;
      for (pugi::xml_node part = child.first_child(); part; part = part.next_sibling()) {
        if (Is(part, "source")) {
          if (source) return Fail(part, "a second <source> in one " + Tag(child));
          source = part;
        } else if (Is(part, "target")) {
          if (target) return Fail(part, "a second <target> in one " + Tag(child));
          target = part;
        }
      }
      if (!source) return Fail(child, Tag(child) + " without <source>");
      const std::size_t sourceStart = entry.source.size();
      if (!InlineText(source, entry.source)) return false;
      const std::size_t targetStart = entry.target.size();
      if (target && !InlineText(target, entry.target)) return false;
      if (target && segment) file_.hasTargets = true;
      if (!segment) {
        // An ignorable's target is its source where it has none.
        if (!target) entry.target.append(entry.source, sourceStart, kNone);
        continue;
      }
      ++segments;
      std::string_view state = child.attribute("state").value();
      if (state.empty()) state = "initial";
      if (!target) continue;
      if (state == "translated" || state == "reviewed" || state == "final") {
        ++translated;
      } else if (std::string_view(child.attribute("subState").value()) == kFuzzySubState ||
                 entry.target.size() > targetStart) {
        ++fuzzy;
      }
    }
    if (segments == 0) return Fail(unit, "<unit> without <segment>");
    entry.translated = translated + fuzzy > 0;
    entry.fuzzy = entry.translated && translated < segments;
    return Keep(origin_, std::move(entry));
  }

  std::string_view text_;
  ExchangeFile& file_;
  Warnings& warnings_;
  ExchangeReadStatus& status_;
  std::string prefix_;  // "x:" where the root is <x:xliff>
  bool v20_ = false;
  UnitSlices* slices_;
  std::size_t origin_ = 0;  // the place of the unit being read
  bool rising_ = true;      // every ID so far larger than the one before
  std::unordered_set<std::uint32_t> seen_;
  std::vector<std::string> again_;  // the warnings of IDs given again, told once the whole file is read
  LineCounter<char> lines_{text_.data()};
  bool hasNotes_ = false;  // of the unit being read
  // The inline markup the unit being read leaves out ("<g>, <mrk>"), and where.
  std::string markup_;
  bool markupInSource_ = false, markupInTarget_ = false;
  std::vector<std::string> markupLines_;  // its warnings, told with the others
  // Reading a skeleton's plan (Plan).
  UnitRuns* runs_ = nullptr;
  std::vector<std::size_t>* plan_ = nullptr;
  // Reading units of a range (ReadUnit): the slot of the unit being read
  // and the IDs kept.
  ExchangeEntry* slot_ = nullptr;
  bool anyKept_ = false;
  std::uint32_t firstId_ = 0, lastId_ = 0;
};

}  // namespace

namespace {

ExchangeReadStatus Refused(std::string_view text, std::size_t at, std::string reason) {
  ExchangeReadStatus status;
  status.ok = false;
  Locate(text, at, status);
  status.reason = std::move(reason);
  return status;
}

// UTF-16, as CAT tools may save XLIFF: with its byte-order mark, or
// without one, known by its first character, "<" (the start of the XML
// declaration or of the root), as XML tells encodings apart.
enum class Utf16Form { kNotUtf16, kLittleEndian, kBigEndian };

Utf16Form Utf16FormOf(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return Utf16Form::kNotUtf16;
  if ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == '<' && bytes[1] == 0)) return Utf16Form::kLittleEndian;
  if ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0 && bytes[1] == '<')) return Utf16Form::kBigEndian;
  return Utf16Form::kNotUtf16;
}

// The UTF-16 text as UTF-8 (its byte-order mark left out), which the checks
// and the parser then read as they read a UTF-8 file.  Each character stays
// one character, so a line and column counted in the UTF-8 are the file's.
// An odd byte at the end or a surrogate without its other half is no UTF-16
// text: refused at its place.
bool DecodeUtf16(const std::uint8_t* bytes, std::size_t size, Utf16Form form, std::string& out,
                 ExchangeReadStatus& status) {
  const bool big = form == Utf16Form::kBigEndian;
  auto unit = [&](std::size_t at) {
    return static_cast<char16_t>(big ? bytes[at] << 8 | bytes[at + 1] : bytes[at] | bytes[at + 1] << 8);
  };
  std::size_t at = unit(0) == 0xFEFF ? 2 : 0;
  out.clear();
  out.reserve(size / 2 * 3);
  const std::size_t end = size - size % 2;
  while (at < end) {
    const char16_t first = unit(at);
    char32_t point = first;
    std::size_t length = 2;
    if (IsHighSurrogate(first) && at + 4 <= end && IsLowSurrogate(unit(at + 2))) {
      point = CombineSurrogates(first, unit(at + 2));
      length = 4;
    } else if (IsHighSurrogate(first) || IsLowSurrogate(first)) {
      status = Refused(out, out.size(),
                       "an unpaired surrogate (the UTF-16 code unit " + Hex4(first) + "), which XML 1.0 does not allow");
      return false;
    }
    char utf8[kMaxUtf8Bytes];
    out.append(utf8, PutUtf8(utf8, point));
    at += length;
  }
  if (size % 2 != 0) {
    status = Refused(out, out.size(), "an odd number of bytes, which UTF-16 text never has");
    return false;
  }
  return true;
}

// For a file that is not UTF-8: what its XML declaration says it is, when
// that is another encoding (" (the XML declaration names ISO-8859-1 ...)"),
// else nothing.
std::string DeclaredEncodingNote(std::string_view text) {
  if (!text.starts_with("<?xml")) return {};
  const std::string_view declaration = text.substr(0, text.find("?>"));
  const std::size_t name = declaration.find("encoding");
  if (name == kNone) return {};
  const std::size_t quote = declaration.find_first_of("\"'", name);
  if (quote == kNone) return {};
  const std::size_t close = declaration.find(declaration[quote], quote + 1);
  if (close == kNone) return {};
  const std::string_view encoding = declaration.substr(quote + 1, close - quote - 1);
  std::string lower(encoding);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "utf-8" || lower == "utf8") return {};
  return " (the XML declaration names the encoding " + std::string(encoding.substr(0, 40)) +
         ": strandel reads XLIFF in UTF-8 or UTF-16; save it as UTF-8)";
}

// The whole document at once: the parser's tree of all of it.  Every
// refusal is found and worded here.
ExchangeReadStatus ReadWhole(std::string_view text, ExchangeFile& file, Warnings& warnings) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
  if (!parsed) return Refused(text, static_cast<std::size_t>(parsed.offset), parsed.description());
  ExchangeReadStatus status;
  Reader reader(text, file, warnings, status);
  if (reader.Read(document)) {
    reader.TellWarnings();
  } else {
    file.entries.clear();
  }
  return status;
}

// The document in slices (UnitSlices); false, with nothing said, where
// anything is refused.
bool ReadSliced(std::string_view text, const Scan& scan, std::size_t sliceBytes, ExchangeFile& file,
                Warnings& warnings) {
  UnitSlices slices(text, scan, sliceBytes);
  std::string skeleton = slices.Skeleton();
  pugi::xml_document document;
  // The skeleton's whitespace is of no use (the units' text is in the slices).
  if (!document.load_buffer_inplace(skeleton.data(), skeleton.size(), pugi::parse_default, pugi::encoding_utf8)) {
    return false;
  }
  ExchangeReadStatus status;
  Reader reader(text, file, warnings, status, &slices);
  if (!reader.Read(document) || !slices.Finish()) return false;
  reader.TellWarnings();
  return true;
}

// The text a document is read as (UTF-8, its byte-order mark left out): the
// file's bytes, or a UTF-16 file's text turned into UTF-8 in `decoded`;
// false, with the refusal in `status`, for a file in neither.
bool TextOf(const std::uint8_t* bytes, std::size_t size, std::string& decoded, std::string_view& text,
            ExchangeReadStatus& status) {
  if (size >= 4 && ((bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) ||
                    (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF))) {
    status.ok = false;
    status.line = status.column = 1;
    status.reason = "the file is UTF-32; strandel reads XLIFF in UTF-8 or UTF-16 (save it as UTF-8)";
    return false;
  }
  if (const Utf16Form form = Utf16FormOf(bytes, size); form != Utf16Form::kNotUtf16) {
    if (!DecodeUtf16(bytes, size, form, decoded, status)) return false;
    text = decoded;
    return true;
  }
  const std::size_t mark = exchange_internal::SkipUtf8Bom(bytes, size);
  text = std::string_view(reinterpret_cast<const char*>(bytes) + mark, size - mark);
  return true;
}

// The document in one pass: the checks, then the units in slices, or the
// whole document at once where that is refused or cannot be.
ExchangeReadStatus ReadInOnePass(std::string_view text, std::size_t sliceBytes, ExchangeFile& file,
                                 Warnings& warnings) {
  Scan scan = Scanner(text).Run();
  if (scan.faultAt != kNone) {
    if (scan.fault.starts_with("malformed UTF-8")) scan.fault += DeclaredEncodingNote(text);
    return Refused(text, scan.faultAt, std::move(scan.fault));
  }
  if (sliceBytes != 0 && scan.shaped && !scan.units.empty()) {
    // Where anything is refused, the whole document is read again to say
    // what and where (no warning was told yet).
    if (ReadSliced(text, scan, sliceBytes, file, warnings)) return {};
    file = ExchangeFile{};
  }
  return ReadWhole(text, file, warnings);
}

// The most threads a document is read on.
constexpr std::size_t kRangeThreads = 4;

// Whether a start tag of the units (named `unitName`) starts at `at`.
bool IsUnitStart(std::string_view text, std::size_t at, std::string_view unitName) {
  const std::size_t after = at + 1 + unitName.size();
  return at < text.size() && text[at] == '<' && after < text.size() &&
         text.compare(at + 1, unitName.size(), unitName) == 0 && kNameEnd[static_cast<unsigned char>(text[after])];
}

// A long document read in ranges side by side.
//
// Each range but the last ends where the next starts, at a start tag of
// the units; the checks run over every range at once, a later range at a
// depth counted from where it starts.  Put together, the ranges are the
// one pass over the whole text exactly when the pass over each range ended
// at its end, outside any construct and any unit (so that the start tag
// there is a unit's in one pass too), and the depths add up: the root open
// until the last range, and no tag after it closes.  Then the skeleton is
// read, as in one pass, for the units its walk reads, and the ranges read
// their units side by side, each in slices of its own, each slice's
// entries a piece of the file (handed to `taker` as it is read, or put in
// their places in `file`).  While the IDs rise from each unit to the next,
// as a table gives them, none can have come before, and the entries are
// those of one pass; the first that does not rise, a fault anywhere, or
// anything else not as one pass would have it, and the answer is false:
// the document is then to be read in one pass, which says what and where.
// `took` tells whether a piece was handed to the taker.  The ranges are
// read on up to `threads` threads.
class RangeReading {
 public:
  RangeReading(std::string_view text, std::span<const std::size_t> cuts, std::size_t threads, std::size_t sliceBytes,
               ExchangeFile& file, EntryTaker* taker)
      : text_(text), cuts_(cuts), threads_(threads), sliceBytes_(sliceBytes), file_(file), taker_(taker) {}

  bool Read(Warnings& warnings) {
    if (cuts_.empty() || sliceBytes_ == 0 || !Scan()) return false;
    // The skeleton, read for its languages and the units its walk reads.
    UnitRuns runs(text_, whole_);
    std::string skeleton = runs.Skeleton();
    pugi::xml_document document;
    if (!document.load_buffer_inplace(skeleton.data(), skeleton.size(), pugi::parse_default, pugi::encoding_utf8)) {
      return false;
    }
    ExchangeReadStatus status;
    Warnings none;
    Reader planner(text_, file_, none, status);
    plan_.reserve(whole_.units.size());
    if (!planner.Plan(document, runs, plan_)) return false;
    document.reset();
    std::string().swap(skeleton);
    return ReadUnits(planner, warnings);
  }

  bool took() const { return std::find(took_.begin(), took_.end(), 1) != took_.end(); }

 private:
  // work(k) for each range, on up to kRangeThreads threads, each taking
  // the next range not yet taken: a thread that the system gives less time
  // than the others takes fewer ranges.
  template <typename Work>
  void ForEachRange(const Work& work) {
    std::atomic<std::size_t> next{0};
    RunInParts(std::min(parts_, threads_), [&](std::size_t) {
      for (std::size_t k = next.fetch_add(1); k < parts_; k = next.fetch_add(1)) work(k);
    });
  }

  // The checks over the ranges side by side, put together in whole_.
  bool Scan() {
    const strandel::Scan prolog = Scanner(text_).Prolog();
    if (prolog.faultAt != kNone || prolog.unitName.empty()) return false;
    const std::size_t rootEnd =
        static_cast<std::size_t>(prolog.rootStartTag.data() - text_.data()) + prolog.rootStartTag.size();
    bounds_.push_back(0);
    for (const std::size_t cut : cuts_) {
      if (cut <= bounds_.back() || cut < rootEnd || !IsUnitStart(text_, cut, prolog.unitName)) return false;
      bounds_.push_back(cut);
    }
    bounds_.push_back(text_.size());
    parts_ = bounds_.size() - 1;
    std::vector<strandel::Scan> scans(parts_);
    std::vector<RangeEnd> ends(parts_);
    ForEachRange([&](std::size_t k) {
      if (k == 0) {
        Scanner scanner(text_, bounds_[1]);
        scans[k] = scanner.Run();
        ends[k] = scanner.Ended();
      } else {
        Scanner scanner(text_, bounds_[k], bounds_[k + 1], prolog.unitName);
        scans[k] = scanner.Run();
        ends[k] = scanner.Ended();
      }
    });
    const RangeEnd& head = ends[0];
    if (scans[0].faultAt != kNone || head.stoppedAt != bounds_[1] || !head.rootSeen || head.rootClosed ||
        head.broken || head.inUnit || scans[0].unitName != prolog.unitName) {
      return false;
    }
    std::size_t depth = head.depth;
    for (std::size_t k = 1; k < parts_; ++k) {
      const RangeEnd& end = ends[k];
      if (scans[k].faultAt != kNone || end.stoppedAt != bounds_[k + 1] || end.broken || end.inUnit ||
          scans[k].units.empty() || scans[k].units.front().first != bounds_[k]) {
        return false;
      }
      // The least depth the range came down to, counted from the root: below
      // zero an end tag closed nothing; at zero the root closed, which only
      // the last range may do, with no tag after it.
      if (depth + end.minDepth < kRangeDepth) return false;
      const bool closes = depth + end.minDepth == kRangeDepth;
      if (closes != (k + 1 == parts_) || (closes && end.tagAfterMin)) return false;
      depth = depth + end.depth - kRangeDepth;
    }
    whole_.rootName = scans[0].rootName;
    whole_.rootStartTag = scans[0].rootStartTag;
    whole_.unitName = scans[0].unitName;
    whole_.shaped = true;
    std::size_t units = 0;
    for (const strandel::Scan& scan : scans) units += scan.units.size();
    whole_.units.reserve(units);
    firstUnit_.push_back(0);
    for (std::size_t k = 0; k < parts_; ++k) {
      strandel::Scan& scan = scans[k];
      // A range's first unit continues the run before it where only white
      // space came after the last unit of the range before.
      const std::size_t skip = k > 0 && ends[k - 1].spaceAfterUnits ? 1 : 0;
      for (std::size_t r = skip; r < scan.runStarts.size(); ++r) {
        whole_.runStarts.push_back(whole_.units.size() + scan.runStarts[r]);
      }
      whole_.units.insert(whole_.units.end(), scan.units.begin(), scan.units.end());
      firstUnit_.push_back(whole_.units.size());
      std::vector<std::pair<std::size_t, std::size_t>>().swap(scan.units);
    }
    return true;
  }

  // The planned units read, range by range side by side.
  bool ReadUnits(const Reader& planner, Warnings& warnings) {
    // Each range's first piece (a piece a slice) and first entry.
    std::vector<std::size_t> firstPiece(parts_ + 1, 0), firstEntry(parts_ + 1, plan_.size());
    for (std::size_t k = 0; k < parts_; ++k) {
      std::size_t slices = 0;
      for (std::size_t u = firstUnit_[k]; u < firstUnit_[k + 1];
           u = UnitSlices::SliceEnd(whole_, u, firstUnit_[k + 1], sliceBytes_)) {
        ++slices;
      }
      firstPiece[k + 1] = firstPiece[k] + slices;
      const auto planned = std::lower_bound(plan_.begin(), plan_.end(), firstUnit_[k]);
      firstEntry[k] = static_cast<std::size_t>(planned - plan_.begin());
    }
    if (taker_ == nullptr) {
      exchange_internal::MakeSlots(file_.entries, plan_.size(), parts_);
    }
    std::vector<ExchangeFile> shapes(parts_);
    std::vector<std::vector<std::string>> markup(parts_);
    std::vector<char> good(parts_, 0), any(parts_, 0);
    std::vector<std::uint32_t> firstIds(parts_, 0), lastIds(parts_, 0);
    took_.assign(parts_, 0);
    std::atomic<bool> failed{false};
    ForEachRange([&](std::size_t k) {
      ExchangeReadStatus status;
      Warnings none;
      Reader reader(text_, shapes[k], none, status);
      reader.ReadAs(planner);
      UnitSlices slices(text_, whole_, sliceBytes_, firstUnit_[k], firstUnit_[k + 1]);
      std::vector<ExchangeEntry> buffer;
      std::size_t next = firstEntry[k];  // the plan's next unit
      std::size_t piece = firstPiece[k];
      bool ok = true;
      while (ok && slices.more()) {
        if (failed.load(std::memory_order_relaxed) || !slices.NextSlice()) {
          ok = false;
          break;
        }
        const std::size_t from = slices.sliceStart(), to = slices.sliceEnd();
        std::size_t planEnd = next;
        while (planEnd < plan_.size() && plan_[planEnd] < to) ++planEnd;
        ExchangeEntry* slots = nullptr;
        if (taker_ != nullptr) {
          buffer.resize(planEnd - next);
          slots = buffer.data();
        } else {
          slots = file_.entries.data() + next;
        }
        std::size_t used = 0;
        pugi::xml_node node = slices.first();
        for (std::size_t u = from; u < to && ok; ++u, node = node.next_sibling()) {
          if (next + used < planEnd && plan_[next + used] == u) {
            ok = reader.ReadUnit(node, whole_.units[u].first, slots[used]);
            ++used;
          }
        }
        if (!ok) break;
        if (taker_ != nullptr) {
          took_[k] = 1;
          taker_->Take(piece, std::span<ExchangeEntry>(buffer.data(), used));
        }
        ++piece;
        next = planEnd;
      }
      if (!ok) failed.store(true, std::memory_order_relaxed);
      good[k] = ok ? 1 : 0;
      any[k] = reader.anyKept() ? 1 : 0;
      firstIds[k] = reader.firstId();
      lastIds[k] = reader.lastId();
      markup[k] = std::move(reader.markupLines());
    });
    if (std::find(good.begin(), good.end(), 0) != good.end()) return false;
    // The IDs rise across the ranges too.
    bool anyBefore = false;
    std::uint32_t last = 0;
    for (std::size_t k = 0; k < parts_; ++k) {
      if (any[k] == 0) continue;
      if (anyBefore && firstIds[k] <= last) return false;
      anyBefore = true;
      last = lastIds[k];
      if (shapes[k].hasTargets) file_.hasTargets = true;
    }
    for (std::vector<std::string>& lines : markup) Reader::TellMarkupWarnings(lines, warnings);
    return true;
  }

  std::string_view text_;
  std::span<const std::size_t> cuts_;
  std::size_t threads_;
  std::size_t sliceBytes_;
  ExchangeFile& file_;
  EntryTaker* taker_;
  std::vector<std::size_t> bounds_;  // the ranges' starts, then the text's end
  std::size_t parts_ = 0;
  strandel::Scan whole_;                // the checks of the ranges put together
  std::vector<std::size_t> firstUnit_;  // each range's first unit, then their number
  std::vector<std::size_t> plan_;       // the units the skeleton's walk reads, in order
  std::vector<char> took_;
};

// Below this a document is read in one pass: threads cost more than they
// save.  A long one is cut into a few ranges for each thread, so that the
// threads stay busy to the end when one of them is given less time.
constexpr std::size_t kRangesFrom = std::size_t{1} << 20;
constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;
constexpr std::size_t kRangesPerThread = 4;

}  // namespace

std::vector<std::size_t> XliffRangeCuts(std::string_view text, std::size_t parts) {
  std::vector<std::size_t> cuts;
  const Scan prolog = Scanner(text).Prolog();
  if (prolog.faultAt != kNone || prolog.unitName.empty()) return cuts;
  const std::size_t rootEnd =
      static_cast<std::size_t>(prolog.rootStartTag.data() - text.data()) + prolog.rootStartTag.size();
  const std::string start = "<" + prolog.unitName;
  // Each cut at the first start tag of a unit at or past its share of the text.
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t at = std::max({text.size() / parts * k, rootEnd, cuts.empty() ? std::size_t{0} : cuts.back() + 1});
    while ((at = text.find(start, at)) != kNone && !IsUnitStart(text, at, prolog.unitName)) ++at;
    if (at == kNone) break;
    cuts.push_back(at);
  }
  return cuts;
}

namespace {

// The document's text read in ranges at `cuts` where it can be (none: in
// one pass) on up to `threads` threads, its entries handed to `taker` when
// given, else kept in `file`.
ExchangeReadStatus ReadTextInRanges(std::string_view text, std::span<const std::size_t> cuts, std::size_t threads,
                                    std::size_t sliceBytes, ExchangeFile& file, EntryTaker* taker, Warnings& warnings,
                                    bool* inRanges) {
  if (inRanges != nullptr) *inRanges = false;
  if (!cuts.empty()) {
    RangeReading reading(text, cuts, threads, sliceBytes, file, taker);
    if (reading.Read(warnings)) {
      if (inRanges != nullptr) *inRanges = true;
      return {};
    }
    if (reading.took()) taker->Restart();
    file = ExchangeFile{};
  }
  const ExchangeReadStatus status = ReadInOnePass(text, sliceBytes, file, warnings);
  if (taker != nullptr) {
    if (status.ok) taker->Take(0, std::span<ExchangeEntry>(file.entries.data(), file.entries.size()));
    LargeVector<ExchangeEntry>().swap(file.entries);
  }
  return status;
}

// ReadXliff and ReadXliffInto: a long document in ranges side by side.
ExchangeReadStatus ReadDocument(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker* taker,
                                Warnings& warnings) {
  file = ExchangeFile{};
  std::string decoded;
  std::string_view text;
  ExchangeReadStatus status;
  if (!TextOf(bytes, size, decoded, text, status)) return status;
  std::vector<std::size_t> cuts;
  const std::size_t threads = ThreadsFor(text.size(), kBytesPerThread, kRangeThreads);
  if (text.size() >= kRangesFrom) cuts = XliffRangeCuts(text, kRangesPerThread * threads);
  return ReadTextInRanges(text, cuts, threads, kXliffSliceBytes, file, taker, warnings, nullptr);
}

}  // namespace

ExchangeReadStatus ReadXliffInRanges(const std::uint8_t* bytes, std::size_t size, std::span<const std::size_t> cuts,
                                     std::size_t sliceBytes, ExchangeFile& file, EntryTaker* taker,
                                     Warnings& warnings, bool* inRanges) {
  if (inRanges != nullptr) *inRanges = false;
  file = ExchangeFile{};
  std::string decoded;
  std::string_view text;
  ExchangeReadStatus status;
  if (!TextOf(bytes, size, decoded, text, status)) return status;
  return ReadTextInRanges(text, cuts, kRangeThreads, sliceBytes, file, taker, warnings, inRanges);
}

ExchangeReadStatus ReadXliffInSlices(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file,
                                     Warnings& warnings, std::size_t sliceBytes) {
  file = ExchangeFile{};
  std::string decoded;
  std::string_view text;
  ExchangeReadStatus status;
  if (!TextOf(bytes, size, decoded, text, status)) return status;
  return ReadInOnePass(text, sliceBytes, file, warnings);
}

ExchangeReadStatus ReadXliff(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings) {
  return ReadDocument(bytes, size, file, nullptr, warnings);
}

ExchangeReadStatus ReadXliffInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                                 Warnings& warnings) {
  return ReadDocument(bytes, size, file, &taker, warnings);
}

}  // namespace strandel

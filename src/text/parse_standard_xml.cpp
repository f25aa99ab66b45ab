// Reading standard XML (-e) with an XML parser.
//
// The text is handed to the parser as UTF-8 whatever its encoding: a UTF-16
// file is converted first (a surrogate alone in three bytes, as -u writes
// it), a UTF-8 file is checked first, so that malformed UTF-8 is refused with
// its offset instead of passing through the parser unnoticed.  Offsets in
// that UTF-8 text give the line and column of a fault (columns count
// characters, from 1).
//
// The parser keeps whitespace-only text (a string of blanks must survive),
// turns line breaks into LF as XML requires (the writer writes CR as
// "&#13;", which stays CR), decodes entities and character references, and
// reads CDATA sections; comments and processing instructions are skipped.
// Whitespace and other text between the elements of the list is ignored.
//
// The parser is lenient where XML is not, and some of that would change a
// string silently, so one pass of our own over the text comes first (Scan):
// every character must be one XML 1.0 allows (a raw control character is
// not), every '&' must start one of the five predefined entities or a
// character reference, and a character reference must name a character XML
// allows (the parser turns "&#0;" into the C string's end, cutting the
// string there).  A code unit that XML cannot carry has its own form,
// <tlkUnit hex="0000"/>, and the refusal names it.
//
// Memory: the parser builds a tree of the whole document, about 64 bytes a
// node and nine nodes an entry (the elements, their text and the indentation
// between them), many times the text itself.  So the same pass also finds
// the root element <tlkList> and the places between its children, and the
// list is read in slices of a few hundred kilobytes: the parser reads the
// text around the list (the prolog, the root's own tags and what follows
// it), then each slice wrapped in a <tlkList> of its own, and the tree of a
// slice is gone before the next one is built.  Memory is then the UTF-8 text
// and the entries read, whatever the number of elements.  Each slice holds
// whole children of the root, so the parser sees every element exactly as
// in the whole document.  Where anything is refused, the whole document is
// read again at once, the way it was always read, so that every refusal
// names the same fault with the same words as before; where our pass cannot
// tell the shape of the text, the whole document is read at once from the
// start.
#include <pugixml.hpp>

#include <algorithm>

#include "text/text.h"

namespace strandel {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// The size of a slice of the list; an element larger than this is a slice
// of its own.
constexpr std::size_t kSliceBytes = std::size_t{256} << 10;
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata;

// Line and column (from 1) of byte `offset` in the UTF-8 text.
void Locate(std::string_view text, std::size_t offset, XmlFailure& failure) {
  const TextPlace place = PlaceInUtf8(text, offset);
  failure.line = place.line;
  failure.column = place.column;
}

// What a character XML does not allow is, and how to write its code unit
// instead.  `how` is "the character " for one standing in the text, "a
// character reference to " for a reference.
std::string NotAChar(char32_t value, std::string_view how) {
  if (value > 0x10FFFF) return std::string(how) + "a value past U+10FFFF, which is no character";
  std::string what = "U+" + Hex4(value);
  if (value < 0x20) {
    what += " (a control character)";
  } else if (value >= 0xD800 && value <= 0xDFFF) {
    what += " (a surrogate)";
  }
  return std::string(how) + what + ", which XML 1.0 does not allow; write the code unit as <tlkUnit hex=\"" +
         Hex4(value) + "\"/>";
}

// The first character XML does not allow standing raw in the UTF-8 text
// (which is well-formed UTF-8, or WTF-8 where a surrogate stands alone):
// its offset, or kNone.  A raw control character makes a document malformed
// just as its reference does, and the parser takes most of them as text.
std::size_t FindRawNonChar(std::string_view text, char32_t& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = bytes[i];
    if (b < 0x20) {
      if (b == '\t' || b == '\n' || b == '\r') continue;
      value = b;
      return i;
    }
    if (b == 0xED && i + 2 < text.size() && bytes[i + 1] >= 0xA0) {  // ED A0..BF xx: a surrogate
      value = 0xD000 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu);
      return i;
    }
    if (b == 0xEF && i + 2 < text.size() && bytes[i + 1] == 0xBF && bytes[i + 2] >= 0xBE) {
      value = bytes[i + 2] == 0xBE ? 0xFFFE : 0xFFFF;
      return i;
    }
  }
  return kNone;
}

// What our own pass found: the first fault of the text (a character XML
// does not allow, a stray '&', a reference to a character XML does not
// allow), and the shape of the document for reading the list in slices.
struct Scan {
  std::size_t faultAt = kNone;
  std::string fault;
  bool shaped = false;             // the root element found, opened and closed
  std::size_t rootStart = 0;       // its "<"
  std::size_t contentStart = 0;    // just after its start tag
  std::size_t contentEnd = 0;      // its end tag's "<"
  std::vector<std::size_t> slices;  // contentStart, the cuts between children, contentEnd
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  Scan Run() {
    char32_t raw = 0;
    const std::size_t rawAt = FindRawNonChar(text_, raw);
    Walk();
    // The first fault in the text of the two kinds.
    if (rawAt != kNone && rawAt < scan_.faultAt) {
      scan_.faultAt = rawAt;
      scan_.fault = NotAChar(raw, "the character ");
    }
    if (scan_.faultAt != kNone) scan_.shaped = false;
    if (scan_.shaped) scan_.slices.push_back(scan_.contentEnd);
    return std::move(scan_);
  }

 private:
  bool StartsWith(std::size_t at, std::string_view prefix) const {
    return text_.compare(at, prefix.size(), prefix) == 0;
  }

  // The end of a construct that `close` ends, searched from `from`; kNone
  // when the text ends first (the parser refuses that).
  std::size_t After(std::string_view close, std::size_t from) const {
    const std::size_t at = text_.find(close, from);
    return at == kNone ? kNone : at + close.size();
  }

  // Records the first fault; false to stop the walk.
  bool Fault(std::size_t at, std::string reason) {
    scan_.faultAt = at;
    scan_.fault = std::move(reason);
    return false;
  }

  // The '&' at `at` must start "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" or
  // a character reference ("&#" decimal digits ";" or "&#x" hexadecimal
  // digits ";") to a character XML allows.  The parser keeps any other '&'
  // as it stands, and XML calls such a document malformed.  Sets `next`
  // after the reference.
  bool Reference(std::size_t at, std::size_t& next) {
    const XmlReference read = ReadXmlReference(text_, at);
    if (read.kind == XmlReferenceKind::kStray) return Stray(at);
    if (read.kind == XmlReferenceKind::kNotAChar) return Fault(at, NotAChar(read.value, "a character reference to "));
    next = read.next;
    return true;
  }

  bool Stray(std::size_t at) {
    return Fault(at, "'&' that starts no entity or character reference (write & as &amp;)");
  }

  // A start or end tag from its "<" at `at`: its end after the ">", kNone
  // when the text ends first.  Quoted attribute values may hold ">" and
  // markup such as "<!--", and their references are checked.
  std::size_t Tag(std::size_t at, bool& empty) {
    char quote = 0;
    for (std::size_t i = at + 1; i < text_.size(); ++i) {
      const char c = text_[i];
      if (quote != 0) {
        if (c == quote) {
          quote = 0;
        } else if (c == '&') {
          std::size_t next = 0;
          if (!Reference(i, next)) return kNone;
          i = next - 1;
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        empty = text_[i - 1] == '/';
        return i + 1;
      }
    }
    return kNone;
  }

  // A declaration (<!DOCTYPE ...>, and those of its internal subset) from
  // its "<!" at `at`: its end after the ">", kNone when the text ends first.
  // Brackets nest the internal subset; quoted literals, comments and
  // processing instructions in it may hold ">" and "[", and references in
  // the declaration are checked as everywhere outside comments.
  std::size_t Declaration(std::size_t at) {
    std::size_t depth = 0;
    std::size_t i = at + 2;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, i + 1);
        if (close == kNone) return kNone;
        for (std::size_t k = i + 1; k < close; ++k) {
          std::size_t next = 0;
          if (text_[k] == '&') {
            if (!Reference(k, next)) return kNone;
            k = next - 1;
          }
        }
        i = close + 1;
      } else if (c == '&') {
        if (!Reference(i, i)) return kNone;
      } else if (StartsWith(i, "<!--")) {
        i = After("-->", i + 4);
        if (i == kNone) return kNone;
      } else if (StartsWith(i, "<?")) {
        i = After("?>", i + 2);
        if (i == kNone) return kNone;
      } else if (c == '[') {
        ++depth;
        ++i;
      } else if (c == ']') {
        if (depth > 0) --depth;
        ++i;
      } else if (c == '>' && depth == 0) {
        return i + 1;
      } else {
        ++i;
      }
    }
    return kNone;
  }

  // A cut may stand where the root's content is at depth 1 again; one is
  // taken once a slice has grown large enough.
  void MayCut(std::size_t at) {
    if (at - scan_.slices.back() >= kSliceBytes) scan_.slices.push_back(at);
  }

  // One pass over the text: references checked, the markup that hides them
  // (comments, CDATA sections, processing instructions) skipped, and the
  // elements counted to find the root and the places between its children.
  // Stops at the first fault; leaves `shaped` false where the text ends
  // inside a construct or closes more than it opened (the parser then says
  // what is wrong).
  void Walk() {
    const std::size_t size = text_.size();
    std::size_t depth = 0;
    bool rootOpen = false, rootDone = false;
    std::size_t i = 0;
    while (i < size) {
      const std::size_t next = text_.find_first_of("&<", i);
      if (next == kNone) break;
      i = next;
      if (text_[i] == '&') {
        if (!Reference(i, i)) return;
        continue;
      }
      std::size_t end = kNone;
      if (StartsWith(i, "<!--")) {
        end = After("-->", i + 4);
      } else if (StartsWith(i, "<![CDATA[")) {
        end = After("]]>", i + 9);
      } else if (StartsWith(i, "<?")) {
        end = After("?>", i + 2);
      } else if (StartsWith(i, "<!")) {
        end = Declaration(i);
      } else if (StartsWith(i, "</")) {
        const std::size_t close = text_.find('>', i + 2);
        if (close == kNone || depth == 0) return;
        end = close + 1;
        --depth;
        if (rootOpen && depth == 0) {
          rootOpen = false;
          rootDone = true;
          scan_.contentEnd = i;
        } else if (rootOpen && depth == 1) {
          MayCut(end);
        }
      } else {
        bool empty = false;
        end = Tag(i, empty);
        if (end == kNone) return;
        if (!rootOpen && !rootDone) {
          scan_.rootStart = i;
          scan_.contentStart = end;
          scan_.slices.push_back(end);
          if (empty) {
            rootDone = true;
            scan_.contentEnd = end;
          } else {
            rootOpen = true;
          }
        } else if (rootOpen && empty && depth == 1) {
          MayCut(end);
        }
        if (!empty) ++depth;
      }
      if (end == kNone) return;
      i = end;
    }
    scan_.shaped = rootDone;
  }

  std::string_view text_;
  Scan scan_;
};

class Reader {
 public:
  // `text`, if given, is the text the parser read, for the place of a fault.
  Reader(const std::string_view* text, XmlFailure& failure) : text_(text), failure_(failure) {}

  bool Fail(const pugi::xml_node& node, std::string reason) {
    std::ptrdiff_t offset = node.offset_debug();
    // An element's offset is that of its name; its place is its "<".
    if (node.type() == pugi::node_element && offset > 0) --offset;
    if (text_ != nullptr && offset >= 0) Locate(*text_, static_cast<std::size_t>(offset), failure_);
    failure_.reason = std::move(reason);
    return false;
  }

  // The code units of a parser's UTF-8 string appended to `out`.
  bool Append(const pugi::xml_node& node, const char* value, std::u16string& out) {
    Utf8Failure bad;
    const std::string_view bytes(value);
    if (!DecodeUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), units_, bad, false)) {
      return Fail(node, "the text holds " + bad.reason);
    }
    out += units_;
    return true;
  }

  // The text of <tlkID> or <tlkString>: character data and
  // <tlkUnit hex="XXXX"/>, the form the writer gives code units that XML
  // cannot carry, in an ID text as in a string.
  bool ReadUnits(const pugi::xml_node& element, std::u16string& text) {
    for (const pugi::xml_node& child : element.children()) {
      switch (child.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
          if (!Append(child, child.value(), text)) return false;
          break;
        case pugi::node_element: {
          if (std::string_view(child.name()) != "tlkUnit") {
            return Fail(child, std::string("<") + child.name() + "> inside <" + element.name() +
                                   ">; only <tlkUnit/> may stand there");
          }
          if (!child.first_child().empty()) return Fail(child, "<tlkUnit> is not empty");
          const std::string_view hex = child.attribute("hex").value();
          char16_t unit = 0;
          bool good = hex.size() == 4;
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
            unit = static_cast<char16_t>(static_cast<unsigned>(unit) << 4 | digit);
          }
          if (!good) return Fail(child, "<tlkUnit> without hex=\"XXXX\" (four hexadecimal digits)");
          text += unit;
          break;
        }
        default:
          break;
      }
    }
    return true;
  }

  bool ReadElement(const pugi::xml_node& element, XmlEntrySink& add) {
    id_.clear();
    string_.clear();
    bool hasId = false, hasString = false;
    for (const pugi::xml_node& child : element.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = child.name();
      if (name == "tlkID") {
        if (hasId) return Fail(child, "a second <tlkID> in one <tlkElement>");
        hasId = true;
        if (!ReadUnits(child, id_)) return false;
      } else if (name == "tlkString") {
        if (hasString) return Fail(child, "a second <tlkString> in one <tlkElement>");
        hasString = true;
        if (!ReadUnits(child, string_)) return false;
      }
    }
    if (!hasId) return Fail(element, "<tlkElement> without <tlkID>");
    add.Add(id_, string_);
    return true;
  }

  bool ReadList(const pugi::xml_node& list, XmlEntrySink& add) {
    for (const pugi::xml_node& element : list.children("tlkElement")) {
      if (!ReadElement(element, add)) return false;
    }
    return true;
  }

 private:
  const std::string_view* text_;
  XmlFailure& failure_;
  // Reused from element to element.
  std::u16string units_, id_, string_;
};

// The whole document at once: the parser's tree of all of it.  Every
// refusal is found and worded here.
bool ReadWhole(std::string_view text, const Scan& scan, XmlEntrySink& add, XmlFailure& failure) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
  if (!parsed) {
    Locate(text, static_cast<std::size_t>(parsed.offset), failure);
    failure.reason = parsed.description();
    return false;
  }
  if (scan.faultAt != kNone) {
    Locate(text, scan.faultAt, failure);
    failure.reason = scan.fault;
    return false;
  }
  Reader reader(&text, failure);
  const pugi::xml_node list = document.document_element();
  if (std::string_view(list.name()) != "tlkList") {
    return reader.Fail(list, list.empty() ? "no <tlkList>" : std::string("the root element is <") + list.name() +
                                                                 ">, not <tlkList>");
  }
  return reader.ReadList(list, add);
}

// The list in slices (see the top of the file).  False on anything refused,
// with nothing said: ReadWhole says it.
bool ReadInSlices(std::string_view text, const Scan& scan, XmlEntrySink& add) {
  XmlFailure unused;
  Reader reader(nullptr, unused);
  std::vector<char> buffer;
  {
    // The text around the list, and that the parser takes the same root.
    buffer.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(scan.contentStart));
    buffer.insert(buffer.end(), text.begin() + static_cast<std::ptrdiff_t>(scan.contentEnd), text.end());
    pugi::xml_document outside;
    if (!outside.load_buffer_inplace(buffer.data(), buffer.size(), kParseFlags, pugi::encoding_utf8)) return false;
    const pugi::xml_node root = outside.document_element();
    if (std::string_view(root.name()) != "tlkList" ||
        root.offset_debug() != static_cast<std::ptrdiff_t>(scan.rootStart) + 1) {
      return false;
    }
  }
  constexpr std::string_view kOpen = "<tlkList>", kClose = "</tlkList>";
  pugi::xml_document slice;
  for (std::size_t k = 0; k + 1 < scan.slices.size(); ++k) {
    const std::string_view part = text.substr(scan.slices[k], scan.slices[k + 1] - scan.slices[k]);
    buffer.assign(kOpen.begin(), kOpen.end());
    buffer.insert(buffer.end(), part.begin(), part.end());
    buffer.insert(buffer.end(), kClose.begin(), kClose.end());
    if (!slice.load_buffer_inplace(buffer.data(), buffer.size(), kParseFlags, pugi::encoding_utf8)) return false;
    if (!reader.ReadList(slice.document_element(), add)) return false;
  }
  return true;
}

// Counts what it hands on.
class Counting final : public XmlEntrySink {
 public:
  explicit Counting(XmlEntrySink& to) : to_(to) {}
  void Add(std::u16string_view id, std::u16string_view text) override {
    to_.Add(id, text);
    ++count;
  }
  std::size_t count = 0;

 private:
  XmlEntrySink& to_;
};

// Hands on all but the first `skip` entries.
class Skipping final : public XmlEntrySink {
 public:
  Skipping(XmlEntrySink& to, std::size_t skip) : to_(to), skip_(skip) {}
  void Add(std::u16string_view id, std::u16string_view text) override {
    if (skip_ == 0) {
      to_.Add(id, text);
    } else {
      --skip_;
    }
  }

 private:
  XmlEntrySink& to_;
  std::size_t skip_;
};

bool ReadDocument(std::string_view text, XmlEntrySink& add, XmlFailure& failure) {
  const Scan scan = Scanner(text).Run();
  if (!scan.shaped) return ReadWhole(text, scan, add, failure);
  Counting counted(add);
  if (ReadInSlices(text, scan, counted)) return true;
  // Refused somewhere: the whole document says where and why.  The entries
  // handed on so far are the first ones it reads too.
  Skipping rest(add, counted.count);
  return ReadWhole(text, scan, rest, failure);
}

// Checks a UTF-8 text as DecodeUtf8 does, without holding its code units:
// it is decoded a block at a time, each block ending before an ASCII byte
// (which no sequence, and no surrogate pair of two three-byte forms, spans).
bool CheckUtf8(const std::uint8_t* bytes, std::size_t size, XmlFailure& failure) {
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  std::u16string units;
  std::size_t from = 0;
  while (from < size) {
    std::size_t to = std::min(size, from + kBlock);
    while (to < size && bytes[to] >= 0x80) ++to;
    Utf8Failure bad;
    if (!DecodeUtf8(bytes + from, to - from, units, bad, from == 0)) {
      const std::size_t offset = from + bad.offset;
      failure.line = 1 + static_cast<std::size_t>(std::count(bytes, bytes + offset, '\n'));
      failure.reason = "malformed UTF-8 at byte " + std::to_string(offset) + ": " + bad.reason;
      return false;
    }
    from = to;
  }
  return true;
}

std::size_t Utf8MarkSize(const std::uint8_t* bytes, std::size_t size) {
  return size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
}

// UTF-16LE bytes (a leading byte-order mark left out, an odd last byte
// ignored) as UTF-8, a surrogate that is not half of a pair in three bytes:
// the bytes AppendUtf8 gives for the same code units.  A first pass counts
// them, so the text takes exactly its size.
LargeVector<char> Utf16LeToUtf8(const std::uint8_t* bytes, std::size_t size) {
  const std::size_t count = size / 2;
  const auto unitAt = [&](std::size_t i) {
    return static_cast<char16_t>(bytes[2 * i] | static_cast<unsigned>(bytes[2 * i + 1]) << 8);
  };
  const std::size_t first = count > 0 && unitAt(0) == u'\xFEFF' ? 1 : 0;
  // Calls `put(value, length)` for each character, `length` its UTF-8 bytes.
  const auto each = [&](auto&& put) {
    for (std::size_t i = first; i < count; ++i) {
      const char16_t unit = unitAt(i);
      char32_t value = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
        const char16_t low = unitAt(i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          value = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00u);
          ++i;
        }
      }
      put(value, value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4);
    }
  };
  std::size_t total = 0;
  each([&](char32_t, std::size_t length) { total += length; });
  LargeVector<char> out;
  out.resize(total);  // left unset: every byte is written below
  char* at = out.data();
  each([&](char32_t value, std::size_t) { at += PutUtf8(at, value); });
  return out;
}

}  // namespace

bool ParseStandardXml(const std::uint8_t* bytes, std::size_t size, bool utf8, XmlEntrySink& add,
                      XmlFailure& failure) {
  failure = XmlFailure();
  if (utf8) {
    if (!CheckUtf8(bytes, size, failure)) return false;
    const std::size_t mark = Utf8MarkSize(bytes, size);
    return ReadDocument(std::string_view(reinterpret_cast<const char*>(bytes) + mark, size - mark), add, failure);
  }
  const LargeVector<char> text = Utf16LeToUtf8(bytes, size);
  return ReadDocument(std::string_view(text.data(), text.size()), add, failure);
}

bool ParseStandardXml(FileBytes& file, bool utf8, XmlEntrySink& add, XmlFailure& failure) {
  if (utf8) return ParseStandardXml(file.data(), file.size(), true, add, failure);
  failure = XmlFailure();
  LargeVector<char> text = Utf16LeToUtf8(file.data(), file.size());
  FileBytes().swap(file);  // the UTF-16 bytes are not looked at again
  return ReadDocument(std::string_view(text.data(), text.size()), add, failure);
}

}  // namespace strandel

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
#include <pugixml.hpp>

#include "text/text.h"

namespace strandel {

namespace {

// Line and column (from 1) of byte `offset` in the UTF-8 text.
void Locate(const std::vector<std::uint8_t>& text, std::size_t offset, XmlFailure& failure) {
  if (offset > text.size()) offset = text.size();
  failure.line = 1;
  failure.column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++failure.line;
      failure.column = 1;
    } else if ((text[i] & 0xC0) != 0x80) {
      ++failure.column;
    }
  }
}

// The XML parser keeps an '&' that starts no reference as it stands; XML
// calls such a document malformed, and a string would come back other than
// meant, so every '&' outside CDATA sections, comments and processing
// instructions must start one of the five predefined entities or a character
// reference.  Returns the offset of the first that does not, or npos.
std::size_t FindStrayAmpersand(const std::vector<std::uint8_t>& text) {
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  std::size_t i = 0;
  while (i < all.size()) {
    const std::size_t next = all.find_first_of("&<", i);
    if (next == std::string_view::npos) break;
    i = next;
    if (all[i] == '<') {
      std::string_view close;
      if (all.compare(i, 9, "<![CDATA[") == 0) close = "]]>";
      if (all.compare(i, 4, "<!--") == 0) close = "-->";
      if (all.compare(i, 2, "<?") == 0) close = "?>";
      if (close.empty()) {
        ++i;
        continue;
      }
      const std::size_t end = all.find(close, i + 2);
      if (end == std::string_view::npos) return std::string_view::npos;  // the parser reports it
      i = end + close.size();
      continue;
    }
    const std::size_t semicolon = all.find(';', i + 1);
    if (semicolon == std::string_view::npos) return i;
    const std::string_view name = all.substr(i + 1, semicolon - i - 1);
    bool good = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
    if (!good && name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      good = !digits.empty();
      for (const char c : digits) good = good && (hex ? isHex(c) : isDigit(c));
    }
    if (!good) return i;
    i = semicolon + 1;
  }
  return std::string_view::npos;
}

class Reader {
 public:
  Reader(const std::vector<std::uint8_t>& text, XmlFailure& failure) : text_(text), failure_(failure) {}

  bool Fail(const pugi::xml_node& node, std::string reason) {
    std::ptrdiff_t offset = node.offset_debug();
    // An element's offset is that of its name; its place is its "<".
    if (node.type() == pugi::node_element && offset > 0) --offset;
    if (offset >= 0) Locate(text_, static_cast<std::size_t>(offset), failure_);
    failure_.reason = std::move(reason);
    return false;
  }

  // The code units of a parser's UTF-8 string appended to `out`.
  bool Append(const pugi::xml_node& node, const char* value, std::u16string& out) {
    std::u16string units;
    Utf8Failure bad;
    const std::string_view bytes(value);
    if (!DecodeUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), units, bad, false)) {
      return Fail(node, "the text holds " + bad.reason);
    }
    out += units;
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
    std::u16string id, text;
    bool hasId = false, hasString = false;
    for (const pugi::xml_node& child : element.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = child.name();
      if (name == "tlkID") {
        if (hasId) return Fail(child, "a second <tlkID> in one <tlkElement>");
        hasId = true;
        if (!ReadUnits(child, id)) return false;
      } else if (name == "tlkString") {
        if (hasString) return Fail(child, "a second <tlkString> in one <tlkElement>");
        hasString = true;
        if (!ReadUnits(child, text)) return false;
      }
    }
    if (!hasId) return Fail(element, "<tlkElement> without <tlkID>");
    add.Add(id, text);
    return true;
  }

 private:
  const std::vector<std::uint8_t>& text_;
  XmlFailure& failure_;
};

}  // namespace

bool ParseStandardXml(const std::uint8_t* bytes, std::size_t size, bool utf8, XmlEntrySink& add,
                      XmlFailure& failure) {
  failure = XmlFailure();
  std::vector<std::uint8_t> text;
  if (utf8) {
    std::u16string units;
    Utf8Failure bad;
    if (!DecodeUtf8(bytes, size, units, bad)) {
      failure.line = bad.line;
      failure.reason = "malformed UTF-8 at byte " + std::to_string(bad.offset) + ": " + bad.reason;
      return false;
    }
    const std::size_t mark = size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    text.assign(bytes + mark, bytes + size);
  } else {
    std::u16string units = DecodeUtf16Le(bytes, size);
    const std::u16string_view view = !units.empty() && units[0] == u'\xFEFF'
                                         ? std::u16string_view(units).substr(1)
                                         : std::u16string_view(units);
    AppendUtf8(text, view);
  }

  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!parsed) {
    Locate(text, static_cast<std::size_t>(parsed.offset), failure);
    failure.reason = parsed.description();
    return false;
  }
  const std::size_t stray = FindStrayAmpersand(text);
  if (stray != std::string_view::npos) {
    Locate(text, stray, failure);
    failure.reason = "'&' that starts no entity or character reference (write & as &amp;)";
    return false;
  }
  Reader reader(text, failure);
  const pugi::xml_node list = document.document_element();
  if (std::string_view(list.name()) != "tlkList") {
    return reader.Fail(list, list.empty() ? "no <tlkList>" : std::string("the root element is <") + list.name() +
                                                                 ">, not <tlkList>");
  }
  for (const pugi::xml_node& element : list.children("tlkElement")) {
    if (!reader.ReadElement(element, add)) return false;
  }
  return true;
}

}  // namespace strandel

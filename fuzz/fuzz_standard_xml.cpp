// Fuzz target: the standard XML reader (-e), on a text that comes from
// outside.
//
// The first byte chooses the encoding (its lowest bit set: UTF-8, else
// UTF-16LE); the rest is the file.  Whatever the bytes, the reader may not
// read out of bounds, leak or crash; a refusal must say where.  What it
// reads must be stable: the entries written again as -e text in the same
// encoding read back as the same entries, every code unit included (the
// writer's escapes and <tlkUnit/> forms carry any string).
//
// Stability alone cannot see a string that the parser cut or changed the
// same way each time (it once took "&#0;" for the end of a string), so what
// the reader accepts is also checked against readings of the document made
// here, independently of the reader and its parser:
//   - every code unit that XML cannot carry comes from a <tlkUnit/>: there
//     are no more of them in the entries than "<tlkUnit" in the text;
//   - a document in the shape the writer gives (elements, attributes, text,
//     references and an XML declaration; no comments, CDATA sections,
//     processing instructions or document type) is decoded here by a plain
//     walk over its tags, and the reader's entries must be exactly those.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_support.h"
#include "text/text.h"
#include "tlk/tlk.h"

namespace strandel::fuzz {
namespace {

class Collect final : public XmlEntrySink {
 public:
  void Add(std::u16string_view id, std::u16string_view text) override {
    entries.push_back(TalkEntry{std::u16string(id), std::u16string(text)});
  }
  EntryList entries;
};

using Rows = std::vector<std::pair<std::u16string, std::u16string>>;

void AppendScalar(std::u16string& out, char32_t value) {
  if (value >= 0x10000) {
    value -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(value));
  }
}

// The text of a document in the writer's shape, decoded the plain way: the
// list's <tlkElement>s, each with the character data of its <tlkID> and
// <tlkString> children (references decoded, CR LF and a lone CR read as LF,
// <tlkUnit hex="XXXX"/> as its unit).  Nothing when the document is not in
// that shape; it is only called on documents the reader accepted.
class PlainDecoder {
 public:
  explicit PlainDecoder(std::string_view text) : text_(text) {}

  std::optional<Rows> Decode() {
    std::size_t i = 0;
    if (text_.substr(0, 5) == "<?xml") {
      i = text_.find("?>");
      if (i == std::string_view::npos) return std::nullopt;
      i += 2;
    }
    while (i < text_.size()) {
      const std::size_t lt = text_.find('<', i);
      if (!Text(text_.substr(i, (lt == std::string_view::npos ? text_.size() : lt) - i))) return std::nullopt;
      if (lt == std::string_view::npos) break;
      // A tag, to its '>' outside quoted values.
      std::size_t gt = lt + 1;
      char quote = 0;
      for (; gt < text_.size(); ++gt) {
        const char c = text_[gt];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (gt >= text_.size()) return std::nullopt;
      if (!Tag(text_.substr(lt + 1, gt - lt - 1))) return std::nullopt;
      i = gt + 1;
    }
    if (!stack_.empty()) return std::nullopt;
    return rows_;
  }

 private:
  // Where the text goes: the <tlkID> or <tlkString> directly inside a
  // <tlkElement> directly inside the root <tlkList>.
  std::u16string* Field() {
    if (!inRoot_ || stack_.size() != 3 || stack_[1] != "tlkElement") return nullptr;
    if (stack_[2] == "tlkID") return &id_;
    if (stack_[2] == "tlkString") return &string_;
    return nullptr;
  }

  bool Text(std::string_view text) {
    std::u16string* field = Field();
    if (field == nullptr) return true;
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '&') {
        const std::size_t semicolon = text.find(';', i);
        if (semicolon == std::string_view::npos) return false;
        const std::string_view name = text.substr(i + 1, semicolon - i - 1);
        static const std::pair<std::string_view, char16_t> kNamed[] = {
            {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}};
        bool named = false;
        for (const auto& [entity, unit] : kNamed) {
          if (name == entity) {
            field->push_back(unit);
            named = true;
          }
        }
        if (!named) {
          if (name.size() < 2 || name[0] != '#') return false;
          const bool hex = name[1] == 'x';
          const std::string digits(name.substr(hex ? 2 : 1));
          if (digits.empty() || digits.size() > 8) return false;
          char* end = nullptr;
          const unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
          if (*end != '\0' || value > 0x10FFFF) return false;
          AppendScalar(*field, static_cast<char32_t>(value));
        }
        i = semicolon + 1;
      } else if (c == '\r') {
        field->push_back(u'\n');
        i += i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
      } else {
        // A run of characters up to the next reference or CR.
        std::size_t end = i;
        while (end < text.size() && text[end] != '&' && text[end] != '\r') ++end;
        std::u16string units;
        Utf8Failure bad;
        if (!DecodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data() + i), end - i, units, bad, false)) {
          return false;
        }
        *field += units;
        i = end;
      }
    }
    return true;
  }

  bool Tag(std::string_view tag) {
    if (tag.empty() || tag[0] == '!' || tag[0] == '?') return false;  // not the writer's shape
    if (tag[0] == '/') {
      if (stack_.empty()) return false;
      if (inRoot_ && stack_.size() == 2 && stack_[1] == "tlkElement") {
        rows_.emplace_back(id_, string_);
      }
      stack_.pop_back();
      if (stack_.empty() && inRoot_) {
        inRoot_ = false;
        rootDone_ = true;
      }
      return true;
    }
    const bool empty = tag.back() == '/';
    if (empty) tag.remove_suffix(1);
    const std::size_t nameEnd = tag.find_first_of(" \t\r\n");
    const std::string name(tag.substr(0, nameEnd));
    if (name == "tlkUnit" && Field() != nullptr) {
      // Exactly hex="XXXX" (or in single quotes) after the name.
      std::string_view rest = nameEnd == std::string_view::npos ? std::string_view() : tag.substr(nameEnd);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                               rest.front() == '\n')) {
        rest.remove_prefix(1);
      }
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r' ||
                               rest.back() == '\n')) {
        rest.remove_suffix(1);
      }
      if (!empty || rest.size() != 11 || rest.substr(0, 4) != "hex=" || (rest[4] != '"' && rest[4] != '\'') ||
          rest[10] != rest[4]) {
        return false;
      }
      const std::string digits(rest.substr(5, 4));
      char* end = nullptr;
      const unsigned long unit = std::strtoul(digits.c_str(), &end, 16);
      if (*end != '\0' || digits.find_first_of("+- \t") != std::string::npos) return false;
      Field()->push_back(static_cast<char16_t>(unit));
      return true;
    }
    if (stack_.empty() && !rootDone_) {
      if (name != "tlkList") return false;
      inRoot_ = true;
    }
    if (inRoot_ && stack_.size() == 1 && name == "tlkElement") {
      id_.clear();
      string_.clear();
    }
    if (!empty) {
      stack_.push_back(name);
    } else if (inRoot_ && stack_.size() == 1 && name == "tlkElement") {
      return false;  // an element without <tlkID>, which the reader refuses
    } else if (stack_.empty() && inRoot_) {
      inRoot_ = false;  // <tlkList/>
      rootDone_ = true;
    }
    return true;
  }

  std::string_view text_;
  std::vector<std::string> stack_;
  bool inRoot_ = false, rootDone_ = false;
  std::u16string id_, string_;
  Rows rows_;
};

}  // namespace
}  // namespace strandel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace strandel;
  using namespace strandel::fuzz;
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;

  Collect first;
  XmlFailure failure;
  if (!ParseStandardXml(data + 1, size - 1, utf8, first, failure)) {
    Require(!failure.reason.empty(), "a refusal says why");
    return 0;
  }
  std::uint32_t ignored = 0;
  const std::vector<std::uint8_t> again =
      FormatTextBytes(first.entries, TextLayout::kXml, {utf8, true}, false, ignored);
  Collect second;
  Require(ParseStandardXml(again.data(), again.size(), utf8, second, failure), "written -e text reads back");
  Require(SameEntries(first.entries, second.entries), "-e entries are stable");

  // The document as UTF-8 text, as the reader's parser sees it.
  std::string text;
  if (utf8) {
    const std::size_t mark = size >= 4 && data[1] == 0xEF && data[2] == 0xBB && data[3] == 0xBF ? 3 : 0;
    text.assign(reinterpret_cast<const char*>(data) + 1 + mark, size - 1 - mark);
  } else {
    std::u16string units = DecodeUtf16Le(data + 1, size - 1);
    if (!units.empty() && units[0] == u'\xFEFF') units.erase(0, 1);
    std::vector<std::uint8_t> bytes;
    AppendUtf8(bytes, units);
    text.assign(bytes.begin(), bytes.end());
  }

  std::size_t units = 0, forms = 0;
  for (const TalkEntry& entry : first.entries) {
    for (const std::u16string_view field : {entry.id, entry.text}) {
      for (std::size_t i = 0; i < field.size(); ++i) units += XmlCanCarry(field, i) ? 0 : 1;
    }
  }
  for (std::size_t at = text.find("<tlkUnit"); at != std::string::npos; at = text.find("<tlkUnit", at + 1)) ++forms;
  Require(units <= forms, "a code unit XML cannot carry comes only from a <tlkUnit/>");

  const std::optional<Rows> plain = PlainDecoder(text).Decode();
  if (plain) {
    bool same = plain->size() == first.entries.size();
    for (std::size_t i = 0; same && i < plain->size(); ++i) {
      same = (*plain)[i].first == first.entries[i].id && (*plain)[i].second == first.entries[i].text;
    }
    Require(same, "-e entries are what a plain decoding of the document gives");
  }
  return 0;
}

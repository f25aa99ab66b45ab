// Texts as people and scripts read them: the one-line form of the human
// renderings, UTF-8, and the escapes of JSON and CSV.
#include "compare/compare.h"
#include "compare/text_out.h"

namespace strandel {

namespace {

// The code point at `at` (a surrogate pair read as one), and how many
// units it took.
char32_t PointAt(std::u16string_view text, std::size_t at, std::size_t& units) {
  const char16_t unit = text[at];
  if (IsHighSurrogate(unit) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
    units = 2;
    return CombineSurrogates(unit, text[at + 1]);
  }
  units = 1;
  return unit;
}

void PutPoint(std::string& out, char32_t point) {
  char bytes[kMaxUtf8Bytes];
  out.append(bytes, PutUtf8(bytes, point));
}

// A character the one-line form spells as \uXXXX: it would break the line,
// act on the terminal, turn the direction of what follows, hide, or be
// taken for the separator of an old and a new text.
bool ShownEscaped(char32_t point) {
  if (point < 0x20 || (point >= 0x7F && point < 0xA0)) return true;
  if (IsHighSurrogate(point) || IsLowSurrogate(point)) return true;  // unpaired: a pair was combined
  switch (point) {
    case 0x200E: case 0x200F:                              // direction marks
    case 0x2028: case 0x2029:                              // line and paragraph separators
    case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:  // embeddings, overrides
    case 0x2066: case 0x2067: case 0x2068: case 0x2069:    // isolates
    case 0x2192:                                           // the arrow between old and new
    case 0xFEFF:                                           // byte-order mark
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ShowText(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendShownText(out, text);
  return out;
}

void AppendShownText(std::string& out, std::u16string_view text) {
  const auto plain = [](char16_t unit) { return unit >= 0x20 && unit < 0x7F && unit != u'\\'; };
  for (std::size_t i = 0; i < text.size();) {
    // Printable ASCII but the backslash, most of most texts, as it is: a run
    // of it at once.
    if (plain(text[i])) {
      std::size_t end = i + 1;
      while (end < text.size() && plain(text[end])) ++end;
      const std::size_t had = out.size();
      out.resize(had + (end - i));
      char* const to = out.data() + had;
      for (std::size_t k = i; k < end; ++k) to[k - i] = static_cast<char>(text[k]);
      i = end;
      continue;
    }
    std::size_t units = 1;
    const char32_t point = PointAt(text, i, units);
    i += units;
    switch (point) {
      case u'\\': out += "\\\\"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      default: break;
    }
    if (ShownEscaped(point)) {
      out += "\\u" + Hex4(point);
    } else {
      PutPoint(out, point);
    }
  }
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = 1;
    const char32_t point = PointAt(text, i, units);
    i += units;
    if (point < 0x80) {
      out.push_back(static_cast<char>(point));
    } else {
      PutPoint(out, point);
    }
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUtf8(out, text);
  return out;
}

void AppendJsonString(std::string& out, std::u16string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = 1;
    const char32_t point = PointAt(text, i, units);
    i += units;
    switch (point) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case u'\b': out += "\\b"; continue;
      case u'\f': out += "\\f"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      default: break;
    }
    if (point < 0x20 || IsHighSurrogate(point) || IsLowSurrogate(point)) {
      out += "\\u" + Hex4(point);
    } else if (point < 0x80) {
      out.push_back(static_cast<char>(point));
    } else {
      PutPoint(out, point);
    }
  }
  out.push_back('"');
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20) {
      out += "\\u" + Hex4(byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

void AppendCsvCell(std::string& out, std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += utf8;
    return;
  }
  out.push_back('"');
  for (const char c : utf8) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace strandel

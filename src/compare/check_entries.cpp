// The checks of a translation, entry by entry: what a translator can break
// without noticing and a game shows (a lost placeholder, a tag left open, a
// line break too many, a string too long for its box).
//
// Each entry is checked on its own, in one pass over its two texts; tokens
// are compared as counts (a translation may move them, not lose or add
// one), through a hash table, so no entry costs more than linear time.
#include <unordered_map>
#include <unordered_set>

#include "compare/compare.h"
#include "compare/text_out.h"
#include "compare/tokens.h"

namespace strandel {

namespace {

constexpr std::array<std::string_view, kCheckKinds> kNames = {
    "untranslated", "fuzzy", "tokens", "tags", "line-breaks", "whitespace", "length", "identical", "characters"};

std::string Quoted(std::u16string_view text) { return Concat({"\"", ShowText(text), "\""}); }

// ---- tokens

std::vector<std::string> TokensOf(std::u16string_view text, const CheckOptions& options, std::string& error) {
  std::vector<std::string> tokens;
  for (const TokenSpan& span : FindBuiltInTokens(text)) tokens.push_back(ToUtf8(text.substr(span.at, span.size)));
  if (!options.tokens.empty()) {
    const std::string utf8 = ToUtf8(text);
    for (const TokenPattern* pattern : options.tokens) {
      if (!pattern->Find(utf8, tokens, error)) break;
    }
  }
  return tokens;
}

// The tokens of `from` that `other` has fewer of, each as often as it is
// missing, in the order of `from`.
std::vector<std::string> Missing(const std::vector<std::string>& from, const std::vector<std::string>& other) {
  std::vector<std::string> missing;
  if (from.empty()) return missing;
  std::unordered_map<std::string, std::size_t> left;
  for (const std::string& token : other) ++left[token];
  for (const std::string& token : from) {
    auto found = left.find(token);
    if (found != left.end() && found->second > 0) {
      --found->second;
    } else {
      missing.push_back(token);
    }
  }
  return missing;
}

// A token (UTF-8 already) on one line: a backslash and the C0 controls
// escaped as ShowText escapes them.
std::string ShowUtf8(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u" + Hex4(byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string JoinQuoted(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& token : tokens) {
    if (!out.empty()) out += ", ";
    out += '"';
    out += ShowUtf8(token);
    out += '"';
  }
  return out;
}

// ---- tags

bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsNameUnit(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-'; }

struct Tag {
  std::u16string_view name;
  bool closing = false;
};

// The tags of a text: "<name...>" and "</name>" (the self-closing
// "<name/>" opens nothing), as the built-in token reading finds them.
std::vector<Tag> TagsOf(std::u16string_view text) {
  std::vector<Tag> tags;
  for (const TokenSpan& span : FindBuiltInTokens(text)) {
    const std::u16string_view token = text.substr(span.at, span.size);
    if (token[0] != u'<') continue;
    const bool closing = token[1] == u'/';
    std::size_t i = closing ? 2 : 1;
    const std::size_t from = i;
    if (i >= token.size() || !IsNameStart(token[i])) continue;
    while (i < token.size() && IsNameUnit(token[i])) ++i;
    if (!closing && token[token.size() - 2] == u'/') continue;
    tags.push_back({token.substr(from, i - from), closing});
  }
  return tags;
}

// What does not pair up among the tags of a text, counting only names that
// some closing tag of either text uses: a name that is never closed is a
// game token such as <FirstName>, not a tag.
std::vector<std::string> Unpaired(const std::vector<Tag>& tags, const std::vector<std::u16string_view>& paired) {
  const std::unordered_set<std::u16string_view> names(paired.begin(), paired.end());
  auto isPaired = [&](std::u16string_view name) { return names.count(name) != 0; };
  std::vector<std::string> faults;
  std::vector<std::u16string_view> open;
  for (const Tag& tag : tags) {
    if (!isPaired(tag.name)) continue;
    if (!tag.closing) {
      open.push_back(tag.name);
      continue;
    }
    const std::string shown = Concat({"</", ToUtf8(tag.name), ">"});
    if (open.empty()) {
      faults.push_back(shown + " has no opening tag");
      continue;
    }
    if (open.back() == tag.name) {
      open.pop_back();
      continue;
    }
    faults.push_back(Concat({shown, " closes <", ToUtf8(open.back()), ">"}));
    // Close up to the tag it names, if it is open at all.
    for (std::size_t i = open.size(); i-- > 0;) {
      if (open[i] == tag.name) {
        open.resize(i);
        break;
      }
    }
  }
  for (const auto& name : open) faults.push_back(Concat({"<", ToUtf8(name), "> is not closed"}));
  return faults;
}

// ---- line breaks, whitespace, letters

std::size_t LineBreaks(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) ++count;
  }
  return count;
}

bool IsWhitespace(char16_t c) {
  switch (c) {
    case u' ': case u'\t': case u'\n': case u'\v': case u'\f': case u'\r':
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u16string_view Leading(std::u16string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsWhitespace(text[n])) ++n;
  return text.substr(0, n);
}
std::u16string_view Trailing(std::u16string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsWhitespace(text[text.size() - 1 - n])) ++n;
  return text.substr(text.size() - n);
}

// Whether a text has something to translate: a letter (an ASCII letter, or
// any character from U+00C0 on outside the punctuation, symbol and
// whitespace blocks U+2000 to U+303F) outside its tokens.  "OK" does, "%d"
// and "<CUSTOM0>" do not.
bool HasWords(std::u16string_view text) {
  const std::vector<TokenSpan> spans = FindBuiltInTokens(text);
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (next < spans.size() && i == spans[next].at) {
      i += spans[next++].size - 1;
      continue;
    }
    const char16_t c = text[i];
    if (IsNameStart(c)) return true;
    if (c >= 0xC0 && !(c >= 0x2000 && c <= 0x303F) && c != 0xFEFF) return true;
  }
  return false;
}

class EntryChecker {
 public:
  EntryChecker(const CheckOptions& options, CheckReport& report) : options_(options), report_(report) {}

  void Check(const ExchangeEntry& entry) {
    entry_ = &entry;
    const std::size_t before = report_.problems.size();
    Run(entry);
    if (report_.problems.size() != before) ++report_.entriesWithProblems;
  }

 private:
  bool On(CheckKind kind) const { return options_.enabled[static_cast<std::size_t>(kind)]; }
  void Add(CheckKind kind, std::string message) {
    report_.problems.push_back({entry_->id, kind, std::move(message)});
    ++report_.perKind[static_cast<std::size_t>(kind)];
  }

  void Run(const ExchangeEntry& entry) {
    const std::u16string_view source = entry.source;
    const std::u16string_view target = entry.target;
    if (!entry.translated) {
      if (On(CheckKind::kUntranslated) && !source.empty()) Add(CheckKind::kUntranslated, "no translation");
      return;
    }
    if (On(CheckKind::kFuzzy) && entry.fuzzy) Add(CheckKind::kFuzzy, "the translation is marked fuzzy, for review");
    if (On(CheckKind::kTokens)) CheckTokens(source, target);
    if (On(CheckKind::kTags)) CheckTags(source, target);
    if (On(CheckKind::kLineBreaks)) {
      const std::size_t inSource = LineBreaks(source);
      const std::size_t inTarget = LineBreaks(target);
      if (inSource != inTarget) {
        Add(CheckKind::kLineBreaks,
            std::to_string(inSource) + " in the source, " + std::to_string(inTarget) + " in the target");
      }
    }
    if (On(CheckKind::kWhitespace)) {
      if (Leading(source) != Leading(target)) {
        Add(CheckKind::kWhitespace,
            "leading " + Quoted(Leading(source)) + " in the source, " + Quoted(Leading(target)) + " in the target");
      }
      // A text of whitespace alone is all leading: said once.
      if (Leading(source).size() != source.size() && Trailing(source) != Trailing(target)) {
        Add(CheckKind::kWhitespace, "trailing " + Quoted(Trailing(source)) + " in the source, " +
                                        Quoted(Trailing(target)) + " in the target");
      }
    }
    if (On(CheckKind::kLength)) CheckLength(target);
    if (On(CheckKind::kIdentical) && source == target && HasWords(source)) {
      Add(CheckKind::kIdentical, "the translation is the source, unchanged");
    }
    if (On(CheckKind::kCharacters)) {
      const std::size_t nul = target.find(u'\0');
      if (nul != std::u16string_view::npos) {
        Add(CheckKind::kCharacters, "U+0000 at character " + std::to_string(CharacterCount(target.substr(0, nul)) + 1) +
                                        ": a talk table's string ends there");
      }
    }
  }

  void CheckTokens(std::u16string_view source, std::u16string_view target) {
    std::string error;
    const std::vector<std::string> inSource = TokensOf(source, options_, error);
    const std::vector<std::string> inTarget = error.empty() ? TokensOf(target, options_, error) : std::vector<std::string>{};
    if (!error.empty()) {
      Add(CheckKind::kTokens, error);
      return;
    }
    const std::vector<std::string> missing = Missing(inSource, inTarget);
    const std::vector<std::string> extra = Missing(inTarget, inSource);
    if (missing.empty() && extra.empty()) return;
    std::string message;
    if (!missing.empty()) message = "missing in the target: " + JoinQuoted(missing);
    if (!extra.empty()) message += (message.empty() ? "" : "; ") + std::string("not in the source: ") + JoinQuoted(extra);
    Add(CheckKind::kTokens, message);
  }

  void CheckTags(std::u16string_view source, std::u16string_view target) {
    const std::vector<Tag> sourceTags = TagsOf(source);
    const std::vector<Tag> targetTags = TagsOf(target);
    std::vector<std::u16string_view> paired;
    for (const auto* tags : {&sourceTags, &targetTags}) {
      for (const Tag& tag : *tags) {
        if (tag.closing) paired.push_back(tag.name);
      }
    }
    if (paired.empty()) return;
    const std::vector<std::string> inTarget = Unpaired(targetTags, paired);
    // A source whose tags do not pair up either (a string that opens a tag
    // the next one closes) is the game's business: only a change counts.
    if (inTarget.empty() || inTarget == Unpaired(sourceTags, paired)) return;
    std::string message;
    for (const std::string& fault : inTarget) message += (message.empty() ? "" : "; ") + fault;
    Add(CheckKind::kTags, message);
  }

  void CheckLength(std::u16string_view target) {
    std::size_t limit = options_.maxLength;
    bool perId = false;
    if (options_.limits != nullptr) {
      const auto found = options_.limits->find(entry_->id);
      if (found != options_.limits->end()) {
        limit = found->second;
        perId = true;
      }
    }
    if (limit == 0 && !perId) return;
    const std::size_t length = CharacterCount(target);
    if (length <= limit) return;
    Add(CheckKind::kLength, std::to_string(length) + " characters, more than the limit of " + std::to_string(limit) +
                                (perId ? " for this ID" : ""));
  }

  const CheckOptions& options_;
  CheckReport& report_;
  const ExchangeEntry* entry_ = nullptr;
};

}  // namespace

std::string_view CheckName(CheckKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

bool CheckKindOf(std::string_view name, CheckKind& kind) {
  for (std::size_t i = 0; i < kCheckKinds; ++i) {
    if (kNames[i] == name) {
      kind = static_cast<CheckKind>(i);
      return true;
    }
  }
  return false;
}

std::size_t CharacterCount(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++count) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
  }
  return count;
}

CheckReport CheckEntries(const ExchangeFile& file, const CheckOptions& options) {
  CheckReport report;
  EntryChecker checker(options, report);
  for (const ExchangeEntry& entry : file.entries) {
    if (entry.obsolete) continue;
    ++report.entries;
    checker.Check(entry);
  }
  return report;
}

}  // namespace strandel

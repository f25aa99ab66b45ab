// The tokens a translation must keep: those the program knows (game tokens
// in angle brackets, numbered format items, printf conversions) and those a
// user names with a regular expression.
//
// The built-in ones are read by hand, left to right in one pass: each is a
// short run that starts at '<', '{' or '%', and a regular expression engine
// would cost far more on a table of a million strings for the same result.
#include <regex>

#include "compare/compare.h"
#include "compare/tokens.h"

namespace strandel {

namespace {

constexpr std::size_t kLongestToken = 64;  // code units of a game token or format item

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "<...>": no '<', '>' or line break inside, not empty, at most
// kLongestToken units in all.  Answers its size, or 0.
std::size_t GameToken(std::u16string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size() && i - at < kLongestToken; ++i) {
    const char16_t c = text[i];
    if (c == u'>') return i - at > 1 ? i - at + 1 : 0;
    if (c == u'<' || c == u'\n' || c == u'\r') return 0;
  }
  return 0;
}

// "{0}", "{12}", "{0,5}", "{1:N2}": digits, then optionally ',' or ':' and
// anything but braces, then '}'.
std::size_t FormatItem(std::u16string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == at + 1 || i >= text.size()) return 0;
  if (text[i] == u',' || text[i] == u':') {
    for (++i; i < text.size() && i - at < kLongestToken; ++i) {
      if (text[i] == u'{') return 0;
      if (text[i] == u'}') return i - at + 1;
    }
    return 0;
  }
  return text[i] == u'}' ? i - at + 1 : 0;
}

// A printf conversion: '%', an optional argument number "n$", flags from
// "-+#0'" (not the space, so that "50% off" in prose is no conversion),
// a width (digits or '*'), a precision ('.' and digits or '*'), a length
// modifier, and the conversion letter; or "%%".
std::size_t PrintfConversion(std::u16string_view text, std::size_t at) {
  std::size_t i = at + 1;
  auto is = [&](char16_t c) { return i < text.size() && text[i] == c; };
  auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i > from;
  };
  if (is(u'%')) return 2;
  {
    const std::size_t from = i;
    if (!(digits() && is(u'$'))) {
      i = from;
    } else {
      ++i;
    }
  }
  while (i < text.size() && std::u16string_view(u"-+#0'").find(text[i]) != std::u16string_view::npos) ++i;
  if (is(u'*')) {
    ++i;
  } else {
    digits();
  }
  if (is(u'.')) {
    ++i;
    if (is(u'*')) {
      ++i;
    } else {
      digits();
    }
  }
  if (is(u'h') || is(u'l')) {
    const char16_t c = text[i++];
    if (is(c)) ++i;  // hh, ll
  } else if (is(u'L') || is(u'q') || is(u'j') || is(u'z') || is(u't')) {
    ++i;
  }
  if (i < text.size() && std::u16string_view(u"diouxXeEfFgGaAcspn").find(text[i]) != std::u16string_view::npos) {
    return i - at + 1;
  }
  return 0;
}

}  // namespace

std::vector<TokenSpan> FindBuiltInTokens(std::u16string_view text) {
  std::vector<TokenSpan> spans;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t size = 0;
    switch (text[i]) {
      case u'<': size = GameToken(text, i); break;
      case u'{': size = FormatItem(text, i); break;
      case u'%': size = PrintfConversion(text, i); break;
      default: break;
    }
    if (size == 0) {
      ++i;
      continue;
    }
    spans.push_back({i, size});
    i += size;
  }
  return spans;
}

std::vector<std::u16string> BuiltInTokens(std::u16string_view text) {
  std::vector<std::u16string> tokens;
  for (const TokenSpan& span : FindBuiltInTokens(text)) tokens.emplace_back(text.substr(span.at, span.size));
  return tokens;
}

struct TokenPattern::Impl {
  std::regex regex;
};

namespace {

// A user's pattern runs over every string of a table, and a string may be
// tens of thousands of characters long (a book's text).  The standard
// library's matcher by default backtracks by recursion, a stack frame or
// more per character a match goes over: a pattern such as "[a-z]+" on a
// 50,000-character string overflows the stack and kills the program.  The
// polynomial mode of the library the program is built with (GCC's) keeps its
// states in a list instead, so its depth is that of the pattern, whatever the
// text; it finds the longest match at each place, and refuses back-references,
// which only backtracking can follow.
#if defined(__GLIBCXX__)
constexpr std::regex::flag_type kPatternSyntax = std::regex::ECMAScript | std::regex_constants::__polynomial;
#else
#error "--token needs a regular expression matcher that does not recurse once per character"
#endif

}  // namespace

TokenPattern::TokenPattern(std::string text, std::unique_ptr<Impl> impl)
    : text_(std::move(text)), impl_(std::move(impl)) {}
TokenPattern::~TokenPattern() = default;

std::unique_ptr<TokenPattern> TokenPattern::Compile(const std::string& pattern, std::string& error) {
  auto impl = std::make_unique<Impl>();
  try {
    impl->regex = std::regex(pattern, kPatternSyntax);
    // A pattern that matches nothing at all would find a token between
    // every two characters.
    if (std::regex_match(std::string(), impl->regex)) {
      error = "the pattern \"" + pattern + "\" matches the empty text";
      return nullptr;
    }
  } catch (const std::regex_error& e) {
    if (e.code() == std::regex_constants::error_complexity) {
      error = "the pattern \"" + pattern + "\" refers back to a group (\\1), which --token does not take";
      return nullptr;
    }
    error = "the pattern \"" + pattern + "\" is not a regular expression (" + e.what() + ")";
    return nullptr;
  }
  return std::unique_ptr<TokenPattern>(new TokenPattern(pattern, std::move(impl)));
}

bool TokenPattern::Find(const std::string& utf8, std::vector<std::string>& tokens, std::string& error) const {
  try {
    for (auto it = std::sregex_iterator(utf8.begin(), utf8.end(), impl_->regex); it != std::sregex_iterator(); ++it) {
      if (it->length() > 0) tokens.push_back(it->str());
    }
  } catch (const std::regex_error& e) {
    error = "the pattern \"" + text_ + "\" gave up on this text (" + e.what() + ")";
    return false;
  }
  return true;
}

}  // namespace strandel

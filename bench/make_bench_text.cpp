// Writes a large generated text in the plain layout, for timing the
// converter on something like a real localisation:
//
//   make_bench_text <entries> <output file> [seed]
//
// Mostly Latin-script sentences of made-up words (capitals, punctuation,
// numbers), about a tenth of the entries in CJK ideographs drawn unevenly
// from a few thousand, a share of repeated strings (menus and names recur in
// real tables), some empty strings and some strings with line breaks.  The
// IDs rise with gaps, as they do where tables are edited over the years.
// The file is UTF-16LE with a byte-order mark and CR LF, as the program
// writes it; line breaks inside a string are written as \n and \r.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace {

using strandel::AppendUtf16Le;

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::u16string Text() {
    const auto kind = static_cast<std::uint32_t>(rng_() % 100);
    if (kind < 3) return u"";
    if (kind < 13) return Cjk();
    return Latin();
  }

  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

 private:
  // Sentence lengths: many short labels, a body of ordinary lines, a few
  // long descriptions.
  std::uint32_t Words() {
    const std::uint32_t kind = Below(10);
    if (kind < 3) return 1 + Below(4);
    if (kind < 9) return 6 + Below(34);
    return 30 + Below(130);
  }

  std::u16string Word() {
    static const char* const kSyllables[] = {"an", "el", "or", "ta", "ri", "mon", "ka", "lu", "ve", "dra",
                                             "sh", "en", "th", "is", "qu", "ar", "go", "ne", "st", "al",
                                             "wy", "ber", "ion", "ce", "ma", "lo", "re", "di", "fi", "na"};
    // Short syllables more often: geometric over the list.
    std::u16string word;
    const std::uint32_t count = 1 + Below(3);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t s = 0;
      while (s + 1 < std::size(kSyllables) && Below(4) != 0) s += Below(3);
      for (const char* c = kSyllables[s % std::size(kSyllables)]; *c != '\0'; ++c) word.push_back(static_cast<char16_t>(*c));
    }
    return word;
  }

  std::u16string Latin() {
    std::u16string text;
    const std::uint32_t words = Words();
    bool capital = true;
    for (std::uint32_t i = 0; i < words; ++i) {
      if (i != 0) text.push_back(u' ');
      std::u16string word = Below(25) == 0 ? Number() : Word();
      if (capital && word[0] >= u'a' && word[0] <= u'z') word[0] = static_cast<char16_t>(word[0] - u'a' + u'A');
      capital = false;
      text += word;
      const std::uint32_t mark = Below(40);
      if (mark == 0) text.push_back(u',');
      if (mark == 1 || (i + 1 == words && words > 4)) {
        text.push_back(Below(6) == 0 ? u'!' : u'.');
        capital = true;
      }
      if (mark == 2 && i + 1 != words) text += Below(3) == 0 ? u"\r\n" : u"\n";
      if (mark == 3) text += u"\u00E9";
    }
    return text;
  }

  std::u16string Number() {
    const std::string digits = std::to_string(Below(100000));
    return std::u16string(digits.begin(), digits.end());
  }

  std::u16string Cjk() {
    std::u16string text;
    const std::uint32_t length = 4 + Below(90);
    for (std::uint32_t i = 0; i < length; ++i) {
      // A few hundred common ideographs, then a long tail of rarer ones.
      const std::uint32_t rank = Below(4) != 0 ? Below(300) : Below(3500);
      text.push_back(static_cast<char16_t>(0x4E00 + rank * 5));
      if (Below(18) == 0) text.push_back(Below(2) != 0 ? u'\u3002' : u'\uFF0C');
    }
    return text;
  }

  std::mt19937 rng_;
};

void PutAscii(std::vector<std::uint8_t>& out, const std::string& text) {
  for (const char c : text) AppendUtf16Le(out, static_cast<char16_t>(c));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s <entries> <output file> [seed]\n", argv[0]);
    return 2;
  }
  const unsigned long entries = std::stoul(argv[1]);
  const std::uint32_t seed = argc == 4 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 20240601u;
  Generator gen(seed);

  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<std::u16string> texts;
  std::vector<std::uint8_t> out;
  AppendUtf16Le(out, u'\uFEFF');
  std::uint32_t id = 1000;
  for (unsigned long i = 0; i < entries; ++i) {
    id += 1 + (gen.Below(20) == 0 ? gen.Below(500) : 0);
    std::u16string text = !texts.empty() && gen.Below(7) == 0 ? texts[gen.Below(static_cast<std::uint32_t>(texts.size()))]
                                                              : gen.Text();
    if (texts.size() < 20000 || gen.Below(10) == 0) texts.push_back(text);
    PutAscii(out, "{");
    PutAscii(out, std::to_string(id));
    PutAscii(out, "}\r\n");
    for (const char16_t c : text) {
      if (c == u'\n' || c == u'\r') {
        AppendUtf16Le(out, u'\\');
        AppendUtf16Le(out, c == u'\n' ? u'n' : u'r');
      } else {
        AppendUtf16Le(out, c);
      }
    }
    PutAscii(out, "\r\n\r\n");
    if (out.size() >= (1u << 20)) {
      if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) break;
      out.clear();
    }
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}

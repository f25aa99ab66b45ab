// The three text parsers: what each one takes from hand-edited or written
// text, what it ignores, and when the XML reader refuses the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "text/text.h"

namespace strandel::test {
namespace {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;  // (ID text, text)

struct ParseCase {
  const char* name;
  std::u16string input;
  bool ok;
  Pairs expected;  // checked on success only
};

Pairs PairsOf(const EntryList& entries) {
  Pairs out;
  for (const TalkEntry& e : entries) out.emplace_back(e.id, e.text);
  return out;
}

std::string Printable(const std::u16string& s) {
  std::string out;
  for (const char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

std::string Describe(const Pairs& pairs) {
  std::string out;
  for (const auto& [id, text] : pairs) out += "  {" + Printable(id) + "} [" + Printable(text) + "]\n";
  return out;
}

using Parser = bool (*)(EntryList&, char16_t*, std::size_t, TextAccount*);
// The XML reader does not write to its input; the same form as the others.
bool ParseXml(EntryList& entries, char16_t* text, std::size_t count, TextAccount* account) {
  return ParseXmlText(entries, text, count, nullptr, account);
}

// Every field an entry holds lies inside `buffer` (it is borrowed, not copied).
bool BorrowsFrom(const EntryList& entries, const std::u16string& buffer) {
  auto inside = [&](std::u16string_view field) {
    return field.empty() || (field.data() >= buffer.data() && field.data() + field.size() <= buffer.data() + buffer.size());
  };
  for (const TalkEntry& e : entries) {
    if (!inside(e.id) || !inside(e.text)) return false;
  }
  return true;
}

void RunCases(Parser parse, const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string buffer = c.input;  // the parsers may rewrite it
    EntryList entries;
    const bool ok = parse(entries, buffer.data(), buffer.size(), nullptr);
    EXPECT_EQ(ok, c.ok);
    // With an account of the slips the reader reads exactly the same.
    std::u16string observedBuffer = c.input;
    EntryList observed;
    TextAccount account;
    EXPECT_EQ(parse(observed, observedBuffer.data(), observedBuffer.size(), &account), ok);
    EXPECT_EQ(PairsOf(observed), PairsOf(entries));
    if (!c.ok || !ok) continue;
    EXPECT_EQ(account.entryLines.size(), entries.size());
    const Pairs got = PairsOf(entries);
    EXPECT_EQ(got, c.expected) << "got:\n" << Describe(got) << "expected:\n" << Describe(c.expected);
  }
}

const std::u16string kDecl = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

// One element as the writer lays it out.
std::u16string Element(const std::u16string& id, const std::u16string& text) {
  return u"\t<tlkElement>\r\n\t\t<tlkID>" + id + u"</tlkID>\r\n\t\t<tlkString>" + text +
         u"</tlkString>\r\n\t</tlkElement>\r\n";
}

std::u16string Xml(const std::u16string& elements) {
  return u"\xFEFF" + kDecl + u"\r\n<tlkList>\r\n" + elements + u"</tlkList>\r\n";
}

TEST(ParseXmlText, ReadsElementsVerbatimAndIgnoresEverythingElse) {
  const std::vector<ParseCase> cases = {
      {"written layout, two elements", Xml(Element(u"1", u"Hello") + Element(u"-7", u"")), true,
       {{u"1", u"Hello"}, {u"-7", u""}}},
      {"byte-order mark not needed", kDecl + u"<tlkList><tlkElement><tlkID>3</tlkID></tlkElement></tlkList>", true,
       {{u"3", u""}}},
      {"list tags touching: empty list", kDecl + u"<tlkList></tlkList>", true, {}},
      {"line break inside an empty list", kDecl + u"<tlkList>\r\n</tlkList>", true, {}},
      {"text and a list tag before the declaration are ignored",
       u"junk <tlkList><tlkElement><tlkID>9</tlkID></tlkElement></tlkList>" + kDecl +
           u"<tlkList><tlkElement><tlkID>1</tlkID></tlkElement></tlkList>",
       true,
       {{u"1", u""}}},
      {"anything between elements is ignored",
       kDecl + u"<tlkList>xx<other>y</other><tlkElement><tlkID>1</tlkID><tlkString>a</tlkString></tlkElement>"
               u"zz\r\n<tlkElement><tlkID>2</tlkID><tlkString>b</tlkString></tlkElement></tlkList>",
       true,
       {{u"1", u"a"}, {u"2", u"b"}}},
      {"element with only a string is dropped",
       Xml(u"<tlkElement><tlkString>lost</tlkString></tlkElement>" + Element(u"2", u"kept")), true,
       {{u"2", u"kept"}}},
      {"element with only an ID gives an empty text", Xml(u"<tlkElement><tlkID>5</tlkID></tlkElement>"), true,
       {{u"5", u""}}},
      {"blanks in the ID are kept", Xml(u"<tlkElement><tlkID> 5 </tlkID></tlkElement>"), true, {{u" 5 ", u""}}},
      {"no entity is decoded; line breaks stay", Xml(Element(u"1", u"&lt;a&amp;\r\nb\n")), true,
       {{u"1", u"&lt;a&amp;\r\nb\n"}}},
      {"children in either order",
       Xml(u"<tlkElement><tlkString>s</tlkString><tlkID>4</tlkID></tlkElement>"), true, {{u"4", u"s"}}},
      {"string ends at the first end tag",
       Xml(u"<tlkElement><tlkID>1</tlkID><tlkString>a</tlkString>b</tlkString></tlkElement>"), true,
       {{u"1", u"a"}}},
      {"tags spelt differently are not recognised",
       Xml(u"<tlkElement><tlkID>1</tlkID><tlkString x=\"1\">a</tlkString><TLKSTRING>b</TLKSTRING></tlkElement>"
           u"<tlkElement ><tlkID>2</tlkID></tlkElement>"),
       true,
       {{u"1", u""}}},
      {"an ID tag after the element end is not used for the element",
       Xml(u"<tlkElement><tlkString>x</tlkString></tlkElement><tlkElement><tlkID>8</tlkID></tlkElement>"), true,
       {{u"8", u""}}},
      {"a string holding </tlkList> ends the list early",
       Xml(u"<tlkElement><tlkID>1</tlkID><tlkString>a</tlkList>b</tlkString></tlkElement>" + Element(u"2", u"c")),
       true,
       {{u"1", u"a</tlkList>b"}}},
      {"duplicate IDs stay, in file order", Xml(Element(u"1", u"x") + Element(u"1", u"y")), true,
       {{u"1", u"x"}, {u"1", u"y"}}},
      {"empty and non-numeric IDs are kept", Xml(Element(u"", u"a") + Element(u"abc", u"b")), true,
       {{u"", u"a"}, {u"abc", u"b"}}},
      {"no element at all after the list start", kDecl + u"<tlkList> </tlkList>", true, {}},
  };
  RunCases(ParseXml, cases);
}

TEST(ParseXmlText, FailsOnMissingDeclarationListTagsAndEndTags) {
  const std::vector<ParseCase> cases = {
      {"empty input", u"", false, {}},
      {"only a byte-order mark", u"\xFEFF", false, {}},
      {"no declaration", u"<tlkList><tlkElement><tlkID>1</tlkID></tlkElement></tlkList>", false, {}},
      {"single-quoted declaration",
       u"<?xml version='1.0' encoding='UTF-16'?><tlkList><tlkElement><tlkID>1</tlkID></tlkElement></tlkList>", false,
       {}},
      {"other encoding name",
       u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><tlkList><tlkElement><tlkID>1</tlkID></tlkElement></tlkList>",
       false,
       {}},
      {"list start only before the declaration",
       u"<tlkList>" + kDecl + u"<tlkElement><tlkID>1</tlkID></tlkElement></tlkList>", false, {}},
      {"no list start", kDecl + u"<tlkElement><tlkID>1</tlkID></tlkElement></tlkList>", false, {}},
      {"no list end", kDecl + u"<tlkList><tlkElement><tlkID>1</tlkID></tlkElement>", false, {}},
      {"element without end tag", kDecl + u"<tlkList><tlkElement><tlkID>1</tlkID></tlkList>", false, {}},
      {"second element without end tag",
       kDecl + u"<tlkList><tlkElement><tlkID>1</tlkID></tlkElement>\r\n<tlkElement><tlkID>2</tlkID></tlkList>",
       false,
       {}},
      {"ID without end tag", Xml(u"<tlkElement><tlkID>1</tlkElement>"), false, {}},
      // End tags must stand inside their element, before its </tlkElement>.
      {"ID end tag after the element end", Xml(u"<tlkElement><tlkID>1</tlkElement></tlkID>"), false, {}},
      {"ID end tag in a later element",
       Xml(u"<tlkElement><tlkID>1</tlkElement>" + Element(u"2", u"b")), false, {}},
      {"string end tag after the element end",
       Xml(u"<tlkElement><tlkID>1</tlkID><tlkString>a</tlkElement>b</tlkString></tlkElement>"
           u"<tlkElement><tlkID>2</tlkID></tlkElement>"),
       false,
       {}},
      {"string end tag in a later element",
       Xml(u"<tlkElement><tlkID>1</tlkID><tlkString>a</tlkElement>" + Element(u"2", u"b")), false, {}},
      {"string without end tag", Xml(u"<tlkElement><tlkID>1</tlkID><tlkString>a</tlkElement>"), false, {}},
      {"string without end tag in an element without ID", Xml(u"<tlkElement><tlkString>a</tlkElement>"), false, {}},
      {"the end tags only after a U+0000",
       Xml(u"<tlkElement><tlkID>1</tlkID><tlkString>a") + u'\0' + u"</tlkString></tlkElement></tlkList>", false,
       {}},
  };
  RunCases(ParseXml, cases);
}

TEST(ParseXmlText, StopsAtTheFirstU0000) {
  std::u16string cut = kDecl + u"<tlkList>" + Element(u"1", u"a") + u"</tlkList>";
  cut += u'\0';
  cut += u"<tlkElement><tlkID>2</tlkID></tlkElement></tlkList>";
  const std::vector<ParseCase> cases = {
      {"an element after U+0000 is not read", cut, true, {{u"1", u"a"}}},
      {"U+0000 before the declaration", std::u16string(1, u'\0') + Xml(Element(u"1", u"a")), false, {}},
      {"U+0000 inside the list, before its end",
       kDecl + u"<tlkList>" + Element(u"1", u"a") + std::u16string(1, u'\0') + u"</tlkList>", false, {}},
  };
  RunCases(ParseXml, cases);
}

TEST(ParseXmlText, ReadsOneElementPastTheListEndOnlyWhenTheListEndIsNotReached) {
  const std::u16string after = u"<tlkElement><tlkID>9</tlkID><tlkString>late</tlkString></tlkElement>";
  const std::u16string e1 = u"<tlkElement><tlkID>1</tlkID><tlkString>a</tlkString></tlkElement>";
  const std::vector<ParseCase> cases = {
      // The writer's layout leaves a line break between the last element and
      // the list end, so the search for the next element goes on past it.
      {"gap before the list end", kDecl + u"<tlkList>" + e1 + u"\r\n</tlkList>\r\n" + after + after, true,
       {{u"1", u"a"}, {u"9", u"late"}}},
      {"list end directly after the last element", kDecl + u"<tlkList>" + e1 + u"</tlkList>" + after, true,
       {{u"1", u"a"}}},
      {"empty list with a gap", kDecl + u"<tlkList>\r\n</tlkList>" + after + after, true, {{u"9", u"late"}}},
      {"empty list, tags touching", kDecl + u"<tlkList></tlkList>" + after, true, {}},
  };
  RunCases(ParseXml, cases);
}

TEST(ParseXmlText, LargeInputWithFarAwayTags) {
  // 10000 elements holding only a string, then 10000 holding only an ID, and
  // one last element with both.  From every element of the first half the
  // next "<tlkID>" lies in the second half, and from every element of the
  // second half the next "<tlkString>" is the one in the last element: each
  // of those searches reaches far beyond the element it is made for.
  constexpr int kHalf = 10000;
  std::u16string body;
  Pairs expected;
  for (int i = 0; i < kHalf; ++i) body += u"<tlkElement><tlkString>s</tlkString></tlkElement>\r\n";
  for (int i = 0; i < kHalf; ++i) {
    const std::string digits = std::to_string(i);
    const std::u16string id(digits.begin(), digits.end());
    body += u"<tlkElement><tlkID>" + id + u"</tlkID></tlkElement>\r\n";
    expected.emplace_back(id, u"");
  }
  body += u"<tlkElement><tlkString>last</tlkString><tlkID>end</tlkID></tlkElement>\r\n";
  expected.emplace_back(u"end", u"last");
  const std::u16string input = kDecl + u"<tlkList>\r\n" + body + u"</tlkList>\r\n";
  EntryList entries;
  ASSERT_TRUE(ParseXmlText(entries, input.data(), input.size()));
  EXPECT_EQ(PairsOf(entries), expected);

  // An ID whose end tag lies far away, behind many elements: refused at the
  // element, instead of taking the text of all the elements up to it.
  std::u16string far = kDecl + u"\r\n<tlkList>\r\n<tlkElement><tlkID>a";
  for (int i = 0; i < 2 * kHalf; ++i) far += u"<tlkElement>x</tlkElement>";
  far += u"</tlkID></tlkElement></tlkList>";
  EntryList one;
  ParseFailure failure;
  EXPECT_FALSE(ParseXmlText(one, far.data(), far.size(), &failure));
  EXPECT_TRUE(one.empty());
  EXPECT_EQ(failure.line, 3u);
}

// A refusal names the line where the element starts and what is missing.
TEST(ParseXmlText, FailureNamesTheLineOfTheElement) {
  struct Case {
    const char* name;
    std::u16string input;
    std::size_t line;
    std::string reason;
  };
  const std::u16string two = Element(u"1", u"a") + Element(u"2", u"b");  // 4 lines each
  const std::vector<Case> cases = {
      {"no declaration", u"<tlkList></tlkList>", 0, "no XML declaration <?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
      {"no list start", kDecl, 0, "no <tlkList> after the XML declaration"},
      {"no list end", kDecl + u"\r\n\r\n<tlkList>", 3, "<tlkList> has no </tlkList> after it"},
      {"element end missing", Xml(two + u"\t<tlkElement><tlkID>3</tlkID>\r\n"), 11,
       "<tlkElement> has no </tlkElement> after it"},
      {"ID end outside", Xml(two + u"<tlkElement><tlkID>3</tlkElement></tlkID>\r\n"), 11,
       "the <tlkID> of this <tlkElement> has no </tlkID> before </tlkElement>"},
      {"string end outside",
       Xml(two + u"<tlkElement>\r\n<tlkID>3</tlkID>\r\n<tlkString>x\r\n</tlkElement>\r\n</tlkString>"), 11,
       "the <tlkString> of this <tlkElement> has no </tlkString> before </tlkElement>"},
      {"lines counted by line feeds alone", kDecl + u"\r\r\n\n<tlkList><tlkElement><tlkID>1</tlkElement></tlkID></tlkList>",
       3, "the <tlkID> of this <tlkElement> has no </tlkID> before </tlkElement>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryList entries;
    ParseFailure failure;
    EXPECT_FALSE(ParseXmlText(entries, c.input.data(), c.input.size(), &failure));
    EXPECT_EQ(failure.line, c.line);
    EXPECT_EQ(failure.reason, c.reason);
  }
}

// The entries of the XML and nesting readers, and of the plain reader unless
// a "{" stands inside a text, are views into the parsed buffer.
TEST(ParseText, EntriesBorrowFromTheInput) {
  std::u16string xml = Xml(Element(u"1", u"Hello") + Element(u"22", u""));
  std::u16string nesting = u"{1}\r\n{Hel{lo}\r\n\r\n{22}\r\n{}";
  std::u16string plain = u"{1}\r\nHe\\nl\rlo\r\n\r\n{22}\r\n\r\n";
  for (auto [layout, buffer] : {std::pair{TextLayout::kXml, &xml}, std::pair{TextLayout::kNesting, &nesting},
                                std::pair{TextLayout::kPlain, &plain}}) {
    SCOPED_TRACE(static_cast<int>(layout));
    EntryList entries;
    ASSERT_TRUE(ParseText(entries, layout, buffer->data(), buffer->size()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(BorrowsFrom(entries, *buffer));
    EXPECT_EQ(entries[1].id, u"22");
    EXPECT_EQ(entries[1].text, u"");
  }
  // The copy made for an ID that starts inside a text outlives the buffer.
  EntryList kept;
  {
    std::u16string buffer = u"{5}\r\na{bc\r\n";
    ASSERT_TRUE(ParsePlainText(kept, buffer.data(), buffer.size()));
    std::fill(buffer.begin(), buffer.end(), u'#');
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, u"bc");
}

TEST(ParseNestingText, Examples) {
  const std::vector<ParseCase> cases = {
      {"empty input", u"", true, {}},
      {"only a byte-order mark", u"\xFEFF", true, {}},
      {"written layout", u"\xFEFF{1}\r\n{Hello}\r\n\r\n{2}\r\n{}\r\n\r\n", true, {{u"1", u"Hello"}, {u"2", u""}}},
      {"raw line breaks stay in the text", u"{12}\r\n{Hi\nyou}", true, {{u"12", u"Hi\nyou"}}},
      {"a brace inside a text is dropped, the rest after } ignored", u"{1}\r\n{a{b}c}\r\n\r\n", true,
       {{u"1", u"ab"}}},
      {"dropped braces in a row of entries", u"{1}{a{b{c}{2}{d}{3{4}e}", true,
       {{u"1", u"abc"}, {u"2", u"d"}, {u"34", u"e"}}},
      {"an ID without a text is dropped", u"{1}{2}{x}", true, {{u"1", u"2"}}},
      {"a { inside an ID opens the text at once", u"{1{2}\r\n{abc}", true, {{u"12", u"\r\nabc"}}},
      {"a { inside an ID, text right after", u"{1{2}abc}", true, {{u"12", u"abc"}}},
      {"backslashes are not escapes", u"{1}{a\\nb\\}", true, {{u"1", u"a\\nb\\"}}},
      {"text outside the braces is ignored", u"x{1}y\r\n z{t}w\r\n{2}q{u}", true, {{u"1", u"t"}, {u"2", u"u"}}},
      {"a stray } outside is ignored", u"}{1}}{t}", true, {{u"1", u"t"}}},
      {"open text at the end is dropped", u"{1}{a}{2}{b", true, {{u"1", u"a"}}},
      {"open ID at the end is dropped", u"{1}{a}{2", true, {{u"1", u"a"}}},
      {"empty ID and duplicate IDs", u"{}{a}{5}{b}{5}{c}", true, {{u"", u"a"}, {u"5", u"b"}, {u"5", u"c"}}},
      {"U+0000 is an ordinary code unit", std::u16string(u"{1}{a") + u'\0' + u"b}", true,
       {{u"1", std::u16string(u"a") + u'\0' + u"b"}}},
  };
  RunCases(ParseNestingText, cases);
}

TEST(ParsePlainText, Examples) {
  const std::vector<ParseCase> cases = {
      {"empty input", u"", true, {}},
      {"only a byte-order mark", u"\xFEFF", true, {}},
      {"written layout", u"\xFEFF{1}\r\nHello\r\n\r\n{2}\r\n\r\n\r\n", true, {{u"1", u"Hello"}, {u"2", u""}}},
      {"text after the } on the ID line", u"{5}abc\r\ndef\r\n", true, {{u"5", u"abcdef"}}},
      // A last text line without a line break after it is still an entry,
      // once the ID line has ended.
      {"no final line end", u"{5}\r\ndef", true, {{u"5", u"def"}}},
      {"no final line end after other entries", u"{1}\r\na\r\n\r\n{2}\r\nb", true, {{u"1", u"a"}, {u"2", u"b"}}},
      {"empty last text line", u"{5}\r\n", true, {{u"5", u""}}},
      {"last text ends in a backslash", u"{5}\r\nde\\", true, {{u"5", u"de\\"}}},
      {"last text ends in an escape", u"{5}\r\nde\\n", true, {{u"5", u"de\n"}}},
      {"ID line not ended: no entry", u"{5}abc", true, {}},
      {"only an ID", u"{5}", true, {}},
      {"escaped line feed", u"{1}\r\nHi\\nyou\r\n", true, {{u"1", u"Hi\nyou"}}},
      {"escaped carriage return", u"{1}\r\na\\rb\r\n", true, {{u"1", u"a\rb"}}},
      {"backslash before an escape", u"{1}\r\n\\\\n\r\n", true, {{u"1", u"\\\n"}}},
      {"backslash before another letter", u"{1}\r\n\\t\r\n", true, {{u"1", u"\\t"}}},
      {"backslash before the line end", u"{1}\r\na\\\r\n", true, {{u"1", u"a\\"}}},
      {"backslash before U+0000",
       std::u16string(u"{1}\r\na\\") + u'\0', true, {{u"1", u"a\\"}}},
      {"CR is dropped inside the text", u"{1}\r\na\rb\r\n", true, {{u"1", u"ab"}}},
      {"U+0000 ends lines", std::u16string(u"{1}") + u'\0' + u"abc" + u'\0', true, {{u"1", u"abc"}}},
      {"braces in the text line start a new ID", u"{5}\r\nHello {name} there\r\n\r\n", true,
       {{u"name", u" there"}}},
      {"a { in the text line feeds both ID and text", u"{5}\r\na{b\r\n", true, {{u"b", u"ab"}}},
      // Escapes and dropped CRs shorten the text in place; the ID started
      // inside the text keeps its own units (a backslash, but not the n of
      // its escape).
      {"escapes before and inside an ID in the text", u"{5}\r\na\\nb{c\\nd\r\r\n{6}\r\nx\r\n", true,
       {{u"c\\d", u"a\nbc\nd"}, {u"6", u"x"}}},
      {"the ID from a text goes on after the entry", u"{5}\r\na{b\r\nc}\r\nd\r\n", true,
       {{u"b", u"ab"}, {u"c", u"d"}}},
      {"line ends inside an ID are dropped", u"{1\r\n2}\r\nx\r\n", true, {{u"12", u"x"}}},
      {"many shortened entries in a row", u"{1}\r\na\\rb\r\n\r\n{2}\r\n\\n\\n\r\n\r\n{3}\r\nc\r\n", true,
       {{u"1", u"a\rb"}, {u"2", u"\n\n"}, {u"3", u"c"}}},
      {"a } after an entry starts a text for an empty ID", u"{1}\r\na\r\n}\r\nb\r\n", true,
       {{u"1", u"a"}, {u"", u"b"}}},
      {"text between entries is ignored", u"{1}\r\na\r\nnoise\r\n{2}\r\nb\r\n", true, {{u"1", u"a"}, {u"2", u"b"}}},
      {"line ends before any ID are ignored", u"\r\n\r\n{1}\r\nx\r\n", true, {{u"1", u"x"}}},
      {"duplicate IDs", u"{3}\r\nx\r\n{3}\r\ny\r\n", true, {{u"3", u"x"}, {u"3", u"y"}}},
      {"blanks and other characters in the ID are kept", u"{ -4a }\r\nx\r\n", true, {{u" -4a ", u"x"}}},
  };
  RunCases(ParsePlainText, cases);
}

// What the writer puts out, each parser reads back (for texts that its layout
// can carry).
TEST(ParseText, ReadsBackWhatFormatTextWrites) {
  EntryList entries = {{u"1", u"Hello"}, {u"-2147483648", u""}, {u"4294967295", u"a\r\nb\nc\rd"},
                       {u"7", u"back\\slash <tag> & \x00E9\xFFFF\xD800"}, {u"1", u"Hello"}};
  struct LayoutCase {
    const char* name;
    TextLayout layout;
  };
  const std::vector<LayoutCase> layouts = {
      {"plain", TextLayout::kPlain}, {"nesting", TextLayout::kNesting}, {"xml", TextLayout::kXml}};
  for (const LayoutCase& l : layouts) {
    SCOPED_TRACE(l.name);
    std::uint32_t ignored = 0;
    EntryList input = entries;
    if (l.layout == TextLayout::kPlain) {
      // The decoder escapes line breaks before rendering the plain layout,
      // and the backslash of "back\slash" is not followed by n or r.
      input[2].text = u"a\\r\\nb\\nc\\rd";
    }
    std::u16string text = FormatText(input, l.layout, false, ignored);
    EntryList parsed;
    ASSERT_TRUE(ParseText(parsed, l.layout, text.data(), text.size()));
    EXPECT_EQ(PairsOf(parsed), PairsOf(entries));
  }
}

}  // namespace
}  // namespace strandel::test

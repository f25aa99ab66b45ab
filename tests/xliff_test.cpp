// XLIFF 1.2 and 2.0: the exact bytes written, the warnings for what 1.2
// cannot carry, round trips of every string each version carries, what the
// reader makes of other tools' markings, every refusal with its place, and
// independent readers (xmllint, translate-toolkit's xliff2po) on the files
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"
#include "exchange/xliff_common.h"
#include "support/exchange_entries.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

std::string Written(bool v20, const ExchangeFile& file, std::vector<std::string>* warningLines = nullptr) {
  MemorySink sink;
  Warnings warnings;
  const bool ok = v20 ? WriteXliff20(file, sink, warnings) : WriteXliff12(file, sink, warnings);
  EXPECT_TRUE(ok);
  std::vector<std::string> lines = warnings.TakeLines();
  if (warningLines != nullptr) {
    *warningLines = std::move(lines);
  } else {
    EXPECT_EQ(lines, std::vector<std::string>{});
  }
  return std::string(sink.bytes.begin(), sink.bytes.end());
}

struct Read {
  ExchangeReadStatus status;
  ExchangeFile file;
  std::vector<std::string> warnings;
};

Read ReadText(std::string_view text) {
  Read read;
  Warnings warnings;
  read.status = ReadXliff(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), read.file, warnings);
  read.warnings = warnings.TakeLines();
  return read;
}

ExchangeEntry Entry(std::uint32_t id, std::u16string source) { return ExchangeEntryOf(id, std::move(source)); }

ExchangeEntry Translated(std::uint32_t id, std::u16string source, std::u16string target, bool fuzzy = false) {
  ExchangeEntry entry = Entry(id, std::move(source));
  entry.target = std::move(target);
  entry.translated = true;
  entry.fuzzy = fuzzy;
  return entry;
}

// Every field, so that a difference names what differs.
void ExpectSameEntries(const ExchangeFile& got, const ExchangeFile& want) {
  EXPECT_EQ(got.sourceLanguage, want.sourceLanguage);
  EXPECT_EQ(got.targetLanguage, want.targetLanguage);
  ASSERT_EQ(got.entries.size(), want.entries.size());
  for (std::size_t i = 0; i < want.entries.size(); ++i) {
    const ExchangeEntry& g = got.entries[i];
    const ExchangeEntry& w = want.entries[i];
    SCOPED_TRACE("entry " + std::to_string(i) + ", ID " + std::to_string(w.id));
    EXPECT_EQ(g.id, w.id);
    EXPECT_TRUE(g.source == w.source);
    EXPECT_TRUE(g.target == w.target);
    EXPECT_EQ(g.translated, w.translated);
    EXPECT_EQ(g.fuzzy, w.fuzzy);
    EXPECT_EQ(g.obsolete, w.obsolete);
    EXPECT_EQ(g.hasPreviousSource, w.hasPreviousSource);
    EXPECT_TRUE(g.previousSource == w.previousSource);
    EXPECT_EQ(g.notes, w.notes);
  }
}

// A small table with each kind of entry.
ExchangeFile SmallFile() {
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "fr";
  ExchangeEntry hello = Translated(0, u"Hello <&> \"x\"\r\n\tend", u"Bonjour");
  hello.notes = "a note\nline 2";
  ExchangeEntry fuzzy = Translated(12, u"fuzzy \u00E9 \U0001F600", u"", true);
  fuzzy.previousSource = u"old";
  fuzzy.hasPreviousSource = true;
  ExchangeEntry gone = Translated(7, u"gone", u"parti");
  gone.obsolete = true;
  file.entries = {hello, fuzzy, Entry(4294967295u, u"  "), gone};
  return file;
}

TEST(Xliff, Version12IsWrittenByteForByte) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
      "  <file original=\"talk-table\" source-language=\"en\" target-language=\"fr\" datatype=\"plaintext\">\n"
      "    <body>\n"
      "      <trans-unit id=\"0\" resname=\"0\" approved=\"yes\" xml:space=\"preserve\">\n"
      "        <source>Hello &lt;&amp;&gt; \"x\"&#13;\n\tend</source>\n"
      "        <target state=\"translated\">Bonjour</target>\n"
      "        <note from=\"developer\">a note\nline 2</note>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"12\" resname=\"12\" xml:space=\"preserve\">\n"
      "        <source>fuzzy \xC3\xA9 \xF0\x9F\x98\x80</source>\n"
      "        <target state=\"needs-review-translation\"></target>\n"
      "        <note from=\"previous-source\">old</note>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"-1\" resname=\"-1\" xml:space=\"preserve\">\n"
      "        <source>  </source>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"7\" resname=\"7\" approved=\"yes\" restype=\"x-obsolete\" translate=\"no\" "
      "xml:space=\"preserve\">\n"
      "        <source>gone</source>\n"
      "        <target state=\"translated\">parti</target>\n"
      "      </trans-unit>\n"
      "    </body>\n"
      "  </file>\n"
      "</xliff>\n";
  EXPECT_EQ(Written(false, SmallFile()), expected);
}

TEST(Xliff, Version20IsWrittenByteForByte) {
  ExchangeFile file = SmallFile();
  file.entries[2].source = std::u16string(u"nul\0x\xD800y\x1B", 8);
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"en\" trgLang=\"fr\">\n"
      "  <file id=\"f1\">\n"
      "    <unit id=\"0\" name=\"0\" xml:space=\"preserve\">\n"
      "      <notes>\n"
      "        <note>a note\nline 2</note>\n"
      "      </notes>\n"
      "      <segment state=\"translated\">\n"
      "        <source>Hello &lt;&amp;&gt; \"x\"&#13;\n\tend</source>\n"
      "        <target>Bonjour</target>\n"
      "      </segment>\n"
      "    </unit>\n"
      "    <unit id=\"12\" name=\"12\" xml:space=\"preserve\">\n"
      "      <notes>\n"
      "        <note category=\"previous-source\">old</note>\n"
      "      </notes>\n"
      "      <segment state=\"initial\" subState=\"strandel:fuzzy\">\n"
      "        <source>fuzzy \xC3\xA9 \xF0\x9F\x98\x80</source>\n"
      "        <target></target>\n"
      "      </segment>\n"
      "    </unit>\n"
      "    <unit id=\"-1\" name=\"-1\" xml:space=\"preserve\">\n"
      "      <segment state=\"initial\">\n"
      "        <source>nul<cp hex=\"0000\"/>x<cp hex=\"D800\"/>y<cp hex=\"001B\"/></source>\n"
      "      </segment>\n"
      "    </unit>\n"
      "    <unit id=\"7\" name=\"7\" type=\"strandel:obsolete\" translate=\"no\" xml:space=\"preserve\">\n"
      "      <segment state=\"translated\">\n"
      "        <source>gone</source>\n"
      "        <target>parti</target>\n"
      "      </segment>\n"
      "    </unit>\n"
      "  </file>\n"
      "</xliff>\n";
  EXPECT_EQ(Written(true, file), expected);
}

TEST(Xliff, UnknownLanguagesAreUndeterminedAndNoTargetLanguageIsWritten) {
  ExchangeFile file;
  file.entries = {Entry(1, u"a")};
  const std::string v12 = Written(false, file);
  EXPECT_NE(v12.find("<file original=\"talk-table\" source-language=\"und\" datatype=\"plaintext\">"), std::string::npos)
      << v12;
  const std::string v20 = Written(true, file);
  EXPECT_NE(v20.find("xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"und\">"), std::string::npos) << v20;
  // And "und" reads back as not known.
  for (const std::string& text : {v12, v20}) {
    const Read read = ReadText(text);
    ASSERT_TRUE(read.status.ok) << read.status.reason;
    ExpectSameEntries(read.file, file);
  }
  // A language tag is an attribute value, escaped as one; what XML cannot
  // hold is replaced and named.
  file.sourceLanguage = "x-\"a&b\"\t";
  file.targetLanguage = "\x7F\x01";
  std::vector<std::string> warnings;
  const std::string text = Written(true, file, &warnings);
  EXPECT_NE(text.find("srcLang=\"x-&quot;a&amp;b&quot;&#9;\" trgLang=\"\x7F\xEF\xBF\xBD\">"), std::string::npos) << text;
  EXPECT_EQ(warnings, std::vector<std::string>{"warning: XLIFF 2.0 cannot carry the target language exactly: U+0001, "
                                               "which XML 1.0 cannot hold, written as U+FFFD"});
}

TEST(Xliff, Version20NamesTheTargetLanguageOfADocumentWithTargetsEvenWhenNotKnown) {
  // 2.0 requires trgLang once a <target> is there: "und" when no language was given.
  ExchangeFile file;
  file.hasTargets = true;
  file.entries = {Translated(1, u"a", u"b")};
  const std::string text = Written(true, file);
  EXPECT_NE(text.find("srcLang=\"und\" trgLang=\"und\">"), std::string::npos) << text;
  const Read read = ReadText(text);
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  ExpectSameEntries(read.file, file);
  EXPECT_TRUE(read.file.hasTargets);
  EXPECT_TRUE(read.file.xliff20);
  // A document of sources only has none; and 1.2 is no 2.0.
  ExchangeFile sources;
  sources.entries = {Entry(1, u"a")};
  EXPECT_FALSE(ReadText(Written(true, sources)).file.hasTargets);
  EXPECT_FALSE(ReadText(Written(false, file)).file.xliff20);
}

// What XML 1.0 cannot hold: in 1.2 U+FFFD in its place and one warning per
// string naming the ID and the first such code unit.
TEST(Xliff, Version12NamesEachStringItCannotCarryAndWritesReplacementCharacters) {
  ExchangeFile file;
  ExchangeEntry one = Translated(5, std::u16string(u"a\0b", 3), u"ok");
  ExchangeEntry many = Translated(6, u"ok", u"\x1B[\xDC00\xFFFE\xFFFF");
  ExchangeEntry notes = Entry(8, u"x");
  notes.notes = "bad \x01 and \xFF byte";
  notes.previousSource = u"\xD800";
  notes.hasPreviousSource = true;
  file.entries = {one, many, notes};
  std::vector<std::string> warnings;
  const std::string text = Written(false, file, &warnings);
  EXPECT_NE(text.find("<source>a\xEF\xBF\xBD" "b</source>"), std::string::npos) << text;
  EXPECT_NE(text.find("<target state=\"translated\">\xEF\xBF\xBD[\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</target>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<note from=\"developer\">bad \xEF\xBF\xBD and \xEF\xBF\xBD byte</note>"), std::string::npos)
      << text;
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "warning: ID 5: XLIFF 1.2 cannot carry the source exactly: U+0000, which XML 1.0 cannot hold, written "
                "as U+FFFD",
                "warning: ID 6: XLIFF 1.2 cannot carry the target exactly: U+001B and 3 more code units XML 1.0 cannot "
                "hold, written as U+FFFD",
                "warning: ID 8: XLIFF 1.2 cannot carry the notes exactly: U+0001, which XML 1.0 cannot hold, and 1 "
                "byte that is not UTF-8, written as U+FFFD",
                "warning: ID 8: XLIFF 1.2 cannot carry the previous source text exactly: U+D800, which XML 1.0 cannot "
                "hold, written as U+FFFD",
            }));
}

// In 2.0 the source and target carry every code unit as <cp/>; a note holds
// text only, so there the replacement and the warning are as in 1.2.
TEST(Xliff, Version20CarriesEveryCodeUnitOfSourceAndTargetAndWarnsOnlyForNotes) {
  ExchangeFile file;
  ExchangeEntry entry = Translated(3, std::u16string(u"\0\x01\x1F\xFFFE", 4), u"\xDBFF\xDFFF\xDFFF\xDBFF");
  entry.notes = "\x1B";
  file.entries = {entry};
  std::vector<std::string> warnings;
  const std::string text = Written(true, file, &warnings);
  EXPECT_NE(text.find("<source><cp hex=\"0000\"/><cp hex=\"0001\"/><cp hex=\"001F\"/><cp hex=\"FFFE\"/></source>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<target>\xF4\x8F\xBF\xBF<cp hex=\"DFFF\"/><cp hex=\"DBFF\"/></target>"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<note>\xEF\xBF\xBD</note>"), std::string::npos) << text;
  EXPECT_EQ(warnings, (std::vector<std::string>{"warning: ID 3: XLIFF 2.0 cannot carry the notes exactly: U+001B, "
                                                "which XML 1.0 cannot hold, written as U+FFFD"}));
}

// Every code unit XML can hold, one by one and between others, every
// supplementary character's pair, and the markup characters: 1.2 gives them
// all back, and writes no warning.
TEST(Xliff, Version12GivesBackEveryStringXmlCanHold) {
  ExchangeFile file;
  file.sourceLanguage = "de";
  file.targetLanguage = "pt-BR";
  std::u16string all;
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    if ((unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0D) || (unit >= 0xD800 && unit <= 0xDFFF) ||
        unit == 0xFFFE || unit == 0xFFFF) {
      continue;
    }
    all.push_back(static_cast<char16_t>(unit));
  }
  std::u16string pairs;
  for (char16_t high = 0xD800; high <= 0xDBFF; ++high) {
    pairs.push_back(high);
    pairs.push_back(static_cast<char16_t>(0xDC00 + (high & 0x3FF)));
  }
  std::uint32_t id = 0;
  file.entries.push_back(Translated(id++, all, pairs));
  for (const char16_t unit : all) {
    file.entries.push_back(Translated(id++, std::u16string(1, unit), u" " + std::u16string(1, unit) + u" "));
  }
  for (const std::u16string_view text : {u"", u" ", u"\r", u"\r\n", u"\n\r", u"\t \n", u"]]>", u"&amp;", u"\"'"}) {
    ExchangeEntry entry = Translated(id++, std::u16string(text), std::u16string(text), true);
    entry.notes = "note: " + std::string(text.begin(), text.end());
    entry.previousSource = std::u16string(text);
    entry.hasPreviousSource = true;
    file.entries.push_back(entry);
  }
  ExchangeEntry obsolete = Entry(id++, u"obsolete, untranslated");
  obsolete.obsolete = true;
  file.entries.push_back(obsolete);
  const Read read = ReadText(Written(false, file));
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  EXPECT_EQ(read.warnings, std::vector<std::string>{});
  ExpectSameEntries(read.file, file);
}

// 2.0 gives back every string: every code unit alone and between others,
// lone surrogates in every position, and random strings of any units.
TEST(Xliff, Version20GivesBackEveryString) {
  ExchangeFile file;
  std::uint32_t id = 100;
  std::u16string all;
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    all.push_back(static_cast<char16_t>(unit));
    file.entries.push_back(Translated(id++, std::u16string(1, static_cast<char16_t>(unit)),
                                      u"<" + std::u16string(1, static_cast<char16_t>(unit)) + u">",
                                      unit % 2 == 0));
  }
  file.entries.push_back(Translated(id++, all, std::u16string(all.rbegin(), all.rend())));
  std::mt19937 random(17);
  for (int i = 0; i < 200; ++i) {
    std::u16string source, target;
    for (int k = static_cast<int>(random() % 12); k > 0; --k) source.push_back(static_cast<char16_t>(random()));
    for (int k = static_cast<int>(random() % 12); k > 0; --k) {
      // Mostly the units that need care.
      static constexpr char16_t kHard[] = {0, 9, 10, 13, 0x1B, '&', '<', '>', '"', 0xD800, 0xDC00, 0xFFFE, 0xFFFF};
      target.push_back(random() % 2 ? kHard[random() % std::size(kHard)] : static_cast<char16_t>(random()));
    }
    if (random() % 3 == 0) {
      file.entries.push_back(Entry(id++, source));
    } else {
      file.entries.push_back(Translated(id++, source, target, random() % 2 == 0));
    }
  }
  std::vector<std::string> warnings;
  const Read read = ReadText(Written(true, file, &warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{});
  ASSERT_TRUE(read.status.ok) << read.status.reason << " at " << read.status.line << ":" << read.status.column;
  ExpectSameEntries(read.file, file);
}

// A sink that refuses everything after its first `room` bytes.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  bool Write(const std::uint8_t*, std::size_t size) override {
    if (size > room_) return false;
    room_ -= size;
    return true;
  }

 private:
  std::size_t room_;
};

TEST(Xliff, AFailedSinkFailsTheWrite) {
  ExchangeFile file;
  for (std::uint32_t id = 0; id < 5000; ++id) file.entries.push_back(Translated(id, u"a source text", u"a target"));
  for (const bool v20 : {false, true}) {
    for (const std::size_t room : {std::size_t{0}, std::size_t{70000}}) {
      FailingSink sink(room);
      Warnings warnings;
      EXPECT_FALSE(v20 ? WriteXliff20(file, sink, warnings) : WriteXliff12(file, sink, warnings));
    }
  }
}

std::string Doc12(std::string_view units) {
  return "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"
         "<file original=\"x\" source-language=\"en\" datatype=\"plaintext\"><body>" +
         std::string(units) + "</body></file></xliff>\n";
}
std::string Doc20(std::string_view units) {
  return "<?xml version=\"1.0\"?>\n<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" "
         "srcLang=\"en\"><file id=\"f\">" +
         std::string(units) + "</file></xliff>\n";
}

// What other tools write, as the model reads it.
TEST(Xliff, TheReaderTakesTheStatesOfOtherTools) {
  struct Case {
    std::string document;
    bool translated, fuzzy;
    std::u16string target;
  };
  const Case cases[] = {
      {Doc12("<trans-unit id='1'><source>s</source><target state='new'>s</target></trans-unit>"), false, false, u""},
      {Doc12("<trans-unit id='1'><source>s</source><target state='needs-translation'/></trans-unit>"), false, false,
       u""},
      {Doc12("<trans-unit id='1'><source>s</source><target state='needs-review-l10n'>t</target></trans-unit>"), true,
       true, u"t"},
      {Doc12("<trans-unit id='1'><source>s</source><target state='final'>t</target></trans-unit>"), true, false,
       u"t"},
      {Doc12("<trans-unit id='1'><source>s</source><target state='signed-off'></target></trans-unit>"), true, false,
       u""},
      {Doc12("<trans-unit id='1'><source>s</source><target>t</target></trans-unit>"), true, false, u"t"},
      {Doc12("<trans-unit id='1'><source>s</source><target></target></trans-unit>"), false, false, u""},
      {Doc12("<trans-unit id='1' approved='yes'><source>s</source><target/></trans-unit>"), true, false, u""},
      {Doc12("<trans-unit id='1'><source>s</source></trans-unit>"), false, false, u""},
      {Doc20("<unit id='1'><segment><source>s</source><target>t</target></segment></unit>"), true, true, u"t"},
      {Doc20("<unit id='1'><segment><source>s</source><target/></segment></unit>"), false, false, u""},
      {Doc20("<unit id='1'><segment state='reviewed'><source>s</source><target/></segment></unit>"), true, false,
       u""},
      {Doc20("<unit id='1'><segment state='final'><source>s</source></segment></unit>"), false, false, u""},
      // A unit a tool split into segments, with whitespace between them.
      {Doc20("<unit id='1'><segment state='final'><source>One.</source><target>Un.</target></segment>"
             "<ignorable><source> </source></ignorable>"
             "<segment state='translated'><source>Two.</source><target>Deux.</target></segment></unit>"),
       true, false, u"Un. Deux."},
      {Doc20("<unit id='1'><segment state='final'><source>One.</source><target>Un.</target></segment>"
             "<ignorable><source> </source><target>_</target></ignorable>"
             "<segment><source>Two.</source></segment></unit>"),
       true, true, u"Un._"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Read read = ReadText(c.document);
    ASSERT_TRUE(read.status.ok) << read.status.reason;
    ASSERT_EQ(read.file.entries.size(), 1u);
    const ExchangeEntry& entry = read.file.entries[0];
    EXPECT_EQ(entry.translated, c.translated);
    EXPECT_EQ(entry.fuzzy, c.fuzzy);
    EXPECT_TRUE(entry.target == c.target);
  }
}

TEST(Xliff, TheReaderTakesIdsNamesGroupsPrefixesAndMarkupThatOnlyGroupsText) {
  // resname before id; nested groups; <g> and <mrk> give their text; a
  // CDATA section is text; notes of other tools joined; a unit of another
  // namespace and a <bin-unit> passed over; the languages of the first file.
  const std::string v12 =
      "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" "
      "xmlns:o=\"urn:other\"><file original=\"a\" source-language=\"en-GB\" target-language=\"es\" "
      "datatype=\"plaintext\"><header><note>file note</note></header><body>"
      "<group><group><trans-unit id=\"u1\" resname=\"44\"><source>a<g id=\"1\">b<mrk mtype=\"x\">c</mrk></g>"
      "<![CDATA[<d>]]></source><target state=\"translated\">T</target><note>one</note><o:x/>"
      "<note from=\"translator\">two</note></trans-unit></group></group><bin-unit id=\"b\"/>"
      "<trans-unit id=\"45\"><source/></trans-unit></body></file>"
      "<file original=\"b\" source-language=\"it\" datatype=\"plaintext\"><body>"
      "<trans-unit id=\"46\"><source>z</source></trans-unit></body></file></xliff>";
  Read read = ReadText(v12);
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  ExchangeFile want;
  want.sourceLanguage = "en-GB";
  want.targetLanguage = "es";
  ExchangeEntry first = Translated(44, u"abc<d>", u"T");
  first.notes = "one\ntwo";
  want.entries = {first, Entry(45, u""), Entry(46, u"z")};
  ExpectSameEntries(read.file, want);
  EXPECT_EQ(read.warnings,
            std::vector<std::string>{"warning: ID 44: the source's inline markup (<g>, <mrk>) is left out, its text kept"});

  // 2.0 under a prefix; the name before the id; <pc>, <mrk>, <sm/>, <em/>.
  const std::string v20 =
      "<x:xliff version=\"2.1\" xmlns:x=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"en\" trgLang=\"ja\">"
      "<x:file id=\"f\"><x:notes><x:note>file</x:note></x:notes><x:group id=\"g\"><x:unit id=\"u\" name=\"9\">"
      "<x:notes><x:note category=\"c\">n1</x:note><x:note>n2</x:note></x:notes>"
      "<x:segment state=\"final\"><x:source>a<x:pc id=\"1\">b</x:pc><x:sm id=\"m\"/>c<x:em startRef=\"m\"/>"
      "<x:cp hex=\"1\"/></x:source><x:target><x:mrk id=\"k\">t</x:mrk></x:target></x:segment>"
      "</x:unit></x:group><x:unit id=\"10\"><x:segment><x:source>s</x:source></x:segment></x:unit>"
      "</x:file></x:xliff>";
  read = ReadText(v20);
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  want.sourceLanguage = "en";
  want.targetLanguage = "ja";
  first = Translated(9, u"abc\x01", u"t");
  first.notes = "n1\nn2";
  want.entries = {first, Entry(10, u"s")};
  ExpectSameEntries(read.file, want);
  EXPECT_EQ(read.warnings, std::vector<std::string>{"warning: ID 9: the source's and the target's inline markup (<pc>, "
                                                    "<sm>, <em>, <mrk>) is left out, its text kept"});
}

// The markup a tool put around text is named for each entry that loses it,
// in both places; 1.2's segment marks, a later unit of an ID already read
// and markup-free units are not.
TEST(Xliff, EveryEntryThatLosesInlineMarkupIsNamed) {
  const Read read = ReadText(Doc12(
      "<trans-unit id='1'><source>a</source><target><g id='1'>b</g></target></trans-unit>"
      "<trans-unit id='2'><source><mrk mtype='seg' mid='1'>c</mrk></source>"
      "<target><mrk mtype='seg' mid='1'>d</mrk></target></trans-unit>"
      "<trans-unit id='3'><source>e</source><target>f<mrk mtype='term'>g</mrk><g id='2'><g id='3'>h</g></g>"
      "</target></trans-unit>"
      "<trans-unit id='1'><source><g id='4'>again</g></source></trans-unit>"
      "<trans-unit id='4'><source>i</source><target state='translated'>j</target></trans-unit>"));
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  ExchangeFile want;
  want.sourceLanguage = "en";
  want.entries = {Translated(1, u"a", u"b"), Translated(2, u"c", u"d"), Translated(3, u"e", u"fgh"),
                  Translated(4, u"i", u"j")};
  ExpectSameEntries(read.file, want);
  EXPECT_EQ(read.warnings, (std::vector<std::string>{
                               "warning: ID 1 (line 2) again: the later unit is left out",
                               "warning: ID 1: the target's inline markup (<g>) is left out, its text kept",
                               "warning: ID 3: the target's inline markup (<mrk>, <g>) is left out, its text kept",
                           }));
}

// An ID is read in the signed form the writer gives and in the unsigned one.
TEST(Xliff, IdsAreReadSignedOrUnsigned) {
  const Read read = ReadText(Doc12("<trans-unit id='-1'><source>a</source></trans-unit>"
                                   "<trans-unit id='-2147483648'><source>b</source></trans-unit>"
                                   "<trans-unit id='2147483648' resname='007'><source>c</source></trans-unit>"
                                   "<trans-unit id='4294967294'><source>d</source></trans-unit>"));
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  ASSERT_EQ(read.file.entries.size(), 4u);
  EXPECT_EQ(read.file.entries[0].id, 0xFFFFFFFFu);
  EXPECT_EQ(read.file.entries[1].id, 0x80000000u);
  EXPECT_EQ(read.file.entries[2].id, 7u);
  EXPECT_EQ(read.file.entries[3].id, 0xFFFFFFFEu);
}

TEST(Xliff, ALaterUnitOfTheSameIdIsLeftOutAndNamed) {
  const Read read = ReadText(Doc12("<trans-unit id='3'><source>a</source></trans-unit>\n"
                                   "<trans-unit id='4'><source>b</source></trans-unit>\n"
                                   "<trans-unit id='3'><source>c</source></trans-unit>"));
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  ASSERT_EQ(read.file.entries.size(), 2u);
  EXPECT_TRUE(read.file.entries[0].source == u"a");
  EXPECT_EQ(read.file.entries[1].id, 4u);
  EXPECT_EQ(read.warnings, std::vector<std::string>{"warning: ID 3 (line 4) again: the later unit is left out"});
}

// Every refusal, with its line and column (from 1, in characters).
TEST(Xliff, MalformedOrForeignDocumentsAreRefusedWithTheirPlace) {
  struct Case {
    std::string document;
    std::size_t line, column;
    std::string reason;
  };
  const std::string unit = "<trans-unit id='1'><source>";
  const Case cases[] = {
      {Doc12(unit + "a</target></trans-unit>"), 2, 165, "Start-end tags mismatch"},
      {"", 1, 1, "No document element found"},
      {Doc12(unit + "\xC3</source></trans-unit>"), 2, 162, "malformed UTF-8: a character cut short"},
      {Doc12(unit + "\xED\xA0\x80</source></trans-unit>"), 2, 162,
       "the character U+D800, which XML 1.0 does not allow (XLIFF 2.0 carries such a code unit as <cp hex=\"D800\"/>)"},
      {Doc12(unit + "\x01</source></trans-unit>"), 2, 162,
       "the character U+0001, which XML 1.0 does not allow (XLIFF 2.0 carries such a code unit as <cp hex=\"0001\"/>)"},
      {Doc12(unit + "\xC3\xA9&#0;</source></trans-unit>"), 2, 163,
       "a character reference to U+0000, which XML 1.0 does not allow (XLIFF 2.0 carries such a code unit as <cp "
       "hex=\"0000\"/>)"},
      {Doc12(unit + "&#x110000;</source></trans-unit>"), 2, 162,
       "a character reference to a value past U+10FFFF, which is no character"},
      {Doc12("<trans-unit id='1&#xFFFF;'/>"), 2, 152,
       "a character reference to U+FFFF, which XML 1.0 does not allow (XLIFF 2.0 carries such a code unit as <cp "
       "hex=\"FFFF\"/>)"},
      {Doc12(unit + "a & b</source></trans-unit>"), 2, 164,
       "'&' that starts no character reference or predefined entity (write & as &amp;)"},
      {Doc12(unit + "&nbsp;</source></trans-unit>"), 2, 162,
       "'&' that starts no character reference or predefined entity (write & as &amp;)"},
      {Doc12(unit + "a]]>b</source></trans-unit>"), 2, 163,
       "\"]]>\" in text, which XML allows only to close a CDATA section (write > as &gt;)"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE xliff SYSTEM \"http://example.com/x.dtd\">\n<xliff/>", 2, 1,
       "a document type declaration (<!DOCTYPE ...>), which XLIFF does not use: strandel reads no DTD and defines no "
       "entities"},
      {"<?xml version=\"1.0\"?>\n<tlkList/>", 2, 1, "the root element is <tlkList>, not <xliff>"},
      {"\n <xliff version=\"1.2\"/>", 2, 2, "<xliff> has no namespace, so its version is not known"},
      {"<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.1\"/>", 1, 1,
       "<xliff> is in the namespace \"urn:oasis:names:tc:xliff:document:1.1\", neither XLIFF 1.2's "
       "(urn:oasis:names:tc:xliff:document:1.2) nor XLIFF 2.0's (urn:oasis:names:tc:xliff:document:2.0)"},
      {"<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"></xliff>", 1, 1, "<xliff> without <file>"},
      {"<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"><file/></xliff>", 1, 54, "<file> without <body>"},
      {Doc12("<trans-unit><source/></trans-unit>"), 2, 135, "<trans-unit> without an id"},
      {Doc12("<trans-unit id='abc'><source/></trans-unit>"), 2, 135,
       "<trans-unit> id=\"abc\" is not an ID (a decimal number)"},
      {Doc12("<trans-unit id='1' resname='4294967296'><source/></trans-unit>"), 2, 135,
       "<trans-unit> resname=\"4294967296\" is not an ID (a decimal number)"},
      {Doc12("<trans-unit id='-2147483649'><source/></trans-unit>"), 2, 135,
       "<trans-unit> id=\"-2147483649\" is not an ID (a decimal number)"},
      {Doc12("<trans-unit id=' 1'><source/></trans-unit>"), 2, 135, "<trans-unit> id=\" 1\" is not an ID (a decimal number)"},
      {Doc12("<trans-unit id='-0'><source/></trans-unit>"), 2, 135, "<trans-unit> id=\"-0\" is not an ID (a decimal number)"},
      {Doc12("<trans-unit id='1'><target/></trans-unit>"), 2, 135, "<trans-unit> without <source>"},
      {Doc12(unit + "</source><source/></trans-unit>"), 2, 171, "a second <source> in one <trans-unit>"},
      {Doc12(unit + "</source><target/><target/></trans-unit>"), 2, 180, "a second <target> in one <trans-unit>"},
      {Doc12(unit + "a<x id='1'/></source></trans-unit>"), 2, 163,
       "<x> inside <source>: inline codes have no place in a plain string"},
      {Doc12(unit + "<g><ph id='1'>{0}</ph></g></source></trans-unit>"), 2, 165,
       "<ph> inside <source>: inline codes have no place in a plain string"},
      {Doc12(unit + "<cp hex='0000'/></source></trans-unit>"), 2, 162,
       "<cp> inside <source>: inline codes have no place in a plain string"},
      {Doc12(unit + "<o:b xmlns:o='urn:o'/></source></trans-unit>"), 2, 162,
       "<o:b> inside <source>, which is no XLIFF markup for plain text"},
      // A name shorter than the root's prefix.
      {"<x:xliff xmlns:x=\"urn:oasis:names:tc:xliff:document:1.2\"><x:file><x:body><x:trans-unit id='1'>"
       "<x:source>a<:/></x:source></x:trans-unit></x:body></x:file></x:xliff>",
       1, 106, "<:> inside <source>, which is no XLIFF markup for plain text"},
      {Doc20("<unit id='1'><segment><source><cp hex='G'/></source></segment></unit>"), 2, 124,
       "<cp> without hex=\"XXXX\" (a code unit in hexadecimal)"},
      {Doc20("<unit id='1'><segment><source><cp hex='10000'/></source></segment></unit>"), 2, 124,
       "<cp> without hex=\"XXXX\" (a code unit in hexadecimal)"},
      {Doc20("<unit id='1'><segment><source><cp/></source></segment></unit>"), 2, 124,
       "<cp> without hex=\"XXXX\" (a code unit in hexadecimal)"},
      {Doc20("<unit id='1'><segment><source><sc id='1'/></source></segment></unit>"), 2, 124,
       "<sc> inside <source>: inline codes have no place in a plain string"},
      {Doc20("<unit id='1'></unit>"), 2, 94, "<unit> without <segment>"},
      {Doc20("<unit id='1'><segment/></unit>"), 2, 107, "<segment> without <source>"},
      {Doc20("<unit id='1'><ignorable><target/></ignorable><segment/></unit>"), 2, 107,
       "<ignorable> without <source>"},
      {Doc20("<unit id='1'><segment><source/><target/><target/></segment></unit>"), 2, 134,
       "a second <target> in one <segment>"},
      {Doc20("<unit name='x' id='1'/>"), 2, 94,
       "<unit> name=\"x\" is not an ID (a decimal number)"},
      {"<xliff xmlns=\"urn:oasis:names:tc:xliff:document:2.0\"/>", 1, 1, "<xliff> without <file>"},
      {std::string("\xFF\xFE\0\0<\0\0\0", 8), 1, 1,
       "the file is UTF-32; strandel reads XLIFF in UTF-8 or UTF-16 (save it as UTF-8)"},
      // UTF-16 that is not: a surrogate without its other half, placed in
      // the characters of the file (the pair before it is one), and a byte
      // left over at the end.
      {std::string("\xFF\xFE<\0a\0\n\0=\xD8\x00\xDC=\0\x00\xD8>\0", 18), 2, 3,
       "an unpaired surrogate (the UTF-16 code unit D800), which XML 1.0 does not allow"},
      {std::string("\xFE\xFF\0<\0a\xDC\x00", 8), 1, 3,
       "an unpaired surrogate (the UTF-16 code unit DC00), which XML 1.0 does not allow"},
      {std::string("<\0a\0\n", 5), 1, 3, "an odd number of bytes, which UTF-16 text never has"},
      // A file in another encoding than its bytes: the declaration is named.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<xliff>caf\xE9</xliff>", 2, 11,
       "malformed UTF-8: a character cut short (the XML declaration names the encoding ISO-8859-1: "
       "strandel reads XLIFF in UTF-8 or UTF-16; save it as UTF-8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Read read = ReadText(c.document);
    EXPECT_FALSE(read.status.ok);
    EXPECT_EQ(read.status.reason, c.reason);
    EXPECT_EQ(read.status.line, c.line);
    EXPECT_EQ(read.status.column, c.column);
    EXPECT_TRUE(read.file.entries.empty());
  }
}

// Characters of three bytes: those XML allows are read as their code unit,
// U+FFFE and U+FFFF are refused at their place.
TEST(Xliff, CharactersOfThreeBytesAreReadOrRefusedAsXmlHasThem) {
  const std::string unit = "<trans-unit id='1'><source>";
  const struct {
    std::string bytes;
    char16_t unit;  // 0: refused
    std::string hex;
  } kCases[] = {
      {"\xE0\xA0\x80", u'\u0800', ""}, {"\xE1\x80\x80", u'\u1000', ""}, {"\xE3\x81\x82", u'\u3042', ""},
      {"\xED\x9F\xBF", u'\uD7FF', ""}, {"\xEE\x80\x80", u'\uE000', ""}, {"\xEF\xBF\xBD", u'\uFFFD', ""},
      {"\xEF\xBF\xBE", 0, "FFFE"},        {"\xEF\xBF\xBF", 0, "FFFF"},        {"\xED\xA0\x80", 0, "D800"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex.empty() ? std::to_string(static_cast<unsigned>(c.unit)) : c.hex);
    const Read read = ReadText(Doc12(unit + "a" + c.bytes + "b</source></trans-unit>"));
    if (c.unit != 0) {
      ASSERT_TRUE(read.status.ok) << read.status.reason;
      ASSERT_EQ(read.file.entries.size(), 1u);
      EXPECT_TRUE((read.file.entries[0].source == std::u16string{u'a', c.unit, u'b'}));
    } else {
      EXPECT_FALSE(read.status.ok);
      EXPECT_EQ(read.status.reason, "the character U+" + c.hex +
                                        ", which XML 1.0 does not allow (XLIFF 2.0 carries such a code unit as <cp hex=\"" +
                                        c.hex + "\"/>)");
      EXPECT_EQ(read.status.line, 2u);
      EXPECT_EQ(read.status.column, 163u);
    }
  }
}

// A character XML does not allow is told before any fault of the markup,
// even one far before it (past the block the characters are checked ahead
// of the markup), and wherever the markup stops short.
TEST(Xliff, AFaultOfTheCharactersIsToldBeforeAnEarlierFaultOfTheMarkup) {
  const std::string unit = "<trans-unit id='1'><source>";
  const std::string far(40000, 'x');
  const struct {
    std::string document;
    std::size_t line, column;
    std::string reason;
  } kCases[] = {
      {Doc12(unit + "a & b</source></trans-unit>\n" + unit + "\x01</source></trans-unit>"), 3, 28,
       "the character U+0001, which XML 1.0 does not allow (XLIFF 2.0 carries such a code unit as <cp hex=\"0001\"/>)"},
      {Doc12(unit + "a & b " + far + "\n\xC3</source></trans-unit>"), 3, 1, "malformed UTF-8: a character cut short"},
      {Doc12(unit + "a ]]> b " + far + "</source></trans-unit>\n<!-- \x02 -->"), 3, 6,
       "the character U+0002, which XML 1.0 does not allow (XLIFF 2.0 carries such a code unit as <cp hex=\"0002\"/>)"},
      {"<xliff xmlns='urn:oasis:names:tc:xliff:document:1.2'><!-- " + far + "\n\x80", 2, 1,
       "malformed UTF-8: a continuation byte where a character should start"},
      {Doc12(unit + "a & b " + far + "</source></trans-unit>"), 2, 164,
       "'&' that starts no character reference or predefined entity (write & as &amp;)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.document.substr(0, 200));
    const Read read = ReadText(c.document);
    EXPECT_FALSE(read.status.ok);
    EXPECT_EQ(read.status.reason, c.reason);
    EXPECT_EQ(read.status.line, c.line);
    EXPECT_EQ(read.status.column, c.column);
  }
}

// A byte-order mark is passed over, and the places after it are those of
// the characters that follow.
TEST(Xliff, AByteOrderMarkIsReadAndNotCounted) {
  const std::string text = "\xEF\xBB\xBF" + Written(false, SmallFile());
  const Read read = ReadText(text);
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  ExpectSameEntries(read.file, SmallFile());
  const Read bad = ReadText("\xEF\xBB\xBF<a>&x</a>");
  EXPECT_EQ(bad.status.line, 1u);
  EXPECT_EQ(bad.status.column, 4u);
}

// The UTF-16 of a UTF-8 text, little- or big-endian, with its byte-order
// mark or without it.
std::string Utf16Of(std::string_view utf8, bool bigEndian, bool mark) {
  std::u16string units;
  if (mark) units.push_back(u'\xFEFF');
  exchange_internal::AppendUtf8Units(units, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
  std::string bytes;
  for (const char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// A document saved as UTF-16, in either byte order, with its byte-order mark
// or (with "<" as its first character) without, reads as its UTF-8 twin
// does, whatever its declaration names; a fault is placed at the same line
// and column, in characters (a pair of surrogates is one).
TEST(Xliff, Utf16DocumentsAreReadAsTheirUtf8Twins) {
  const std::string written = Written(false, SmallFile());
  const std::string declared = std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") +
                               written.substr(written.find('\n') + 1);
  const std::string broken = "<?xml version=\"1.0\"?>\n<a>\U0001F600\u00E9&x</a>";
  for (const bool big : {false, true}) {
    for (const bool mark : {true, false}) {
      SCOPED_TRACE(std::string(big ? "big-endian" : "little-endian") + (mark ? ", marked" : ", no mark"));
      for (const std::string* text : {&written, &declared}) {
        const Read read = ReadText(Utf16Of(*text, big, mark));
        ASSERT_TRUE(read.status.ok) << read.status.reason;
        ExpectSameEntries(read.file, SmallFile());
      }
      const Read bad = ReadText(Utf16Of(broken, big, mark));
      EXPECT_EQ(bad.status.reason, "'&' that starts no character reference or predefined entity (write & as &amp;)");
      EXPECT_EQ(bad.status.line, 2u);
      EXPECT_EQ(bad.status.column, 6u);
    }
  }
}

// A large document is read in slices of its units: it gives what reading it
// whole gives, its warnings included, and a fault in a later slice is named
// with its place in the whole text.
TEST(Xliff, ALargeDocumentReadInSlicesGivesWhatReadingItWholeGives) {
  ExchangeFile file;
  for (std::uint32_t id = 0; id < 30000; ++id) {
    file.entries.push_back(Translated(id * 2, u"source text " + std::u16string(1, static_cast<char16_t>(0x41 + id % 26)),
                                      std::u16string(1, static_cast<char16_t>(id % 5)), id % 3 == 0));
  }
  for (const bool v20 : {false, true}) {
    SCOPED_TRACE(v20 ? "2.0" : "1.2");
    std::vector<std::string> ignored;
    std::string text = Written(v20, file, &ignored);
    ASSERT_GT(text.size(), 4 * kXliffSliceBytes);
    // A second unit of ID 20 near the end.
    const std::string unit = v20 ? "<unit id=\"" : "<trans-unit id=\"";
    const std::size_t last = text.rfind(unit);
    text.insert(last, unit + "20\"><" + (v20 ? "segment><source>x</source></segment></unit>" : "source>x</source></trans-unit>"));
    const auto read = [&](const std::string& document, std::size_t slice) {
      Read r;
      Warnings warnings;
      r.status = ReadXliffInSlices(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(), r.file,
                                   warnings, slice);
      r.warnings = warnings.TakeLines();
      return r;
    };
    const Read sliced = read(text, kXliffSliceBytes);
    const Read whole = read(text, 0);
    ASSERT_TRUE(sliced.status.ok) << sliced.status.reason;
    ExpectSameEntries(sliced.file, whole.file);
    EXPECT_EQ(sliced.file.entries.size(), file.entries.size());
    EXPECT_EQ(sliced.warnings, whole.warnings);
    ASSERT_EQ(sliced.warnings.size(), 1u);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(last), '\n'));
    EXPECT_EQ(sliced.warnings[0], "warning: ID 20 (line " + std::to_string(line) + ") again: the later unit is left out");
    // A unit without its source, far into the document.
    std::string broken = text;
    const std::size_t at = broken.rfind(v20 ? "<source>" : "<source>", broken.size() - 2000);
    broken.replace(at, 8, "<other>");
    broken.replace(broken.find("</source>", at), 9, "</other>");
    const Read refused = read(broken, kXliffSliceBytes);
    const Read refusedWhole = read(broken, 0);
    EXPECT_FALSE(refused.status.ok);
    EXPECT_EQ(refused.status.reason, v20 ? "<segment> without <source>" : "<trans-unit> without <source>");
    EXPECT_EQ(refused.status.line, refusedWhole.status.line);
    EXPECT_EQ(refused.status.column, refusedWhole.status.column);
    EXPECT_EQ(refused.status.reason, refusedWhole.status.reason);
    EXPECT_GT(refused.status.line, 100000u);
    EXPECT_TRUE(refused.file.entries.empty());
    EXPECT_EQ(refused.warnings, std::vector<std::string>{});
  }
}

// What reading in ranges gives, beside one pass over the same bytes.
struct Outcome {
  ExchangeReadStatus status;
  ExchangeFile file;
  std::vector<ExchangeEntry> taken;  // from the taker, when read into one
  std::vector<std::string> warnings;
  bool inRanges = false;
  std::size_t restarts = 0;
  std::size_t pieces = 0;
};

const std::uint8_t* BytesOf(const std::string& document) {
  return reinterpret_cast<const std::uint8_t*>(document.data());
}

Outcome OnePass(const std::string& document) {
  Outcome one;
  Warnings warnings;
  one.status = ReadXliffInSlices(BytesOf(document), document.size(), one.file, warnings, kXliffSliceBytes);
  one.warnings = warnings.TakeLines();
  return one;
}

// Read at `cuts`, into the file's list or, with `intoTaker`, into a taker.
Outcome AtCuts(const std::string& document, const std::vector<std::size_t>& cuts, std::size_t sliceBytes,
               bool intoTaker) {
  Outcome got;
  Warnings warnings;
  CollectingTaker taker;
  got.status = ReadXliffInRanges(BytesOf(document), document.size(), cuts, sliceBytes, got.file,
                                 intoTaker ? &taker : nullptr, warnings, &got.inRanges);
  got.warnings = warnings.TakeLines();
  if (intoTaker) {
    EXPECT_TRUE(got.file.entries.empty());
    if (got.status.ok) got.taken = taker.entries();
    got.restarts = taker.restarts();
    got.pieces = taker.pieces();
  }
  return got;
}

// The same status, languages, flags, entries and warnings as one pass.
void ExpectAsOnePass(const Outcome& got, const Outcome& one, bool intoTaker) {
  EXPECT_EQ(got.status.ok, one.status.ok);
  EXPECT_EQ(got.status.line, one.status.line);
  EXPECT_EQ(got.status.column, one.status.column);
  EXPECT_EQ(got.status.reason, one.status.reason);
  EXPECT_EQ(got.warnings, one.warnings);
  EXPECT_EQ(got.file.sourceLanguage, one.file.sourceLanguage);
  EXPECT_EQ(got.file.targetLanguage, one.file.targetLanguage);
  EXPECT_EQ(got.file.hasTargets, one.file.hasTargets);
  EXPECT_EQ(got.file.xliff20, one.file.xliff20);
  const std::span<const ExchangeEntry> want(one.file.entries.data(), one.file.entries.size());
  if (intoTaker) {
    ExpectEntriesAsRead(got.taken, want);
  } else {
    ExpectEntriesAsRead(std::span<const ExchangeEntry>(got.file.entries.data(), got.file.entries.size()), want);
  }
}

// The places of the start tags named `tag` ("<trans-unit"), as a cut
// would be put there.
std::vector<std::size_t> StartsOf(const std::string& document, const std::string& tag) {
  std::vector<std::size_t> starts;
  for (std::size_t at = document.find(tag); at != std::string::npos; at = document.find(tag, at + 1)) {
    const char next = at + tag.size() < document.size() ? document[at + tag.size()] : '\0';
    if (next == ' ' || next == '>' || next == '/' || next == '\n') starts.push_back(at);
  }
  return starts;
}

ExchangeFile RisingFile() {
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "de";
  ExchangeEntry noted = Translated(1, u"one \u00E9\r\n", u"eins");
  noted.notes = "a note";
  ExchangeEntry fuzzy = Translated(5, u"five", u"f\u00FCnf", true);
  fuzzy.previousSource = u"old five";
  fuzzy.hasPreviousSource = true;
  ExchangeEntry gone = Translated(9, u"nine", u"neun");
  gone.obsolete = true;
  file.entries = {noted, Entry(2, u"  "), fuzzy, gone, Translated(4000000000u, u"<&>", u"")};
  return file;
}

// Every cut of small documents: one cut anywhere, and every two and three
// cuts at start tags of units.  Whatever the cuts, the entries, warnings
// and refusal are those of one pass; where the document is well formed and
// its IDs rise, a cut at the start tag of each unit reads in ranges, and
// every other cut (inside a tag or a unit, inside a comment or CDATA
// section, or where the IDs do not rise) is read in one pass.
TEST(Xliff, EveryCutGivesWhatOnePassGives) {
  const std::string g = "<trans-unit id='3'><source>c<g id='1'>d</g></source></trans-unit>";
  const struct {
    const char* what;
    std::string document;
    std::string tag;     // the units' start tag
    std::size_t ranged;  // the cuts, one at a time, that read in ranges
  } kCases[] = {
      {"1.2 as written", Written(false, RisingFile()), "<trans-unit", 5},
      {"2.0 as written", Written(true, RisingFile()), "<unit", 5},
      {"IDs that do not rise", Written(false, SmallFile()), "<trans-unit", 0},
      {"groups, a comment, a CDATA section and a processing instruction between units",
       Doc12("<group id='a'><trans-unit id='1'><source>a</source></trans-unit>\n<!-- <trans-unit id='0'> -->"
             "<trans-unit id='2'><source><![CDATA[<trans-unit id='0'>]]></source></trans-unit></group>"
             "<?pi <trans-unit id='0'>?><group><group>" + g +
             "</group></group>text<trans-unit id='4'><source>e</source><note>n</note></trans-unit>"),
       "<trans-unit", 4},
      {"markup left out in several units",
       Doc12(g + "<trans-unit id='6'><source><g id='2'>x</g></source><target><mrk mtype='x'>y</mrk></target>"
                 "</trans-unit><trans-unit id='7'><source><mrk mtype='seg'>z</mrk></source></trans-unit>"),
       "<trans-unit", 3},
      {"an ID again, named with its line",
       Doc12("<trans-unit id='1'><source>a</source></trans-unit>\n<trans-unit id='2'><source>b</source>"
             "</trans-unit>\n<trans-unit id='1'><source>c</source></trans-unit>"),
       "<trans-unit", 0},
      {"a refusal in the last unit",
       Doc12("<trans-unit id='1'><source>a</source></trans-unit><trans-unit id='2'><source>b</source>"
             "</trans-unit><trans-unit id='x'><source>c</source></trans-unit>"),
       "<trans-unit", 0},
      {"a malformed unit after a good one",
       Doc12("<trans-unit id='1'><source>a</source></trans-unit><trans-unit id='2'><source>b</target>"
             "</trans-unit>"),
       "<trans-unit", 0},
      {"a fault of the checks in the last unit",
       Doc12("<trans-unit id='1'><source>a</source></trans-unit><trans-unit id='2'><source>a & b</source>"
             "</trans-unit>"),
       "<trans-unit", 0},
      {"a unit the walk does not read, and one inside a unit",
       "<xliff xmlns='urn:oasis:names:tc:xliff:document:1.2'><file><trans-unit id='8'><source>a</source>"
       "</trans-unit><body><trans-unit id='1'><source>b</source><note><trans-unit id='0'/></note></trans-unit>"
       "<trans-unit id='2'><source>c</source></trans-unit></body></file></xliff>",
       "<trans-unit", 3},
      {"a unit after the root",
       Doc12("<trans-unit id='1'><source>a</source></trans-unit>") + "<trans-unit id='2'/>", "<trans-unit", 0},
      {"2.0 with several files, code units and markers",
       "<xliff xmlns='urn:oasis:names:tc:xliff:document:2.0' srcLang='en' trgLang='fr'><file id='a'>"
       "<unit id='1'><segment state='translated'><source>a<cp hex='0001'/></source><target>b<sm id='m'/>"
       "</target></segment></unit></file><file id='b'><unit id='2'><segment><source>c</source></segment>"
       "<ignorable><source> </source></ignorable></unit><unit name='3' id='u'><segment><source>d</source>"
       "</segment></unit></file></xliff>",
       "<unit", 3},
      {"a prefixed root",
       "<x:xliff xmlns:x='urn:oasis:names:tc:xliff:document:1.2'><x:file><x:body><x:trans-unit id='1'>"
       "<x:source>a</x:source></x:trans-unit>\n<x:trans-unit id='2'><x:source>b</x:source></x:trans-unit>"
       "<trans-unit id='0'/></x:body></x:file></x:xliff>",
       "<x:trans-unit", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string& document = c.document;
    const Outcome one = OnePass(document);
    const std::vector<std::size_t> starts = StartsOf(document, c.tag);
    std::vector<std::size_t> ranged;
    for (std::size_t cut = 0; cut <= document.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const bool intoTaker = cut % 2 == 1;
      const Outcome got = AtCuts(document, {cut}, cut % 3 == 0 ? kXliffSliceBytes : 1, intoTaker);
      ExpectAsOnePass(got, one, intoTaker);
      if (got.inRanges) {
        ranged.push_back(cut);
        EXPECT_NE(std::find(starts.begin(), starts.end(), cut), starts.end()) << "read in ranges at no start tag";
        EXPECT_EQ(got.restarts, 0u);
      }
    }
    EXPECT_EQ(ranged.size(), c.ranged);
    // Two and three cuts at start tags, in slices of one unit and of the
    // usual size, into the file and into a taker: in ranges exactly where
    // each of the cuts reads in ranges by itself.
    for (std::size_t i = 0; i < starts.size(); ++i) {
      for (std::size_t j = i + 1; j < starts.size(); ++j) {
        std::vector<std::vector<std::size_t>> cutLists{{starts[i], starts[j]}};
        if (j + 1 < starts.size()) cutLists.push_back({starts[i], starts[j], starts[j + 1]});
        for (const std::vector<std::size_t>& cuts : cutLists) {
          for (const bool intoTaker : {false, true}) {
            SCOPED_TRACE("cuts " + std::to_string(cuts.size()) + " from " + std::to_string(cuts[0]) +
                         (intoTaker ? ", into a taker" : ""));
            const Outcome got = AtCuts(document, cuts, intoTaker ? 1 : kXliffSliceBytes, intoTaker);
            ExpectAsOnePass(got, one, intoTaker);
            const bool each = std::all_of(cuts.begin(), cuts.end(), [&](std::size_t cut) {
              return std::find(ranged.begin(), ranged.end(), cut) != ranged.end();
            });
            EXPECT_EQ(got.inRanges, each);
          }
        }
      }
    }
  }
}

// A long document: the cuts chosen for it are at start tags of units about
// a quarter of the text apart, and it is read in ranges side by side, a
// piece a slice, as one pass reads it.  Where the IDs fall from one range
// to the next, or a unit far in is refused, it is read again in one pass:
// the taker is told to restart, and the entries, the warnings and the
// refusal with its place are those of one pass.
TEST(Xliff, ALongDocumentIsReadInRangesAsOnePassReadsIt) {
  ExchangeFile file;
  file.sourceLanguage = "en";
  const std::size_t count = 24000;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The second half's IDs below the first half's.
    const std::uint32_t id = i < count / 2 ? 1000000 + i : i;
    const std::u16string letter(1, static_cast<char16_t>(0x41 + i % 26));
    ExchangeEntry entry = Translated(id, u"source text \u00E9 number " + letter, u"Ziel", i % 7 == 0);
    if (i % 500 == 0) entry.notes = "note " + std::to_string(i);
    file.entries.push_back(std::move(entry));
  }
  for (const bool v20 : {false, true}) {
    SCOPED_TRACE(v20 ? "2.0" : "1.2");
    const std::string tag = v20 ? "<unit " : "<trans-unit ";
    ExchangeFile rising = file;
    for (std::size_t i = 0; i < count; ++i) rising.entries[i].id = static_cast<std::uint32_t>(i * 3);
    const std::string text = Written(v20, rising);
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    const std::vector<std::size_t> cuts = XliffRangeCuts(text, 4);
    ASSERT_EQ(cuts.size(), 3u);
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      EXPECT_EQ(text.compare(cuts[k], tag.size(), tag), 0);
      EXPECT_GE(cuts[k], text.size() / 4 * (k + 1));
      EXPECT_LT(cuts[k], text.size() / 4 * (k + 1) + 1000);
    }
    const Outcome one = OnePass(text);
    ASSERT_TRUE(one.status.ok) << one.status.reason;
    ASSERT_EQ(one.file.entries.size(), count);
    for (const bool intoTaker : {false, true}) {
      SCOPED_TRACE(intoTaker ? "into a taker" : "into the file");
      const Outcome got = AtCuts(text, cuts, kXliffSliceBytes, intoTaker);
      EXPECT_TRUE(got.inRanges);
      ExpectAsOnePass(got, one, intoTaker);
      if (intoTaker) {
        EXPECT_EQ(got.restarts, 0u);
        EXPECT_GT(got.pieces, 4u * 2);  // several slices in each range
      }
    }
    {
      // ReadXliff and ReadXliffInto cut it themselves.
      Outcome whole;
      Warnings warnings;
      whole.status = ReadXliff(BytesOf(text), text.size(), whole.file, warnings);
      whole.warnings = warnings.TakeLines();
      ExpectAsOnePass(whole, one, false);
      Outcome into;
      CollectingTaker taker;
      into.status = ReadXliffInto(BytesOf(text), text.size(), into.file, taker, warnings);
      into.warnings = warnings.TakeLines();
      EXPECT_TRUE(into.file.entries.empty());
      into.taken = taker.entries();
      EXPECT_GT(taker.pieces(), 1u);
      EXPECT_EQ(taker.restarts(), 0u);
      ExpectAsOnePass(into, one, true);
      // Saved as UTF-16, as a tool may: read in ranges of its text as UTF-8.
      const std::string utf16 = Utf16Of(text, false, true);
      Outcome saved;
      saved.status = ReadXliff(BytesOf(utf16), utf16.size(), saved.file, warnings);
      saved.warnings = warnings.TakeLines();
      ExpectAsOnePass(saved, one, false);
      const Outcome savedAtCuts = AtCuts(utf16, cuts, kXliffSliceBytes, true);
      EXPECT_TRUE(savedAtCuts.inRanges);
      ExpectAsOnePass(savedAtCuts, one, true);
    }
    // The IDs fall where the second half starts: each range's rise, but
    // not the two together.
    const std::string falling = Written(v20, file);
    const std::vector<std::size_t> starts = StartsOf(falling, tag.substr(0, tag.size() - 1));
    ASSERT_EQ(starts.size(), count);
    const Outcome fell = OnePass(falling);
    ASSERT_TRUE(fell.status.ok);
    for (const bool intoTaker : {false, true}) {
      const Outcome got = AtCuts(falling, {starts[count / 2]}, kXliffSliceBytes, intoTaker);
      EXPECT_FALSE(got.inRanges);
      ExpectAsOnePass(got, fell, intoTaker);
      if (intoTaker) {
        EXPECT_EQ(got.restarts, 1u);
      }
    }
    // A unit of the last range without its source.
    std::string broken = text;
    const std::size_t at = broken.rfind("<source>", broken.size() - 2000);
    broken.replace(at, 8, "<other>");
    broken.replace(broken.find("</source>", at), 9, "</other>");
    const Outcome refused = OnePass(broken);
    EXPECT_FALSE(refused.status.ok);
    EXPECT_GT(refused.status.line, count * 3);
    for (const bool intoTaker : {false, true}) {
      const Outcome got = AtCuts(broken, XliffRangeCuts(broken, 4), kXliffSliceBytes, intoTaker);
      EXPECT_FALSE(got.inRanges);
      ExpectAsOnePass(got, refused, intoTaker);
    }
  }
}

// Markup nested far deeper than any stack could recurse is walked, not
// recursed into.
TEST(Xliff, DeeplyNestedMarkupIsReadWithoutRecursion) {
  const std::size_t depth = 200000;
  std::string units;
  for (std::size_t i = 0; i < depth; ++i) units += "<group>";
  units += "<trans-unit id='1'><source>";
  for (std::size_t i = 0; i < depth; ++i) units += "<g>";
  units += "deep";
  for (std::size_t i = 0; i < depth; ++i) units += "</g>";
  units += "</source></trans-unit>";
  for (std::size_t i = 0; i < depth; ++i) units += "</group>";
  const Read read = ReadText(Doc12(units));
  ASSERT_TRUE(read.status.ok) << read.status.reason;
  ASSERT_EQ(read.file.entries.size(), 1u);
  EXPECT_TRUE(read.file.entries[0].source == u"deep");
}

#ifndef _WIN32
// Runs a shell command; its exit status.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) { return Shell("command -v " + name + " >/dev/null 2>&1") == 0; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file of every kind of entry and every string that needs care.
ExchangeFile HardFile() {
  ExchangeFile file = SmallFile();
  std::u16string all;
  for (char32_t unit = 1; unit <= 0xFFFF; unit += 7) all.push_back(static_cast<char16_t>(unit));
  file.entries.push_back(Translated(99, all, u"\U0010FFFF\xD800]]>&#0;"));
  ExchangeEntry notes = Entry(100, u"\r\r\n");
  notes.notes = "<&>\"\r\x02";
  file.entries.push_back(notes);
  return file;
}

TEST(XliffOracle, XmllintFindsEveryWrittenFileWellFormed) {
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed (Debian: libxml2-utils)";
  TempDir dir;
  for (const bool v20 : {false, true}) {
    std::vector<std::string> warnings;
    const std::string path = dir.File(v20 ? "hard.xliff2.xlf" : "hard.xlf");
    std::ofstream(path, std::ios::binary) << Written(v20, HardFile(), &warnings);
    EXPECT_EQ(Shell("xmllint --noout '" + path + "' 2>'" + dir.File("err") + "'"), 0) << ReadAll(dir.File("err"));
    EXPECT_EQ(ReadAll(dir.File("err")), "");
  }
}

// translate-toolkit reads our 1.2 with every ID intact: xliff2po makes each
// unit a PO entry whose location ("#: ID") is the unit's id, in order, with
// the source text and the translation.
TEST(XliffOracle, TranslateToolkitReadsEveryIdOfVersion12) {
  if (!HaveTool("xliff2po")) GTEST_SKIP() << "translate-toolkit is not installed (Debian: translate-toolkit)";
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "de";
  for (std::uint32_t i = 0; i < 300; ++i) {
    const std::uint32_t id = i * 14316557u;  // up to 4294967100, in table order
    const std::u16string source = u"Text " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" & <b>";
    if (i % 3 == 0) {
      file.entries.push_back(Entry(id, source));
    } else {
      file.entries.push_back(Translated(id, source, u"\u00DCbersetzung", i % 3 == 2));
    }
  }
  TempDir dir;
  std::ofstream(dir.File("in.xlf"), std::ios::binary) << Written(false, file);
  ASSERT_EQ(Shell("xliff2po --progress=none '" + dir.File("in.xlf") + "' '" + dir.File("out.po") + "' 2>'" +
                  dir.File("err") + "'"),
            0)
      << ReadAll(dir.File("err"));
  const std::string po = ReadAll(dir.File("out.po"));
  // The entries after the header, each starting at its "#: " line.
  std::vector<std::string> blocks;
  for (std::size_t at = po.find("\n#: "); at != std::string::npos;) {
    const std::size_t next = po.find("\n#: ", at + 1);
    blocks.push_back(po.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  ASSERT_EQ(blocks.size(), file.entries.size()) << po;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const ExchangeEntry& entry = file.entries[i];
    SCOPED_TRACE(blocks[i]);
    EXPECT_EQ(blocks[i].substr(0, blocks[i].find('\n')), "#: " + std::to_string(static_cast<std::int32_t>(entry.id)));
    const std::string source(entry.source.begin(), entry.source.end());
    EXPECT_NE(blocks[i].find("msgid \"" + source + "\"\n"), std::string::npos);
    EXPECT_EQ(blocks[i].find("#, fuzzy") != std::string::npos, entry.fuzzy);
    EXPECT_NE(blocks[i].find(entry.translated ? "msgstr \"\xC3\x9C" "bersetzung\"" : "msgstr \"\""),
              std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace strandel::test

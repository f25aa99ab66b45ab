// XLIFF through the built program: export and import give back the target
// table byte for byte (2.0 for every string, 1.2 for every string XML can
// hold, and the others named), xmllint and translate-toolkit's xliff2po
// judge the files written, stats counts them, and a malformed file is
// refused with its place and status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/exchange_internal.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

// Strings XML holds as they are, and what it cannot hold (controls, a lone
// surrogate), which only 2.0 carries.
const std::vector<std::pair<std::u16string, std::u16string>> kSource = {
    {u"1", u"Hello"},
    {u"2", u"Line one\nline two\r\nthree\rfour"},
    {u"3", u""},
    {u"4", u"<b>&amp; \"quoted\" ]]>"},
    {u"5", u"  spaces  \t"},
    {u"6", u"Sword \xD83D\xDDE1"},
    {u"-2", u"a negative ID"},
};
// Each entry pairs with the one of the same ID in kSource and keeps what is hard about it: the
// mixed line breaks, the markup characters, the outer spaces and tab, the surrogate pair. ID 3 is
// empty on both sides and still counts as translated in the export's summary. The messages checked
// below hold the count of seven, so a new entry changes them too.
const std::vector<std::pair<std::u16string, std::u16string>> kTarget = {
    {u"1", u"Hallo"},
    {u"2", u"Zeile eins\nZeile zwei\r\ndrei\rvier"},
    {u"3", u""},
    {u"4", u"<b>&amp; \"zitiert\" ]]>"},
    {u"5", u"  Leerzeichen  \t"},
    {u"6", u"Schwert \xD83D\xDDE1"},
    {u"-2", u"eine negative ID"},
};

// GoogleTest builds a new fixture for each test, so each one starts with its own folder holding
// the four tables of SetUp, and files written by one test are not seen by another.
class XliffE2e : public ::testing::Test {
 protected:
  // Writes two pairs of tables: source.tlk and target.tlk with seven entries XML can hold, and
  // csource.tlk and ctarget.tlk with the same seven plus IDs 7 and 8, which XLIFF 1.2 cannot carry
  // exactly.
  void SetUp() override {
    WriteBytes(dir_.File("source.tlk"), EncodeTalkTable(EntriesOf(kSource)));
    WriteBytes(dir_.File("target.tlk"), EncodeTalkTable(EntriesOf(kTarget)));
    std::vector<std::pair<std::u16string, std::u16string>> controls = kTarget;
    // The space after \x1B ends the escape; without it the "e" of "esc" would be read as one more
    // hex digit. The same holds for the space after \xD800 below.
    controls.push_back({u"7", u"\x01\x1B esc"});
    controls.push_back({u"8", u"lone \xD800 half"});
    std::vector<std::pair<std::u16string, std::u16string>> controlSource = kSource;
    controlSource.push_back({u"7", u"\x01\x1B esc"});
    // Only the target of ID 8 has the lone surrogate. Its source is plain text, so a 1.2 export
    // warns once for ID 8 but twice for ID 7, whose source and target both hold controls.
    controlSource.push_back({u"8", u"lone half"});
    WriteBytes(dir_.File("csource.tlk"), EncodeTalkTable(EntriesOf(controlSource)));
    WriteBytes(dir_.File("ctarget.tlk"), EncodeTalkTable(EntriesOf(controls)));
  }
  // The arguments name files without a folder, and the messages repeat those names, so the
  // expected lines can be fixed text although the folder differs from run to run.
  RunResult Run(const std::vector<std::string>& args) const { return RunStrandel(args, dir_.path()); }
  // The test itself does not run in the folder: whatever it reads, writes or looks for goes
  // through this full path, while arguments to Run and Shell use the bare name.
  std::string File(const std::string& name) const { return dir_.File(name); }
#ifndef _WIN32
  // Runs a shell command in the folder; its exit status.
  int Shell(const std::string& command) const { return ShellIn(dir_.path(), command); }
  // Tests that need an outside tool ask this first and skip themselves where it is absent, so a
  // machine without the tool does not fail them.
  static bool Have(const std::string& tool) { return HaveTool(tool); }
#endif

  TempDir dir_;
};

#ifndef _WIN32

TEST_F(XliffE2e, ExportThenImportGivesBackTheTargetTable) {
  struct Case {
    // The options go right after "export". An empty list leaves the choice to the output file's
    // extension, as with out.xlf and out.xliff.
    std::vector<std::string> format;  // how the format is named
    std::string file;
    std::string source, target;
  };
  // out.txt has an extension that says nothing about the format, so it needs --format on the way
  // out and again on the way back. out2.xlf shows the option winning over what .xlf alone would
  // give, which is 1.2.
  const Case cases[] = {
      {{}, "out.xlf", "source.tlk", "target.tlk"},
      {{}, "out.xliff", "source.tlk", "target.tlk"},
      {{"--format", "xliff"}, "out.txt", "source.tlk", "target.tlk"},
      {{"--format", "xliff2"}, "out2.xlf", "source.tlk", "target.tlk"},
      // 2.0 carries the controls and the lone surrogate too.
      {{"--format", "xliff2"}, "controls.xlf", "csource.tlk", "ctarget.tlk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    args.insert(args.end(), {"--source-lang", "en", "--target-lang", "de", c.source, c.target, c.file});
    const RunResult exported = Run(args);
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The count follows from the tables: the first case expects "exported 7 entries (7 translated)
    // to out.xlf", the controls case 9 and 9. The comparison takes the whole list of lines, so an
    // additional warning fails it.
    EXPECT_EQ(ErrLines(exported), std::vector<std::string>{"strandel: exported " +
                                                           std::to_string(c.source == "source.tlk" ? 7 : 9) +
                                                           " entries (" +
                                                           std::to_string(c.source == "source.tlk" ? 7 : 9) +
                                                           " translated) to " + c.file});
    // The reader knows the version by the namespace: .xlf or --format xliff
    // reads 2.0 too.
    std::vector<std::string> import = {"import", "-q"};
    if (c.file == "out.txt") import.insert(import.end(), {"--format", "xliff"});
    import.insert(import.end(), {c.file, c.source, "back.tlk"});
    const RunResult imported = Run(import);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    // Comparing the files' bytes covers the order of the entries and the layout of the table as
    // well as the strings.
    EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File(c.target)));
  }
}

// 1.2 cannot hold the controls or the lone surrogate: each string is named,
// U+FFFD stands in their place, and --strict refuses.
TEST_F(XliffE2e, Version12NamesWhatItCannotCarryAndStrictRefuses) {
  // No --format here: the .xlf extension selects 1.2. The loss is reported but the run still
  // succeeds with status 0.
  const RunResult run = Run({"export", "csource.tlk", "ctarget.tlk", "c.xlf"});
  EXPECT_EQ(run.status, 0) << run.err;
  // A warning names the first code unit that does not fit and counts the rest: ID 7 holds U+0001
  // and U+001B, hence "U+0001 and 1 more". ID 8 has a single one, so its warning has the shorter
  // form.
  EXPECT_EQ(ErrLines(run), (std::vector<std::string>{
                               "strandel: warning: ID 7: XLIFF 1.2 cannot carry the source exactly: U+0001 and 1 more "
                               "code units XML 1.0 cannot hold, written as U+FFFD",
                               "strandel: warning: ID 7: XLIFF 1.2 cannot carry the target exactly: U+0001 and 1 more "
                               "code units XML 1.0 cannot hold, written as U+FFFD",
                               "strandel: warning: ID 8: XLIFF 1.2 cannot carry the target exactly: U+D800, which XML "
                               "1.0 cannot hold, written as U+FFFD",
                               "strandel: exported 9 entries (9 translated) to c.xlf",
                           }));
  const std::string text = BytesText(ReadBytes(File("c.xlf")));
  // EF BF BD is U+FFFD in UTF-8: one replacement character stands where the one lone surrogate
  // was, and the text around it is unchanged.
  EXPECT_NE(text.find("<target state=\"translated\">lone \xEF\xBF\xBD half</target>"), std::string::npos) << text;
  // The same export with --strict: the warnings turn into status 1, and the output file must not
  // exist afterwards, not even in part.
  const RunResult strict = Run({"export", "--strict", "csource.tlk", "ctarget.tlk", "strict.xlf"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(ErrLines(strict).back(), "strandel: --strict: the warnings above fail the run; nothing was written");
  EXPECT_FALSE(FileExists(File("strict.xlf")));
}

// xmllint saves a file as UTF-16 (its byte-order mark, and a declaration
// naming UTF-16), as a tool may: it is imported as the file written.
TEST_F(XliffE2e, AFileXmllintSavedAsUtf16IsImported) {
  if (!Have("xmllint")) GTEST_SKIP() << "xmllint is not installed (Debian: libxml2-utils)";
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "target.tlk", "v12.xlf"}).status, 0);
  ASSERT_EQ(Run({"export", "-q", "--format", "xliff2", "source.tlk", "target.tlk", "v20.xlf"}).status, 0);
  // The list holds plain C strings; taking each as a std::string is what lets the command and the
  // file names be joined with +.
  for (const std::string name : {"v12", "v20"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Shell("xmllint --encode UTF-16 " + name + ".xlf > " + name + "-16.xlf"), 0);
    const std::string saved = BytesText(ReadBytes(File(name + "-16.xlf")));
    // FF FE is the little-endian byte-order mark. Without this check, a tool that left the file in
    // UTF-8 would let the test pass without trying UTF-16 at all.
    ASSERT_EQ(saved.substr(0, 2), "\xFF\xFE");
    const RunResult run = Run({"import", name + "-16.xlf", "source.tlk", "back.tlk"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ErrLines(run), std::vector<std::string>{"strandel: imported 7 of 7 entries into back.tlk"});
    EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File("target.tlk")));
  }
}

// The tables with controls are used on purpose, so the files judged include the U+FFFD
// replacements of 1.2 and the way 2.0 carries such code units. The third file is an export of one
// table, without translations.
TEST_F(XliffE2e, XmllintAcceptsEveryFileWritten) {
  if (!Have("xmllint")) GTEST_SKIP() << "xmllint is not installed (Debian: libxml2-utils)";
  ASSERT_EQ(Run({"export", "-q", "csource.tlk", "ctarget.tlk", "v12.xlf"}).status, 0);
  ASSERT_EQ(Run({"export", "-q", "--format", "xliff2", "csource.tlk", "ctarget.tlk", "v20.xlf"}).status, 0);
  ASSERT_EQ(Run({"export", "-q", "csource.tlk", "sourceonly.xlf"}).status, 0);
  EXPECT_EQ(Shell("xmllint --noout v12.xlf v20.xlf sourceonly.xlf 2>xmllint.err"), 0)
      << BytesText(ReadBytes(File("xmllint.err")));
  // The exit status alone is not enough: a message that xmllint prints while still returning 0
  // fails the test here.
  EXPECT_EQ(BytesText(ReadBytes(File("xmllint.err"))), "");
}

// translate-toolkit reads our 1.2 with every ID intact, in table order, as
// each PO entry's location, and the translations as its msgstr.
TEST_F(XliffE2e, TranslateToolkitKeepsEveryId) {
  if (!Have("xliff2po")) GTEST_SKIP() << "translate-toolkit is not installed";
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "target.tlk", "out.xlf"}).status, 0);
  ASSERT_EQ(Shell("xliff2po --progress=none out.xlf tk.po >/dev/null 2>&1"), 0);
  // A small Python program that prints two lines: the first location of each unit except the
  // header, then the number of fuzzy units and two translations. Counting from 0, units[1] is ID 2
  // with the mixed line breaks and units[4] is ID 5 with the outer spaces.
  const std::string script =
      "from translate.storage import po\n"
      "units=[u for u in po.pofile(open('tk.po','rb')).units if not u.isheader()]\n"
      "print(' '.join(u.getlocations()[0] for u in units))\n"
      "print(sum(1 for u in units if u.isfuzzy()), repr(units[1].target), repr(units[4].target))\n";
  // The script lies beside tk.po because it opens that file by its bare name. The command below
  // takes the interpreter from the first line of the xliff2po script, with the leading "#!" cut
  // off, and runs ids.py with it.
  WriteBytes(File("ids.py"), Bytes(script.begin(), script.end()));
  // The Python that xliff2po runs has translate-toolkit's modules.
  ASSERT_EQ(Shell("\"$(sed -n '1s/^#!//p' \"$(command -v xliff2po)\")\" ids.py > ids.txt 2>ids.err"), 0)
      << BytesText(ReadBytes(File("ids.err")));
  EXPECT_EQ(BytesText(ReadBytes(File("ids.txt"))),
            "1 2 3 4 5 6 -2\n0 'Zeile eins\\nZeile zwei\\r\\ndrei\\rvier' '  Leerzeichen  \\t'\n");
}

TEST_F(XliffE2e, StatsCountsXliffFiles) {
  // Only IDs 1 and 2 have a translation here, so the other five entries of source.tlk count as
  // untranslated, the empty ID 3 among them.
  WriteBytes(File("half.tlk"), EncodeTalkTable(EntriesOf({{u"1", u"Hallo"}, {u"2", u"Zeile"}})));
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "half.tlk", "half.xlf"}).status, 0);
  ASSERT_EQ(Run({"export", "-q", "--format", "xliff2", "source.tlk", "half.tlk", "half2.xlf"}).status, 0);
  const RunResult run = Run({"stats", "half.xlf", "half2.xlf"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Words and characters are those of the source. The characters are 5 + 29 + 0 + 21 + 11 + 7 + 13
  // = 86, where the surrogate pair in ID 6 counts as one and line breaks count too. Of 7 entries,
  // 2 are 28.6% and 5 are 71.4%.
  const std::string line = "7 entries, 16 words, 86 characters; 2 translated (28.6%), 0 fuzzy (0.0%), 5 untranslated "
                           "(71.4%)\n";
  // Both versions must give the same line, and the total is its double: 14 entries, 32 words, 172
  // characters. The percentages are worked out again from the sums, 4 of 14 being 28.6%.
  EXPECT_EQ(run.out, "half.xlf: " + line + "half2.xlf: " + line +
                         "total: 14 entries, 32 words, 172 characters; 4 translated (28.6%), 0 fuzzy (0.0%), 10 "
                         "untranslated (71.4%)\n");
  EXPECT_EQ(run.err, "");
}

#endif  // !_WIN32

// A CAT tool may save the file as UTF-16: it is imported as the UTF-8 one
// is.  Markup the tool put around text is left out with its text kept,
// named by ID, and --strict refuses it.
TEST_F(XliffE2e, AFileSavedAsUtf16IsImportedAndMarkupLeftOutIsNamed) {
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "target.tlk", "v12.xlf"}).status, 0);
  ASSERT_EQ(Run({"export", "-q", "--format", "xliff2", "source.tlk", "target.tlk", "v20.xlf"}).status, 0);
  // Converts the encoding only and leaves the text as exported, including its XML declaration.
  // This needs no outside tool, so the test also runs on Windows.
  auto saveAsUtf16 = [&](const std::string& text, const std::string& name) {
    std::u16string units;
    exchange_internal::AppendUtf8Units(units, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    WriteBytes(File(name), TextFile(units));
  };
  for (const std::string name : {"v12.xlf", "v20.xlf"}) {
    SCOPED_TRACE(name);
    saveAsUtf16(BytesText(ReadBytes(File(name))), "utf16.xlf");
    const RunResult run = Run({"import", "utf16.xlf", "source.tlk", "back.tlk"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ErrLines(run), std::vector<std::string>{"strandel: imported 7 of 7 entries into back.tlk"});
    EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File("target.tlk")));
  }
  std::string marked = BytesText(ReadBytes(File("v12.xlf")));
  const std::string hallo = "<target state=\"translated\">Hallo</target>";
  // Stops the test if the export words its target differently: the replace below would otherwise
  // be given npos as its position and throw.
  ASSERT_NE(marked.find(hallo), std::string::npos) << marked;
  // The tag splits the word, so the import has to join "Hal" and "lo" again to give "Hallo". That
  // is why marked.tlk can be compared with the unchanged target table.
  marked.replace(marked.find(hallo), hallo.size(), "<target state=\"translated\"><g id=\"b1\">Hal</g>lo</target>");
  saveAsUtf16(marked, "marked.xlf");
  const std::string warning = "strandel: warning: ID 1: the target's inline markup (<g>) is left out, its text kept";
  const RunResult run = Run({"import", "marked.xlf", "source.tlk", "marked.tlk"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ErrLines(run), (std::vector<std::string>{warning, "strandel: imported 7 of 7 entries into marked.tlk"}));
  EXPECT_EQ(ReadBytes(File("marked.tlk")), ReadBytes(File("target.tlk")));
  const RunResult strict = Run({"import", "--strict", "marked.xlf", "source.tlk", "strict.tlk"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(ErrLines(strict), (std::vector<std::string>{
                                  warning, "strandel: --strict: the warnings above fail the run; nothing was written"}));
  EXPECT_FALSE(FileExists(File("strict.tlk")));
}

// A file of several megabytes (read in ranges side by side): imported as
// it was exported, in both versions; a unit given again near its end is
// named with its line and left out, and a unit far in without its source is
// refused with its place, as in a short file.
TEST_F(XliffE2e, ALongFileIsImportedAsItWasExportedAndRefusedWhereItIsBroken) {
  // IDs are the even numbers from 0 to 39998, in rising order. The texts mix in a line break,
  // markup characters and letters outside ASCII.
  std::vector<std::pair<std::u16string, std::u16string>> source, target;
  for (int i = 0; i < 20000; ++i) {
    std::u16string id;
    for (const char c : std::to_string(i * 2)) id.push_back(static_cast<char16_t>(c));
    source.push_back({id, u"The gate of number " + id + u" is closed. Come back at dawn, caf\u00E9 <b>&"});
    target.push_back({id, u"Das Tor Nummer " + id + u" ist zu.\nKomm im Morgengrauen wieder, \u00C4"});
  }
  WriteBytes(File("long-source.tlk"), EncodeTalkTable(EntriesOf(source)));
  WriteBytes(File("long-target.tlk"), EncodeTalkTable(EntriesOf(target)));
  // The order matters: both rounds write long.xlf, and the 2.0 file of the second round is the one
  // the rest of the test edits, looking for <unit> and <segment>.
  for (const std::string format : {"xliff", "xliff2"}) {
    SCOPED_TRACE(format);
    const RunResult exported =
        Run({"export", "-q", "--format", format, "long-source.tlk", "long-target.tlk", "long.xlf"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // Guards the purpose of the test: the file must exceed 4 MiB, about 210 bytes for each of the
    // 20000 units. Shorter texts above could bring it below that.
    ASSERT_GT(ReadBytes(File("long.xlf")).size(), std::size_t{4} << 20);
    const RunResult imported = Run({"import", "long.xlf", "long-source.tlk", "long-back.tlk"});
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(ErrLines(imported),
              std::vector<std::string>{"strandel: imported 20000 of 20000 entries into long-back.tlk"});
    EXPECT_EQ(ReadBytes(File("long-back.tlk")), ReadBytes(File("long-target.tlk")));
  }
  const std::string text = BytesText(ReadBytes(File("long.xlf")));
  // Gives the line of an offset, counting from 1, as one more than the line breaks before it. It
  // looks at the unedited text, which is right for both edited copies because each edit starts at
  // or after the offset asked for.
  const auto lineOf = [&](std::size_t at) {
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  };
  // ID 200 again, before the last unit.
  std::string again = text;
  // The added unit goes in without a line break, so it starts on the line where the last unit
  // started, and lineOf(last) is the line the warning names.
  const std::size_t last = again.rfind("<unit ");
  again.insert(last, "<unit id=\"200\"><segment><source>x</source></segment></unit>");
  WriteBytes(File("again.xlf"), Bytes(again.begin(), again.end()));
  const RunResult twice = Run({"import", "again.xlf", "long-source.tlk", "again.tlk"});
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(ErrLines(twice), (std::vector<std::string>{
                                 "strandel: warning: ID 200 (line " + std::to_string(lineOf(last)) +
                                     ") again: the later unit is left out",
                                 "strandel: imported 20000 of 20000 entries into again.tlk"}));
  // The first unit with ID 200 keeps its translation; the later one, with source "x" and no
  // target, changes nothing in the table.
  EXPECT_EQ(ReadBytes(File("again.tlk")), ReadBytes(File("long-target.tlk")));
  // A unit two thirds in without its source.
  std::string broken = text;
  const std::size_t at = broken.find("<segment", broken.size() / 3 * 2);
  const std::size_t opened = broken.find("<source>", at);
  // The later tag is replaced first, so the offset in opened still holds for the second
  // replacement. Both tags get the new name, which keeps the elements properly nested: the file is
  // refused for the missing <source> and not as broken XML.
  broken.replace(broken.find("</source>", opened), 9, "</other>");
  broken.replace(opened, 8, "<other>");
  WriteBytes(File("broken.xlf"), Bytes(broken.begin(), broken.end()));
  const RunResult refused = Run({"import", "broken.xlf", "long-source.tlk", "broken.tlk"});
  EXPECT_EQ(refused.status, 2);
  // The place is that of the <segment> tag, not of the renamed element in it. The column counts
  // from 1: with the previous line break at offset 100 and the tag at 107, it is 7.
  EXPECT_EQ(ErrLines(refused),
            std::vector<std::string>{"strandel: cannot read 'broken.xlf': line " + std::to_string(lineOf(at)) +
                                     ", column " + std::to_string(at - text.rfind('\n', at)) +
                                     ": <segment> without <source>"});
  EXPECT_FALSE(FileExists(File("broken.tlk")));
}

TEST_F(XliffE2e, AMalformedFileIsRefusedWithItsPlaceAndStatusTwo) {
  const std::string bad =
      "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
      "<file><body><trans-unit id=\"1\"><source>a & b</source></trans-unit></body></file></xliff>\n";
  WriteBytes(File("bad.xlf"), Bytes(bad.begin(), bad.end()));
  const std::string doctype = "<!DOCTYPE x SYSTEM \"file:///etc/passwd\"><xliff/>";
  WriteBytes(File("doctype.xliff"), Bytes(doctype.begin(), doctype.end()));
  // Import and stats must refuse bad.xlf with the same words. The last case hands over a binary
  // talk table, which --format makes the program read as XLIFF.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"import", "bad.xlf", "source.tlk", "out.tlk"},
       "strandel: cannot read 'bad.xlf': line 3, column 42: '&' that starts no character reference or predefined "
       "entity (write & as &amp;)"},
      {{"stats", "bad.xlf"},
       "strandel: cannot read 'bad.xlf': line 3, column 42: '&' that starts no character reference or predefined "
       "entity (write & as &amp;)"},
      {{"import", "doctype.xliff", "source.tlk", "out.tlk"},
       "strandel: cannot read 'doctype.xliff': line 1, column 1: a document type declaration (<!DOCTYPE ...>), which "
       "XLIFF does not use: strandel reads no DTD and defines no entities"},
      {{"import", "--format", "xliff2", "source.tlk", "source.tlk", "out.tlk"},
       "strandel: cannot read 'source.tlk': line 1, column 21: the character U+0002, which XML 1.0 does not allow "
       "(XLIFF 2.0 carries such a code unit as <cp hex=\"0002\"/>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 2);
    // A refused file leaves standard output empty, so stats prints no partial counts; the reason
    // goes to the error output alone.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ErrLines(run), std::vector<std::string>{c.err});
  }
  // The import cases all name out.tlk as their output, so this one check after the loop covers
  // each of them.
  EXPECT_FALSE(FileExists(File("out.tlk")));
}

}  // namespace
}  // namespace strandel::test

// The exchange formats in memory: the exact bytes each writer puts out for a
// small file, the round trip of every string a format carries through its
// writer and reader, the warnings naming what it cannot carry, the refusals
// of malformed files with their place, and the join by ID.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"
#include "support/exchange_entries.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

// Goes by the vector's range, not by a terminating zero, so U+0000 bytes stay in the string and
// the byte comparisons below see them.
std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An entry without a target is untranslated unless the caller says otherwise. The flag is apart
// from the text because an empty target with translated set is a state of its own, which the PO
// and CSV tests below rely on.
ExchangeEntry Entry(std::uint32_t id, std::u16string source, std::u16string target = u"", bool translated = false) {
  return ExchangeEntryOf(id, std::move(source), std::move(target), translated);
}

// Two translated entries, one untranslated, one fuzzy with notes.
ExchangeFile SmallFile() {
  // The writers' byte tests share this file, so a change to an entry here changes the expected
  // text of the PO, CSV and JSON tests together.
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "de";
  file.hasTargets = true;
  file.entries.push_back(Entry(1, u"Hello", u"Hallo", true));
  // The highest ID shows the signed form: the writers put it out as -1. The line break in both
  // strings makes PO use its several-line form and CSV quote the cells.
  file.entries.push_back(Entry(0xFFFFFFFFu, u"Line one\nline two", u"Zeile eins\nZeile zwei", true));
  // Holds both characters that PO and JSON escape with a backslash. CSV doubles the quotes and
  // leaves the backslash alone. Being untranslated, the entry also shows what each format writes
  // for a missing target.
  file.entries.push_back(Entry(7, u"Say \"hi\", \\ twice"));
  ExchangeEntry fuzzy = Entry(8, u"Sword", u"Schwert", true);
  fuzzy.fuzzy = true;
  // Two lines of notes, which must become two "#." lines in PO, one quoted cell in CSV and one \n
  // escape in JSON.
  fuzzy.notes = "a weapon\nin the shop";
  file.entries.push_back(fuzzy);
  return file;
}

std::vector<std::string> Lines(Warnings& warnings) { return warnings.TakeLines(); }

TEST(ExchangeWrite, PoBytes) {
  MemorySink sink;
  Warnings warnings;
  // The second argument picks the form: false writes the translations, true the template without
  // them, as the next test does.
  ASSERT_TRUE(WritePo(SmallFile(), false, sink, warnings));
  // A string with a line break inside opens with an empty "" and then has one quoted line for each
  // line of text, as ID -1 shows. A string without one stays on the keyword's line, as ID 7 does.
  // The comment lines of ID 8 come in a fixed order: notes, reference, flags, then msgctxt.
  EXPECT_EQ(Text(sink.bytes),
            "msgid \"\"\n"
            "msgstr \"\"\n"
            "\"Project-Id-Version: \\n\"\n"
            "\"PO-Revision-Date: \\n\"\n"
            "\"Last-Translator: \\n\"\n"
            "\"Language-Team: \\n\"\n"
            "\"Language: de\\n\"\n"
            "\"MIME-Version: 1.0\\n\"\n"
            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Content-Transfer-Encoding: 8bit\\n\"\n"
            "\"X-Source-Language: en\\n\"\n"
            "\n"
            "#: 1\n"
            "msgctxt \"1\"\n"
            "msgid \"Hello\"\n"
            "msgstr \"Hallo\"\n"
            "\n"
            "#: -1\n"
            "msgctxt \"-1\"\n"
            "msgid \"\"\n"
            "\"Line one\\n\"\n"
            "\"line two\"\n"
            "msgstr \"\"\n"
            "\"Zeile eins\\n\"\n"
            "\"Zeile zwei\"\n"
            "\n"
            "#: 7\n"
            "msgctxt \"7\"\n"
            "msgid \"Say \\\"hi\\\", \\\\ twice\"\n"
            "msgstr \"\"\n"
            "\n"
            "#. a weapon\n"
            "#. in the shop\n"
            "#: 8\n"
            "#, fuzzy\n"
            "msgctxt \"8\"\n"
            "msgid \"Sword\"\n"
            "msgstr \"Schwert\"\n");
  EXPECT_EQ(warnings.size(), 0u);
}

// The same file as in PoBytes, written as a template. The file names "de", holds translations and
// has a fuzzy entry, so the empty Language field and the missing words show that the writer drops
// them and not that the input lacked them.
TEST(ExchangeWrite, PotHasNoTargetsAndNoLanguage) {
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WritePo(SmallFile(), true, sink, warnings));
  const std::string text = Text(sink.bytes);
  EXPECT_NE(text.find("\"Language: \\n\""), std::string::npos);
  EXPECT_EQ(text.find("Hallo"), std::string::npos);
  EXPECT_EQ(text.find("fuzzy"), std::string::npos);
  // The entry stays in the template with an empty msgstr, although it has a translation in the
  // file.
  EXPECT_NE(text.find("msgctxt \"8\"\nmsgid \"Sword\"\nmsgstr \"\"\n"), std::string::npos);
}

TEST(ExchangeWrite, CsvBytes) {
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WriteCsv(SmallFile(), sink, warnings));
  // Records end in CR LF, but a line break inside a quoted cell stays the bare LF it was. The
  // fourth cell carries the state: it is empty for a plain translated entry and for an
  // untranslated one, and "fuzzy" for ID 8.
  EXPECT_EQ(Text(sink.bytes),
            "\xEF\xBB\xBFid,source,target,context,notes\r\n"
            "1,Hello,Hallo,,\r\n"
            "-1,\"Line one\nline two\",\"Zeile eins\nZeile zwei\",,\r\n"
            "7,\"Say \"\"hi\"\", \\ twice\",,,\r\n"
            "8,Sword,Schwert,fuzzy,\"a weapon\nin the shop\"\r\n");
  EXPECT_EQ(warnings.size(), 0u);
}

TEST(ExchangeWrite, TsvIsUtf16WithTabs) {
  MemorySink sink;
  Warnings warnings;
  ExchangeFile file;
  // The tab in the source forces quotes, since tabs divide the cells. The lone surrogate in the
  // target is a code unit UTF-16 can hold as it stands, so unlike in CSV no warning is due.
  file.entries.push_back(Entry(3, u"a\tb", u"\xD800", true));
  ASSERT_TRUE(WriteTsv(file, sink, warnings));
  EXPECT_EQ(sink.bytes, TextFile(u"id\tsource\ttarget\tcontext\tnotes\r\n3\t\"a\tb\"\t\xD800\t\t\r\n"));
  EXPECT_EQ(warnings.size(), 0u);
}

TEST(ExchangeWrite, JsonBytes) {
  Warnings warnings;
  MemorySink flat;
  ASSERT_TRUE(WriteJson(SmallFile(), flat, warnings));
  // The flat form has one string per ID, so the untranslated ID 7 is left out instead of being
  // written with an empty value. The structured form below keeps it with its source and no
  // "target" member.
  EXPECT_EQ(Text(flat.bytes),
            "{\n"
            "  \"1\": \"Hallo\",\n"
            "  \"-1\": \"Zeile eins\\nZeile zwei\",\n"
            "  \"8\": \"Schwert\"\n"
            "}\n");
  MemorySink structured;
  ASSERT_TRUE(WriteJsonStructured(SmallFile(), structured, warnings));
  EXPECT_EQ(Text(structured.bytes),
            "{\n"
            "  \"1\": {\"source\": \"Hello\", \"target\": \"Hallo\"},\n"
            "  \"-1\": {\"source\": \"Line one\\nline two\", \"target\": \"Zeile eins\\nZeile zwei\"},\n"
            "  \"7\": {\"source\": \"Say \\\"hi\\\", \\\\ twice\"},\n"
            "  \"8\": {\"source\": \"Sword\", \"target\": \"Schwert\", \"fuzzy\": true, \"notes\": \"a weapon\\nin the "
            "shop\"}\n"
            "}\n");
  MemorySink sources;
  ExchangeFile noTargets = SmallFile();
  // Without targets the flat form writes the sources, even though the entries still hold
  // translations: ID 1 gives "Hello" and not "Hallo".
  noTargets.hasTargets = false;
  ASSERT_TRUE(WriteJson(noTargets, sources, warnings));
  // The 20 characters are the opening brace and its line break (2), the whole first member with
  // its comma and line break (16), and the indent of the second member (2).
  EXPECT_EQ(Text(sources.bytes).substr(0, 20), "{\n  \"1\": \"Hello\",\n  ");
  MemorySink empty;
  ASSERT_TRUE(WriteJson(ExchangeFile(), empty, warnings));
  // An object without members closes on the same line, with no line break between the braces.
  EXPECT_EQ(Text(empty.bytes), "{}\n");
  // The flat form has no place for the fuzzy mark of 8, and says so (once:
  // the file without targets writes sources, which have no state).
  EXPECT_EQ(warnings.TakeLines(),
            std::vector<std::string>{"warning: ID 8: a flat JSON file cannot mark a translation fuzzy; written as a "
                                     "translation (json-structured keeps the mark)"});
}

TEST(ExchangeWrite, JsonEscapesEveryUnitItCannotWriteAsUtf8) {
  ExchangeFile file;
  // The length is given because the text starts with U+0000, where a constructor without it would
  // stop and give an empty string. The nine units are four ASCII ones, a lone low surrogate, "x",
  // a pair and a lone high surrogate at the very end.
  file.entries.push_back(Entry(5, std::u16string(u"\0\x01\x1F\x7F\xDC00x\xD83D\xDE00\xD83D", 9)));
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WriteJson(file, sink, warnings));
  EXPECT_EQ(Text(sink.bytes), "{\n  \"5\": \"\\u0000\\u0001\\u001f\x7F\\udc00x\xF0\x9F\x98\x80\\ud83d\"\n}\n");
}

// ---- Round trips --------------------------------------------------------

using Writer = bool (*)(const ExchangeFile&, ByteSink&, Warnings&);
using Reader = ExchangeReadStatus (*)(const std::uint8_t*, std::size_t, ExchangeFile&, Warnings&);

// Fixes the template argument to false, so that WritePo has the parameters of the Writer pointer
// type and fits the table below.
bool WritePoFile(const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  return WritePo(file, false, out, warnings);
}

// One row of the table that drives the round trips. The first two flags choose what HardFile puts
// into the file, and the last one what ExpectSameEntries compares, so a flag set too low hides a
// loss and one set too high makes the round trip fail.
struct Format {
  const char* name;
  Writer write;
  Reader read;
  bool carriesNul;   // U+0000
  bool carriesLone;  // unpaired surrogates, for other readers too
  bool structured;   // keeps sources, state and notes (all but the flat JSON)
};
// Later tests pick rows by index, among them the TSV row as kFormats[2], so a new format belongs
// at the end. Both JSON rows share ReadJson, which takes the form of the file's first entry as the
// one the rest must have.
const Format kFormats[] = {
    {"po", WritePoFile, ReadPo, false, false, true},
    {"csv", WriteCsv, ReadCsv, true, true, true},  // lone ones in their three-byte form (warned)
    {"tsv", WriteTsv, ReadTsv, true, true, true},
    {"json", WriteJson, ReadJson, true, true, false},
    {"json-structured", WriteJsonStructured, ReadJson, true, true, true},
};

// Strings with everything the formats must get right.
const std::u16string kHard[] = {
    u"",
    u"plain",
    u"\"quoted\", with, commas",
    u"tab\there",
    u"\r\nwindows\r\nbreaks\r\n",
    u"\nleading and trailing\n",
    u"back\\slash \\n not a break",
    u"controls \x01\x07\x08\x0B\x0C\x1B\x7F",
    u"=SUM(A1) +1 -2 @x",
    u"\xFEFF byte-order mark inside",
    u"caf\xE9 \x65E5\x672C\x8A9E \xD83D\xDE00",
    u"  spaces around  ",
    u"#~ msgid \"looks like PO\"",
};

// Builds the hardest file a format can be asked to carry: the strings of kHard, the two kinds of
// unit that not every format holds, an untranslated entry and a fuzzy one with notes.
ExchangeFile HardFile(bool withNul, bool withLone) {
  ExchangeFile file;
  file.hasTargets = true;
  // The IDs count up from 0, so ID 0 is tested as an ordinary one. The two high IDs further down
  // are far out of reach of the count.
  std::uint32_t id = 0;
  for (const std::u16string& text : kHard) {
    // The target differs from the source, so a reader that mixes up the two is caught. The empty
    // source gets "x" because PO reads an empty translation back as untranslated, which would fail
    // the comparison for a reason tested elsewhere.
    ExchangeEntry entry = Entry(id++, text, text.empty() ? u"x" : text + u" (t)", true);
    file.entries.push_back(entry);
  }
  // Both strings need their explicit lengths: without them the first would end after "a" and the
  // second would be empty.
  if (withNul) file.entries.push_back(Entry(id++, std::u16string(u"a\0b", 3), std::u16string(u"\0", 1), true));
  // Covers a high surrogate at the start followed by a space, a low one with nothing before it to
  // pair with, and a target that is nothing but a high one.
  if (withLone) file.entries.push_back(Entry(id++, u"\xD800 high \xDFFF low", u"\xDBFF", true));
  // The lowest ID with its top bit set, -2147483648 in signed form, so the readers must bring a
  // negative number back to the same 32 bits.
  file.entries.push_back(Entry(0x80000000u, u"untranslated"));
  // Above 2147483647 as well: 4000000000 - 4294967296 gives -294967296 in signed form.
  ExchangeEntry fuzzy = Entry(4000000000u, u"new source", u"old translation", true);
  fuzzy.fuzzy = true;
  // The comma, the quotes and the line break each force quoting in CSV, and the line break gives
  // two comment lines in PO.
  fuzzy.notes = "note, \"quoted\"\nsecond line";
  file.entries.push_back(fuzzy);
  return file;
}

// Compares in file order what the format is meant to carry, and nothing else: translator's
// comments, flags, languages and the previous source are not looked at here. The PO tests further
// down check those.
void ExpectSameEntries(const ExchangeFile& read, const ExchangeFile& written, const Format& format) {
  std::vector<const ExchangeEntry*> expected;
  for (const ExchangeEntry& entry : written.entries) {
    // The flat JSON leaves untranslated entries out when it writes targets, so they must not be
    // expected back.
    if (!format.structured && !entry.translated) continue;
    expected.push_back(&entry);
  }
  // Stops before the loop indexes read.entries with positions taken from the expected list. An
  // ASSERT in a helper ends only the helper, and the calling test goes on with its failure
  // recorded.
  ASSERT_EQ(read.entries.size(), expected.size()) << format.name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExchangeEntry& a = read.entries[i];
    const ExchangeEntry& b = *expected[i];
    // The text comparisons below use EXPECT_TRUE, which prints no values, so this trace is what
    // tells which format and entry failed.
    SCOPED_TRACE(std::string(format.name) + " entry " + std::to_string(i));
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.translated, b.translated);
    // The target of an untranslated entry means nothing and is not compared. The flag itself has
    // been checked just above.
    if (b.translated) {
      EXPECT_TRUE(a.target == b.target);
    }
    // The flat JSON has one string per ID, so source, fuzzy mark and notes cannot come back from
    // it.
    if (format.structured) {
      EXPECT_TRUE(a.source == b.source);
      EXPECT_EQ(a.fuzzy, b.fuzzy);
      EXPECT_EQ(a.notes, b.notes);
    }
  }
}

TEST(ExchangeRoundTrip, EveryFormatGivesBackWhatItCarries) {
  for (const Format& format : kFormats) {
    // The file is built anew for each format from its own flags, so that PO is not given units it
    // would have to replace.
    const ExchangeFile file = HardFile(format.carriesNul, format.carriesLone);
    MemorySink sink;
    Warnings warnings;
    ASSERT_TRUE(format.write(file, sink, warnings)) << format.name;
    ExchangeFile read;
    Warnings readWarnings;
    // The reader gets the bytes exactly as written, and its status is printed as line, column and
    // reason when it refuses them.
    const ExchangeReadStatus status = format.read(sink.bytes.data(), sink.bytes.size(), read, readWarnings);
    ASSERT_TRUE(status.ok) << format.name << ": " << status.line << ":" << status.column << ": " << status.reason;
    ExpectSameEntries(read, file, format);
    // Written again, the file is the same bytes.
    MemorySink again;
    Warnings againWarnings;
    ASSERT_TRUE(format.write(read, again, againWarnings));
    // For the flat JSON only the success of the second write is checked. For the others equal
    // bytes show that reading lost nothing that the writer puts out, including what
    // ExpectSameEntries leaves aside.
    if (format.structured) {
      EXPECT_EQ(Text(again.bytes), Text(sink.bytes)) << format.name;
    }
  }
}

// Read into a taker, every format gives the entries its reader gives, in
// the same order, with the same languages, warnings and status; a file cut
// short gives the reader's fault.
TEST(ReadExchangeInto, GivesTheReadersEntriesAndFaults) {
  // The table of formats holds function pointers, while ReadExchangeInto takes the enum value, so
  // each row joins the two. The two JSON forms have separate values there although they share a
  // reader. The reference is sound because kFormats lives as long as the program.
  const struct {
    const Format& format;
    ExchangeFormat which;
  } kCases[] = {{kFormats[0], ExchangeFormat::kPo},
                {kFormats[1], ExchangeFormat::kCsv},
                {kFormats[2], ExchangeFormat::kTsv},
                {kFormats[3], ExchangeFormat::kJson},
                {kFormats[4], ExchangeFormat::kJsonStructured}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format.name);
    ExchangeFile file = HardFile(c.format.carriesNul, c.format.carriesLone);
    // Languages are set so that the comparison of them below has something to compare in the
    // formats that carry them. The PO header, for one, has a place for both.
    file.sourceLanguage = "en";
    file.targetLanguage = "de-DE";
    MemorySink sink;
    Warnings warnings;
    ASSERT_TRUE(c.format.write(file, sink, warnings));
    // The second size keeps two thirds of the bytes, so 300 bytes are cut to 200. The cut may fall
    // inside a string, a character or a UTF-16 unit, and no particular fault is expected: the
    // plain reader's answer to the same bytes is the measure.
    for (const std::size_t size : {sink.bytes.size(), sink.bytes.size() * 2 / 3}) {
      ExchangeFile whole;
      Warnings wholeWarnings;
      const ExchangeReadStatus want = c.format.read(sink.bytes.data(), size, whole, wholeWarnings);
      ExchangeFile rest;
      Warnings restWarnings;
      // A new taker for each size, or the entries of the whole file would be mixed with those of
      // the cut one.
      CollectingTaker taker;
      const ExchangeReadStatus got = ReadExchangeInto(c.which, sink.bytes.data(), size, rest, taker, restWarnings);
      // An ASSERT, because the comparisons after it depend on both reads having ended the same
      // way.
      ASSERT_EQ(got.ok, want.ok);
      EXPECT_EQ(got.line, want.line);
      EXPECT_EQ(got.column, want.column);
      EXPECT_EQ(got.reason, want.reason);
      EXPECT_EQ(restWarnings.TakeLines(), wholeWarnings.TakeLines());
      // The entries go to the taker alone, so the file passed beside it holds none after either
      // outcome.
      EXPECT_TRUE(rest.entries.empty());
      // After a fault only the status, the warnings and the empty entry list are compared. What
      // the taker was given before the fault is not checked.
      if (!want.ok) continue;
      EXPECT_EQ(rest.sourceLanguage, whole.sourceLanguage);
      EXPECT_EQ(rest.targetLanguage, whole.targetLanguage);
      EXPECT_EQ(rest.hasSources, whole.hasSources);
      EXPECT_EQ(rest.hasTargets, whole.hasTargets);
      const std::vector<ExchangeEntry> taken = taker.entries();
      // The plain reader's entries are the expected side, and so the order in which the taker got
      // its entries counts too.
      ExpectEntriesAsRead(taken, std::span<const ExchangeEntry>(whole.entries.data(), whole.entries.size()));
    }
  }
}

// What another tool makes of a TSV file: the same cells saved as UTF-8,
// with a byte-order mark or without.  Read, they are the entries of the
// UTF-16LE file, every code unit exact (U+0000 as its byte, a lone surrogate
// in its three-byte form).
TEST(ExchangeRoundTrip, TsvSavedAsUtf8ReadsAsTheFileWritten) {
  const Format& tsv = kFormats[2];
  const ExchangeFile file = HardFile(true, true);
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WriteTsv(file, sink, warnings));
  std::u16string units;
  // Starts at 2 to leave out the byte-order mark, and i + 1 keeps the second byte inside the
  // buffer. The shift binds tighter than the bitwise or, so the low byte comes first: the bytes E9
  // 00 give the unit 0x00E9.
  for (std::size_t i = 2; i + 1 < sink.bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(sink.bytes[i] | sink.bytes[i + 1] << 8));
  }
  std::string utf8;
  // The call below needs somewhere to put its flags, and the test does not look at them.
  exchange_internal::UnitFlags flags;
  exchange_internal::AppendUtf8(utf8, units, true, false, flags);
  for (const std::string& saved : {utf8, "\xEF\xBB\xBF" + utf8}) {
    // The loop has no name for the two cases, so the length tells them apart: the marked text is
    // three bytes longer.
    SCOPED_TRACE(saved.size() == utf8.size() ? "no mark" : "marked");
    ExchangeFile read;
    Warnings readWarnings;
    const ExchangeReadStatus status =
        ReadTsv(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size(), read, readWarnings);
    ASSERT_TRUE(status.ok) << status.line << ":" << status.column << ": " << status.reason;
    // Compared with the entries that were written, not with a second read of the UTF-16LE file.
    ExpectSameEntries(read, file, tsv);
  }
}

// Each entry has one trouble at most, so that each warning line can be traced to its ID. The write
// still succeeds: a loss is reported, not refused.
TEST(ExchangeRoundTrip, PoNamesWhatItCannotCarry) {
  ExchangeFile file;
  file.hasTargets = true;
  file.entries.push_back(Entry(1, std::u16string(u"a\0b", 3), u"ok", true));
  file.entries.push_back(Entry(2, u"fine", u"\xD800", true));
  // The source is not empty here, which makes the loss real: PO has only an empty msgstr to write,
  // and that means untranslated.
  file.entries.push_back(Entry(3, u"not empty", u"", true));
  // The source ends in a line break and its translation does not. ID 5 has the same mismatch at
  // the start.
  file.entries.push_back(Entry(4, u"text\n", u"Text", true));
  file.entries.push_back(Entry(5, u"\ntext", u"Text", true));
  file.entries.push_back(Entry(6, u"", u"", true));  // empty for empty: nothing lost
  file.entries.push_back(Entry(7, u"noted", u"notiert", true));
  // The literal has ten characters, and the length of 11 takes in its closing zero as well. The
  // note therefore has a U+0000 after "a" and another at its end, and both are left out of the
  // comment lines.
  file.entries.back().notes = std::string("a\0b\nc\rd\r\ne", 11);
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WritePo(file, false, sink, warnings));
  // The order is part of what is tested: the losses of IDs 1, 2, 3 and 7 come first, and the
  // msgfmt warnings of IDs 4 and 5 follow them, although these entries stand before ID 7 in the
  // file.
  EXPECT_EQ(Lines(warnings),
            (std::vector<std::string>{
                "warning: ID 1: PO cannot carry the source exactly: U+0000 written as U+FFFD",
                "warning: ID 2: PO cannot carry the target exactly: an unpaired surrogate written as U+FFFD",
                "warning: ID 3: PO cannot carry the target exactly: an empty translation reads back as untranslated",
                "warning: ID 7: PO cannot carry the notes exactly: a comment line holds no CR or U+0000: a CR written "
                "as a line break, U+0000 left out",
                "warning: ID 4: msgfmt refuses the entry: its source and translation differ in a leading or trailing "
                "line break",
                "warning: ID 5: msgfmt refuses the entry: its source and translation differ in a leading or trailing "
                "line break",
            }));
  // The literal is split before "b" because b is a hexadecimal digit and would otherwise be read
  // as part of the \xBF escape.
  EXPECT_NE(Text(sink.bytes).find("msgid \"a\xEF\xBF\xBD" "b\""), std::string::npos);
  // A note's CR is a line break of its comment lines, which gettext's tools
  // read back as they stand.
  EXPECT_NE(Text(sink.bytes).find("\n#. ab\n#. c\n#. d\n#. e\n#: 7\n"), std::string::npos) << Text(sink.bytes);
}

// The quoted PO form of a string as the format defines it, built the plain
// way (the UTF-8 first, then its escapes, then its lines): the writer's
// single pass over the code units must give the same bytes.
void PutUtf8ByDefinition(std::string& utf8, char32_t point) {
    // Takes any point, and the two callers see to it that no lone surrogate gets here: the PO form
    // has replaced it by then and the JSON form has escaped it.
    if (point < 0x80) {
      utf8 += static_cast<char>(point);
    } else if (point < 0x800) {
      // Two bytes, five bits and six: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
      utf8 += static_cast<char>(0xC0 | (point >> 6));
      utf8 += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      // Three bytes, with four, six and six bits: U+4E2D gives E4 B8 AD.
      utf8 += static_cast<char>(0xE0 | (point >> 12));
      utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      // Four bytes, with three, six, six and six bits: U+1F600 gives F0 9F 98 80, the bytes the
      // JSON escape test above expects for its pair.
      utf8 += static_cast<char>(0xF0 | (point >> 18));
      utf8 += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// True only for a high surrogate with a low one right after it. The length is tested before the
// next unit is read, so a high surrogate at the end of the text counts as alone, as do both halves
// in the wrong order. The index i must lie inside the text.
bool PairAt(const std::u16string& text, std::size_t i) {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

std::string PoStringByDefinition(std::string_view keyword, const std::u16string& text, bool& lost) {
  // The argument lost is set when a unit is replaced and is not cleared here, so a caller can run
  // the source and the target through one variable and learn whether either of them lost
  // something.
  std::string utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t point = text[i];
    if (PairAt(text, i)) {
      // The two halves give ten bits each: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      // The increment inside the index also steps over the low half, so the loop does not meet it
      // again as a lone one.
      point = 0x10000 + ((point - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (point == 0 || (point >= 0xD800 && point <= 0xDFFF)) {
      // U+0000 and lone surrogates both become U+FFFD, which matches the replacement that the PO
      // warnings name.
      point = 0xFFFD;
      lost = true;
    }
    PutUtf8ByDefinition(utf8, point);
  }
  // Starts with one empty line, so that back() is valid from the first byte on and an empty text
  // still gives one pair of quotes.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    // Pairs of a raw byte and its escape letter. The search steps by two and so compares the raw
    // bytes only: a line break is found at 4 and takes the "n" at 5, while a plain letter n runs
    // to the end and is copied as it is.
    const std::string_view escapes = "\"\"\\\\\nn\tt\rr\aa\bb\ff\vv";
    std::size_t e = 0;
    while (e < escapes.size() && escapes[e] != c) e += 2;
    // Bytes without a pair go out unchanged. That covers the controls that have no letter, such as
    // U+001B, and the bytes of characters past ASCII.
    lines.back() += e < escapes.size() ? std::string{'\\', escapes[e + 1]} : std::string(1, c);
    // A new line starts only when text follows the break: "a\nb" makes two lines, but "a\n" stays
    // one, with its escape at the end.
    if (c == '\n' && i + 1 < utf8.size()) lines.emplace_back();
  }
  std::string out = std::string(keyword) + " ";
  // Several lines are introduced by an empty string on the keyword's line, while a single line
  // goes beside the keyword.
  if (lines.size() > 1) out += "\"\"\n";
  for (const std::string& line : lines) out += "\"" + line + "\"\n";
  return out;
}

// The quoted JSON form of a string as the format defines it: the short
// escapes, \u escapes for the other controls and for unpaired surrogates,
// UTF-8 for everything else.
std::string JsonStringByDefinition(const std::u16string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const std::string_view escapes = "\"\"\\\\\bb\ff\nn\rr\tt";
    std::size_t e = 0;
    while (e < escapes.size() && escapes[e] != static_cast<char>(unit)) e += 2;
    // The limit is needed because the search compares the unit cut down to a char: U+010A would be
    // cut to 0x0A and pass for a line break.
    if (unit < 0x80 && e < escapes.size()) {
      out += std::string{'\\', escapes[e + 1]};
    } else if (PairAt(text, i)) {
      // Must be tried before the branch for surrogates below, which would otherwise escape both
      // halves of a good pair.
      PutUtf8ByDefinition(out, 0x10000 + ((unit - 0xD800u) << 10) + (text[++i] - 0xDC00u));
    } else if (unit < 0x20 || (unit >= 0xD800 && unit <= 0xDFFF)) {
      // Six characters of escape and the closing zero take seven of the eight bytes, as a 16-bit
      // unit never needs more than four digits.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      out += escape;
    } else {
      // Takes U+007F too, which JSON lets stand unescaped.
      PutUtf8ByDefinition(out, unit);
    }
  }
  return out + "\"";
}

// Each unit that needs more than itself in a quoted string (every ASCII
// control and escape, the first units past ASCII, U+0000, surrogates alone
// and paired), to be put at every place of a run of plain text, so that it
// falls in every lane of the eight units the writers take at a time and in
// the tail after them.
std::vector<std::u16string> UnitsThatNeedMore() {
  std::vector<std::u16string> specials;
  for (char16_t unit = 0; unit < 0x80; ++unit) {
    // The braces make a string of exactly one unit, even for U+0000. The letter "a" needs no
    // escape itself, and serves as a plain unit among the others.
    if (unit < 0x20 || unit == u'"' || unit == u'\\' || unit == 0x7F || unit == u'a') specials.push_back({unit});
  }
  // The ends of the two-byte and the three-byte range in UTF-8, and the first and last of the high
  // and of the low surrogates, where a comparison that is off by one would show.
  for (const char16_t unit : {u'\x80', u'\x7FF', u'\x800', u'\xFFFF', u'\xD800', u'\xDBFF', u'\xDC00', u'\xDFFF'}) {
    specials.push_back({unit});
  }
  specials.push_back(u"\xD83D\xDE00");
  // The pair in the wrong order: two lone surrogates side by side, each to be replaced or escaped
  // by itself.
  specials.push_back(u"\xDE00\xD83D");
  // A CR followed by LF gets an escape for each unit, and in PO the line is broken after the
  // second.
  specials.push_back(u"\r\n");
  return specials;
}

TEST(ExchangeWrite, PoEscapesEveryCodeUnitWhereverItFalls) {
  for (const std::u16string& special : UnitsThatNeedMore()) {
    // Nineteen plain units are two full steps of eight and a tail of three. The last value, 19,
    // puts the special unit after the whole run.
    for (std::size_t at = 0; at <= 19; ++at) {
      std::u16string source(19, u'x');
      source.insert(at, special);
      ExchangeFile file;
      file.hasTargets = true;
      // The target repeats the source after a line break, so the special unit falls in other lanes
      // the second time: with one unit added, the second copy starts at 21, five lanes on. As the
      // target begins and ends like the source, a special line break at either end brings no
      // msgfmt warning to upset the count below.
      file.entries.push_back(Entry(3, source, source + u"\n" + source, true));
      MemorySink sink;
      Warnings warnings;
      ASSERT_TRUE(WritePo(file, false, sink, warnings));
      bool lost = false;
      // Both calls share one flag, so it tells of a loss in either string. It must be complete
      // before the count of warnings is checked.
      const std::string expected = "\n#: 3\nmsgctxt \"3\"\n" + PoStringByDefinition("msgid", source, lost) +
                                   PoStringByDefinition("msgstr", source + u"\n" + source, lost);
      const std::string written = Text(sink.bytes);
      // Keeps the subtraction on the next line from wrapping around when the writer puts out too
      // little. Only the end of the file is compared, so the header does not matter here.
      ASSERT_GE(written.size(), expected.size());
      EXPECT_EQ(written.substr(written.size() - expected.size()), expected)
          << "unit " << static_cast<unsigned>(special[0]) << " at " << at;
      // The special unit is in the source and in the target, and each string with a loss gets one
      // warning, hence two or none.
      EXPECT_EQ(warnings.size(), lost ? 2u : 0u) << "unit " << static_cast<unsigned>(special[0]) << " at " << at;
    }
  }
}

TEST(ExchangeWrite, JsonEscapesEveryCodeUnitWhereverItFalls) {
  for (const std::u16string& special : UnitsThatNeedMore()) {
    for (std::size_t at = 0; at <= 19; ++at) {
      std::u16string source(19, u'x');
      source.insert(at, special);
      ExchangeFile file;
      // Untranslated and in a file without targets, so the flat form writes the source, and one
      // string is enough to test.
      file.entries.push_back(Entry(3, source));
      MemorySink sink;
      Warnings warnings;
      ASSERT_TRUE(WriteJson(file, sink, warnings));
      // With a single short entry the whole file can be compared, braces included, and so anything
      // extra after the string shows as well.
      EXPECT_EQ(Text(sink.bytes), "{\n  \"3\": " + JsonStringByDefinition(source) + "\n}\n")
          << "unit " << static_cast<unsigned>(special[0]) << " at " << at;
    }
  }
}

TEST(ExchangeRoundTrip, CsvNamesLoneSurrogatesAndFormulas) {
  ExchangeFile file;
  file.hasTargets = true;
  // Two of the characters that make a spreadsheet take a cell for a formula, one in each text
  // column. The warning names the column, and the cell is left unchanged.
  file.entries.push_back(Entry(1, u"=1+1", u"@home", true));
  file.entries.push_back(Entry(2, u"a\xDC00", u"", false));
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WriteCsv(file, sink, warnings));
  EXPECT_EQ(Lines(warnings),
            (std::vector<std::string>{
                "warning: ID 1: the source cell starts with \"=\"; a spreadsheet runs it as a formula (written as it is)",
                "warning: ID 1: the target cell starts with \"@\"; a spreadsheet runs it as a formula (written as it is)",
                "warning: ID 2: CSV cannot carry the source exactly: UTF-8 has no unpaired surrogate; written in its "
                "three-byte form, which this program reads back and other readers may refuse",
            }));
  // The last 11 bytes are "2,a" (3), the surrogate's three bytes, three commas for the empty
  // target, context and notes, and CR LF. U+DC00 gives ED B0 80 by the ordinary three-byte rule.
  EXPECT_EQ(Text(sink.bytes).substr(Text(sink.bytes).size() - 11), "2,a\xED\xB0\x80,,,\r\n");
}

TEST(ExchangeRoundTrip, EmptyTranslationsAndStatesInCsv) {
  ExchangeFile file;
  file.hasTargets = true;
  // An empty target cell alone reads back as untranslated, so the writer has to say "translated"
  // in the context cell to keep this state.
  file.entries.push_back(Entry(1, u"x", u"", true));
  ExchangeEntry gone = Entry(2, u"y", u"z", true);
  // Two marks at once: the context cell holds both words with a space between them, and the reader
  // must take them apart again.
  gone.obsolete = true;
  gone.fuzzy = true;
  file.entries.push_back(gone);
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WriteCsv(file, sink, warnings));
  EXPECT_EQ(Text(sink.bytes), "\xEF\xBB\xBFid,source,target,context,notes\r\n1,x,,translated,\r\n2,y,z,fuzzy obsolete,\r\n");
  ExchangeFile read;
  ASSERT_TRUE(ReadCsv(sink.bytes.data(), sink.bytes.size(), read, warnings).ok);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_TRUE(read.entries[0].translated);
  EXPECT_TRUE(read.entries[1].obsolete && read.entries[1].fuzzy);
}

// ---- Reading what other tools write ---------------------------------------

TEST(ExchangeRead, CsvColumnsInAnyOrderAndLfRecords) {
  // The source column is missing, the others are shuffled, and "extra" is a name the reader does
  // not know and passes over. The records end in a bare LF.
  const std::string csv = "notes,target,id,extra\n\"n\",T,12,whatever\n,,13,\n";
  ExchangeFile file;
  Warnings warnings;
  const ExchangeReadStatus status =
      ReadCsv(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size(), file, warnings);
  ASSERT_TRUE(status.ok) << status.reason;
  // Tells a file without a source column from one whose source cells are empty.
  EXPECT_FALSE(file.hasSources);
  ASSERT_EQ(file.entries.size(), 2u);
  EXPECT_EQ(file.entries[0].id, 12u);
  EXPECT_TRUE(file.entries[0].target == u"T");
  EXPECT_EQ(file.entries[0].notes, "n");
  EXPECT_TRUE(file.entries[0].translated);
  // With no context cell to go by, the target decides: ID 12 has text and counts as translated, ID
  // 13 has none and does not.
  EXPECT_FALSE(file.entries[1].translated);
}

TEST(ExchangeRead, PoAsGettextWritesIt) {
  // Wrapped lines, octal and hex escapes, comments of every kind, an
  // obsolete entry and a previous msgid, CR LF line ends.
  const std::string po =
      "# translator's comment\r\n"
      "msgid \"\"\r\n"
      "msgstr \"\"\r\n"
      "\"Language: fr\\n\"\r\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
      "\r\n"
      "#. note\r\n"
      "#: 5 file.c:12\r\n"
      "#, fuzzy, c-format\r\n"
      "#| msgid \"Old\"\r\n"
      "msgctxt \"5\"\r\n"
      "msgid \"New \"\r\n"
      "\"text\\101\\x42\"\r\n"
      "msgstr \"Nouveau\"\r\n"
      "\r\n"
      "#~ msgctxt \"6\"\r\n"
      "#~ msgid \"gone\"\r\n"
      "#~ msgstr \"parti\"\r\n";
  ExchangeFile file;
  Warnings warnings;
  const ExchangeReadStatus status = ReadPo(reinterpret_cast<const std::uint8_t*>(po.data()), po.size(), file, warnings);
  ASSERT_TRUE(status.ok) << status.line << ": " << status.reason;
  EXPECT_EQ(file.targetLanguage, "fr");
  ASSERT_EQ(file.entries.size(), 2u);
  // The ID comes from msgctxt. The reference line has a source file position beside the number,
  // which must not disturb it.
  EXPECT_EQ(file.entries[0].id, 5u);
  // The two quoted lines are joined with nothing between them, and octal 101 and hexadecimal 42
  // are "A" and "B".
  EXPECT_TRUE(file.entries[0].source == u"New textAB");
  EXPECT_TRUE(file.entries[0].target == u"Nouveau");
  // The mark is found in a list with another flag after it.
  EXPECT_TRUE(file.entries[0].fuzzy);
  // The "#|" line goes to the entry that follows it and stays apart from that entry's own msgid.
  EXPECT_TRUE(file.entries[0].hasPreviousSource && file.entries[0].previousSource == u"Old");
  EXPECT_EQ(file.entries[0].notes, "note");
  // The "#~" prefix is taken off before the keywords are read, so an obsolete entry has its ID and
  // texts like the others.
  EXPECT_TRUE(file.entries[1].obsolete);
  EXPECT_TRUE(file.entries[1].target == u"parti");
}

TEST(ExchangeRoundTrip, PoKeepsTranslatorsCommentsFlagsAndHeaderFields) {
  // What a team writes into its PO file beside the strings comes back out
  // byte for byte (Plural-Forms aside, which a talk table has no use for).
  const std::string po =
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Project-Id-Version: Game 1.2\\n\"\n"
      "\"PO-Revision-Date: 2026-12-01 10:00+0100\\n\"\n"
      "\"Last-Translator: Anne <a@example.org>\\n\"\n"
      "\"Language-Team: French\\n\"\n"
      "\"Language: fr\\n\"\n"
      "\"MIME-Version: 1.0\\n\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n"
      "\"X-Generator: Poedit 3.4\\n\"\n"
      "\n"
      "# keep it short\n"
      "#\n"
      "# a button\n"
      "#. note\n"
      "#: 5\n"
      "#, fuzzy, c-format, no-wrap\n"
      "msgctxt \"5\"\n"
      "msgid \"New\"\n"
      "msgstr \"Nouveau\"\n"
      "\n"
      "# was a menu\n"
      "#~ msgctxt \"6\"\n"
      "#~ msgid \"gone\"\n"
      "#~ msgstr \"parti\"\n";
  ExchangeFile file;
  Warnings warnings;
  const ExchangeReadStatus status = ReadPo(reinterpret_cast<const std::uint8_t*>(po.data()), po.size(), file, warnings);
  ASSERT_TRUE(status.ok) << status.line << ": " << status.reason;
  ASSERT_EQ(file.entries.size(), 2u);
  // The bare "#" line is kept as an empty line between the two others, or the text written back
  // would be one line short.
  EXPECT_EQ(file.entries[0].comments, "keep it short\n\na button");
  // The fuzzy flag is taken out of the list into its own field. The writer puts it back in front,
  // which is where this file has it, so that the bytes can agree.
  EXPECT_EQ(file.entries[0].flags, "c-format, no-wrap");
  EXPECT_TRUE(file.entries[0].fuzzy);
  EXPECT_EQ(file.entries[1].comments, "was a menu");
  MemorySink written;
  ASSERT_TRUE(WritePo(file, false, written, warnings));
  // Compares the header as well, with the fields the writer has no value of its own for. The
  // obsolete entry comes back without a "#:" line, as it was read.
  EXPECT_EQ(Text(written.bytes), po);
  EXPECT_EQ(warnings.size(), 0u);
  // Plural-Forms is left out of what is written.
  const std::string plural = "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n";
  ExchangeFile header;
  // This header names no charset, and it is read all the same: only a charset other than UTF-8 is
  // refused.
  ASSERT_TRUE(ReadPo(reinterpret_cast<const std::uint8_t*>(plural.data()), plural.size(), header, warnings).ok);
  // Plural-Forms was the only field in the header, so leaving it out leaves nothing to keep.
  EXPECT_TRUE(header.poHeader.empty());
}

TEST(ExchangeRoundTrip, PoCommentLinesBreakAtALoneCrAsTheyAreWritten) {
  // The writer ends a comment line at every CR (gettext's tools would read
  // it so); the reader takes a lone CR inside a comment line the same way,
  // so that what it read is written and read back as it was.
  const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  // Lone CRs stand inside a comment, inside a note and between and after the flags, some with a
  // tab beside them. The CR LF line ends are mixed in, so the reader has to tell the two apart.
  const std::string po =
      header + "# one\rtwo\r\n#. three\rfour\n#, c-format\r\r, no-wrap\t\r\r\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"\"\n";
  ExchangeFile file;
  Warnings warnings;
  ASSERT_TRUE(ReadPo(reinterpret_cast<const std::uint8_t*>(po.data()), po.size(), file, warnings).ok);
  ASSERT_EQ(file.entries.size(), 1u);
  EXPECT_EQ(file.entries[0].comments, "one\ntwo");
  EXPECT_EQ(file.entries[0].notes, "three\nfour");
  // The flags are separated by commas, so the CRs and the tab around them are only blanks and are
  // dropped.
  EXPECT_EQ(file.entries[0].flags, "c-format, no-wrap");
  MemorySink written;
  ASSERT_TRUE(WritePo(file, false, written, warnings));
  EXPECT_EQ(warnings.size(), 0u);
  ExchangeFile again;
  // The first output cannot be compared with the input, whose lone CRs have become line breaks.
  // The test therefore checks that a second round changes nothing, neither the fields nor the
  // bytes.
  ASSERT_TRUE(ReadPo(written.bytes.data(), written.bytes.size(), again, warnings).ok);
  ASSERT_EQ(again.entries.size(), 1u);
  EXPECT_EQ(again.entries[0].comments, "one\ntwo");
  EXPECT_EQ(again.entries[0].notes, "three\nfour");
  MemorySink rewritten;
  ASSERT_TRUE(WritePo(again, false, rewritten, warnings));
  EXPECT_EQ(rewritten.bytes, written.bytes);
}

// ---- Refusals, with their place ------------------------------------------------

struct Refusal {
  const char* name;
  Reader read;
  // A std::string and not a pointer, because some cases hold U+0000 bytes. Those written as one
  // literal are given an explicit length.
  std::string bytes;
  // Both count from 1. A column is a character and not a byte, and a surrogate pair in UTF-16
  // counts as one, which is why the odd byte after a pair is placed at column 2.
  std::size_t line, column;
  std::string reason;
};

TEST(ExchangeRead, MalformedFilesAreRefusedWithTheirPlace) {
  const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  const std::string csvHead = "id,source,target\r\n";
  // The places can be counted from the text. In "po escape" the line is msgid "a\qb": the keyword
  // and its space take six columns, the quote is at 7, "a" at 8 and the faulty backslash at 9.
  // Where a string never closes, PO and CSV name the opening quote, while JSON names the end of
  // the text, column 11 for the ten characters of its case.
  const Refusal cases[] = {
      {"po unterminated", ReadPo, header + "msgctxt \"1\"\nmsgid \"abc\nmsgstr \"\"\n", 5, 7, "unterminated string"},
      {"po no context", ReadPo, header + "#: file.c:12\nmsgid \"abc\"\nmsgstr \"\"\n", 5, 1,
       "an entry without msgctxt or a \"#:\" reference naming its ID"},
      {"po bad id", ReadPo, header + "msgctxt \"x1\"\nmsgid \"a\"\nmsgstr \"\"\n", 4, 1,
       "msgctxt \"x1\" is not an ID (a decimal number)"},
      {"po plural", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\"\nmsgid_plural \"as\"\n", 6, 1,
       "plural forms are not supported: a talk table has one string per ID"},
      {"po escape", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\\qb\"\nmsgstr \"\"\n", 5, 9, "an unknown escape sequence"},
      {"po junk", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\" x\nmsgstr \"\"\n", 5, 11, "text after the closing quote"},
      // The faults found once an entry is whole are placed at its first
      // keyword, at the keyword of the string concerned, or at the text.
      {"po no msgstr", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\"\n", 4, 1, "an entry without msgstr"},
      {"po no msgstr, obsolete", ReadPo, header + "#~ msgctxt \"1\"\n#~ msgid \"a\"\n", 4, 4,
       "an entry without msgstr"},
      {"po no msgid", ReadPo, header + "  msgctxt \"1\"\n# a comment\n", 4, 3, "an entry without msgid"},
      {"po previous alone", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n\n#|  msgid \"old\"\n", 8, 5,
       "\"#|\" lines with no entry after them"},
      {"po charset", ReadPo, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n", 2, 35,
       "the header names the charset ISO-8859-1; only UTF-8 is read"},
      {"po charset, later line", ReadPo,
       "msgid \"\"\nmsgstr \"\"\n\"Language: d\xC3\xA9\\n\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
       "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n",
       4, 28, "the header names the charset ISO-8859-1; only UTF-8 is read"},
      {"po charset, split", ReadPo,
       "msgid \"\"\n  msgstr \"Content-Type: text/plain; char\"\n\"set=latin1\\n\"\n", 2, 3,
       "the header names the charset latin1; only UTF-8 is read"},
      {"po utf-8", ReadPo, header + "msgctxt \"1\"\nmsgid \"\xC3(\"\nmsgstr \"\"\n", 5, 1,
       "malformed UTF-8 in the msgid of the entry"},
      {"po utf-8 of an escape in msgstr", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\"\n msgstr \"\\303\"\n", 6, 2,
       "malformed UTF-8 in the msgstr of the entry"},
      {"po keyword", ReadPo, header + "msgtxt \"1\"\n", 4, 1, "a line that is no PO keyword, string or comment"},
      {"po raw nul", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"A" + std::string(1, '\0') + "B\"\n", 6, 10,
       "a U+0000 byte in a string, where gettext's tools end it"},
      {"po nul in a note", ReadPo, header + "#. a note" + std::string(1, '\0') + "\nmsgctxt \"1\"\n", 4, 10,
       "a U+0000 byte in a comment, where gettext's tools end it"},
      {"po nul in a comment", ReadPo, header + "# " + std::string(2, '\0') + "\nmsgctxt \"1\"\n", 4, 3,
       "a U+0000 byte in a comment, where gettext's tools end it"},
      {"po octal nul", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\\101\\0\"\nmsgstr \"\"\n", 5, 13,
       "an escape of U+0000, where gettext's tools end a string"},
      {"po hex nul", ReadPo, header + "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"\\x00\"\n", 6, 9,
       "an escape of U+0000, where gettext's tools end a string"},
      {"csv quote", ReadCsv, csvHead + "1,a\"b,c\r\n", 2, 4, "a quote inside a cell that does not start with one"},
      {"csv unclosed", ReadCsv, csvHead + "1,\"ab\r\n2,c,d\r\n", 2, 3, "a quoted cell without its closing quote"},
      {"csv after quote", ReadCsv, csvHead + "1,\"ab\"c,d\r\n", 2, 7, "text after the closing quote of a cell"},
      {"csv bad id", ReadCsv, csvHead + "1,a,b\r\nx,c,d\r\n", 3, 1, "the id cell is not an ID (a decimal number)"},
      {"csv too many", ReadCsv, csvHead + "1,a,b,c\r\n", 2, 7, "more cells than the header names"},
      {"csv no id", ReadCsv, "source,target\r\na,b\r\n", 1, 1, "the header record has no \"id\" column"},
      // Columns count characters from the start of the cell's own line,
      // wherever the record began.
      {"csv too many, wide", ReadCsv, csvHead + "1,\xC3\xA9,\xE2\x82\xAC,x\r\n", 2, 7, "more cells than the header names"},
      {"csv twice in header", ReadCsv, "id,\xC3\xA9,target,id\r\n", 1, 13, "the header names a column twice"},
      {"csv bad id, second line", ReadCsv, "source,id\r\n\"a\nb\",x\r\n", 3, 4, "the id cell is not an ID (a decimal number)"},
      {"csv utf-8", ReadCsv, csvHead + "1,\xFF\r\n", 2, 3, "malformed UTF-8"},
      {"csv lone cr", ReadCsv, csvHead + "1,a\rb\r\n", 2, 4, "a carriage return outside quotes without a line feed after it"},
      {"tsv utf-16 without its mark", ReadTsv, std::string("i\0d\0", 4), 1, 1,
       "UTF-16 without a byte-order mark: a TSV file is read as UTF-16LE with its byte-order mark, or as UTF-8"},
      {"tsv utf-16be", ReadTsv, std::string("\xFE\xFF\0i\0d", 6), 1, 1,
       "a UTF-16BE byte-order mark: a TSV file is read as UTF-16LE (with its byte-order mark) or as UTF-8"},
      {"tsv utf-16le, odd", ReadTsv, std::string("\xFF\xFEi\0d\0\n\0\x3D\xD8\x00\xDEx", 13), 2, 2,
       "an odd number of bytes, which UTF-16LE text never has"},
      {"csv utf-16", ReadCsv, std::string("\xFF\xFEi\0d\0", 6), 1, 1,
       "a UTF-16 byte-order mark: a CSV file is read as UTF-8 (a UTF-16LE file with tabs between cells is read as "
       ".tsv)"},
      // A TSV file without the UTF-16LE mark is UTF-8: a spreadsheet's text
      // in its code page is refused where it stops being UTF-8.
      {"tsv utf-8", ReadTsv, "id\tsource\r\n1\tcaf\xE9\r\n", 2, 6,
       "malformed UTF-8 (a TSV file is read as UTF-16LE when it starts with that byte-order mark, else as UTF-8)"},
      {"tsv utf-8 with its mark", ReadTsv, "\xEF\xBB\xBFid\tsource\n\xC3\xA9\t\"a\"b\n", 2, 6,
       "text after the closing quote of a cell"},
      {"json not object", ReadJson, "[1]", 1, 1, "the file does not start with an object"},
      {"json key", ReadJson, "{\n  \"abc\": \"x\"\n}", 2, 3, "the key \"abc\" is not an ID (a decimal number)"},
      {"json unterminated", ReadJson, "{\"1\": \"abc", 1, 11, "unterminated string"},
      {"json control", ReadJson, "{\"1\": \"a\tb\"}", 1, 9, "a control character in a string (JSON writes it as an escape)"},
      {"json escape", ReadJson, "{\"1\": \"\\x\"}", 1, 8, "an unknown escape sequence"},
      {"json hex", ReadJson, "{\"1\": \"\\u12G4\"}", 1, 8, "\\u needs four hexadecimal digits"},
      {"json mixed", ReadJson, "{\"1\": \"a\",\n\"2\": {}}", 2, 6, "expected a string, as the first entry has"},
      {"json trailing", ReadJson, "{\"1\": \"a\"} x", 1, 12, "text after the object"},
      {"json comma", ReadJson, "{\"1\": \"a\" \"2\": \"b\"}", 1, 11, "expected \",\" or \"}\" after a value"},
      {"json end", ReadJson, "{\"1\": \"a\",", 1, 11, "expected a string"},
  };
  for (const Refusal& refusal : cases) {
    ExchangeFile file;
    Warnings warnings;
    const ExchangeReadStatus status = refusal.read(reinterpret_cast<const std::uint8_t*>(refusal.bytes.data()),
                                                   refusal.bytes.size(), file, warnings);
    // EXPECT and not ASSERT, so that one failing case does not hide the rest. Each message carries
    // the case's name.
    EXPECT_FALSE(status.ok) << refusal.name;
    EXPECT_EQ(status.reason, refusal.reason) << refusal.name;
    EXPECT_EQ(status.line, refusal.line) << refusal.name;
    EXPECT_EQ(status.column, refusal.column) << refusal.name;
  }
}

// ---- Join, IDs and counts --------------------------------------------------------

TEST(ExchangeJoin, BySourceOrderWithEveryMismatchNamed) {
  // ID 3 comes twice in the source and ID 1 twice in the target, while ID 9 has no source and ID 2
  // no target, so each kind of mismatch occurs once.
  std::vector<TableString> source = {{3, u"three"}, {1, u"one"}, {3, u"again"}, {2, u"two"}};
  std::vector<TableString> target = {{1, u"eins"}, {9, u"neun"}, {3, u"drei"}, {1, u"noch einmal"}};
  ExchangeFile file;
  Warnings warnings;
  const JoinReport report = JoinById(source, &target, file, warnings);
  // Four source strings give three entries, as the second ID 3 is dropped. The entries keep the
  // order of the source, 3, 1, 2, and are not sorted.
  ASSERT_EQ(file.entries.size(), 3u);
  EXPECT_EQ(file.entries[0].id, 3u);
  EXPECT_TRUE(file.entries[0].source == u"three" && file.entries[0].target == u"drei");
  EXPECT_TRUE(file.entries[1].translated && file.entries[1].target == u"eins");
  EXPECT_EQ(file.entries[2].id, 2u);
  EXPECT_FALSE(file.entries[2].translated);
  // Counts entries that got a target, 3 and 1. The repeated target of ID 1 is counted as a
  // duplicate and not as a translation.
  EXPECT_EQ(report.translated, 2u);
  EXPECT_EQ(report.targetOnlyIds, 1u);
  EXPECT_EQ(report.duplicateSourceIds, 1u);
  EXPECT_EQ(report.duplicateTargetIds, 1u);
  // The source's repeats are named first, then the target's troubles in the target's own order, so
  // ID 9 comes before the second ID 1.
  EXPECT_EQ(Lines(warnings), (std::vector<std::string>{
                                 "warning: ID 3 comes again in the source; only its first string is used",
                                 "warning: ID 9 of the target is not in the source; it is left out",
                                 "warning: ID 1 comes again in the target; only its first string is used",
                             }));
}

TEST(ExchangeJoin, RisingIdsAreJoinedInOneWalk) {
  // IDs rising in both, as tables hold them: the same outcome as any order.
  std::vector<TableString> source = {{2, u"two"}, {5, u"five"}, {9, u"nine"}};
  // The IDs without a source lie before the first source ID, between two of them and after the
  // last, so a walk that stops early or skips a gap would miss a warning.
  std::vector<TableString> target = {{1, u"eins"}, {5, u"fuenf"}, {7, u"sieben"}, {9, u"neun"}, {12, u"zwoelf"}};
  ExchangeFile file;
  Warnings warnings;
  const JoinReport report = JoinById(source, &target, file, warnings);
  ASSERT_EQ(file.entries.size(), 3u);
  // ID 2 lies between the targets 1 and 5, and the walk has to pass it without taking either of
  // them.
  EXPECT_FALSE(file.entries[0].translated);
  EXPECT_TRUE(file.entries[1].translated && file.entries[1].target == u"fuenf");
  EXPECT_TRUE(file.entries[2].translated && file.entries[2].target == u"neun");
  EXPECT_EQ(report.translated, 2u);
  EXPECT_EQ(report.targetOnlyIds, 3u);
  EXPECT_EQ(Lines(warnings), (std::vector<std::string>{
                                 "warning: ID 1 of the target is not in the source; it is left out",
                                 "warning: ID 7 of the target is not in the source; it is left out",
                                 "warning: ID 12 of the target is not in the source; it is left out",
                             }));
}

TEST(ExchangeIds, SignedAsTheTextLayoutsWriteThem) {
  EXPECT_EQ(FormatExchangeId(0), "0");
  // IDs with the top bit set are written less 4294967296: 0xFFFFFFFF gives -1, and 0x80000000
  // gives -2147483648.
  EXPECT_EQ(FormatExchangeId(0xFFFFFFFFu), "-1");
  EXPECT_EQ(FormatExchangeId(0x80000000u), "-2147483648");
  // The parser takes the signed and the unsigned form, from -2147483648 to 4294967295, so -1 and
  // 4294967295 are the same ID. One step past either end is refused, as are "-0", a plus sign and
  // blanks on either side.
  const struct {
    const char* text;
    bool ok;
    std::uint32_t id;
  } cases[] = {{"0", true, 0},           {"-1", true, 0xFFFFFFFFu}, {"4294967295", true, 0xFFFFFFFFu},
               {"-2147483648", true, 0x80000000u}, {"4294967296", false, 0}, {"-2147483649", false, 0},
               {"", false, 0},          {"-", false, 0},           {"-0", false, 0},
               {" 1", false, 0},        {"1 ", false, 0},          {"+1", false, 0},
               {"12345678901", false, 0}};
  for (const auto& c : cases) {
    std::uint32_t id = 0;
    EXPECT_EQ(ParseExchangeId(c.text, id), c.ok) << c.text;
    // After a refusal the value left in id is not checked, so callers should not count on it.
    if (c.ok) {
      EXPECT_EQ(id, c.id) << c.text;
    }
  }
}

TEST(ExchangeFormats, ByNameAndExtension) {
  ExchangeFormat format{};
  // Extensions are matched without regard to case. Both .xlf and .xliff mean XLIFF 1.2, and .json
  // means the flat form.
  const struct {
    const char* path;
    ExchangeFormat format;
  } paths[] = {{"a.po", ExchangeFormat::kPo},          {"A.POT", ExchangeFormat::kPot},
               {"x/y.xlf", ExchangeFormat::kXliff12},  {"b.xliff", ExchangeFormat::kXliff12},
               {"c.csv", ExchangeFormat::kCsv},        {"d.Tsv", ExchangeFormat::kTsv},
               {"e.json", ExchangeFormat::kJson}};
  for (const auto& p : paths) {
    ASSERT_TRUE(FormatFromExtension(p.path, format)) << p.path;
    EXPECT_EQ(format, p.format) << p.path;
  }
  EXPECT_FALSE(FormatFromExtension("table.tlk", format));
  // The bare word "po" is a format name but no extension, since it has no dot.
  EXPECT_FALSE(FormatFromExtension("po", format));
  for (const char* name : {"po", "pot", "xliff", "xliff2", "csv", "tsv", "json", "json-structured"}) {
    ASSERT_TRUE(FormatFromName(name, format)) << name;
    // Each name must come back from FormatName unchanged, so the two functions have to be altered
    // together.
    EXPECT_EQ(FormatName(format), name);
  }
  // Names, unlike extensions, must match in case.
  EXPECT_FALSE(FormatFromName("PO", format));
}

TEST(ExchangeCounts, WordsAndCharacters) {
  // Characters are code points, with blanks and line breaks counted: "  two  words\n" is 2 + 3 + 2
  // + 5 + 1 = 13. A surrogate pair counts as one and so does a lone half. U+3000 and U+00A0 divide
  // words as a space does. The third text is split before "b" and "c" because both are hexadecimal
  // digits.
  const struct {
    std::u16string text;
    std::uint64_t words, characters;
  } cases[] = {{u"", 0, 0},
               {u"one", 1, 3},
               {u"  two  words\n", 2, 13},
               {u"a\x3000" u"b\xA0" u"c", 3, 5},
               {u"\xD83D\xDE00!", 1, 2},
               {u"\xD800", 1, 1}};
  for (const auto& c : cases) {
    TextCounts counts;
    CountText(c.text, counts);
    EXPECT_EQ(counts.words, c.words);
    EXPECT_EQ(counts.characters, c.characters);
  }
}

// The writers go over plain text several units at a time: a unit that needs
// an escape, quotes or more than one byte comes back in its place in every
// format, at every place of a string from the first to the last, in strings
// of every length around those steps.
TEST(ExchangeWriters, AUnitThatNeedsAnEscapeComesBackAtEveryPlace) {
  // A list of its own because it takes in XLIFF, which the table of formats above lacks. Both
  // XLIFF versions go through one reader.
  const std::vector<std::pair<ExchangeFormat, Reader>> formats = {
      {ExchangeFormat::kPo, ReadPo},           {ExchangeFormat::kCsv, ReadCsv},
      {ExchangeFormat::kTsv, ReadTsv},         {ExchangeFormat::kJsonStructured, ReadJson},
      {ExchangeFormat::kXliff12, ReadXliff},   {ExchangeFormat::kXliff20, ReadXliff},
  };
  // Beside the characters that PO, CSV, TSV and JSON treat specially there are the three that
  // matter in XML, and characters of two, three and four bytes in UTF-8.
  const std::u16string specials[] = {u"\"", u"\\", u"\n", u"\r", u"\t", u",", u"<", u"&", u">", u"\x00E9", u"\x4E2D",
                                     u"\xD83D\xDE00"};
  ExchangeFile file;
  file.hasTargets = true;
  std::uint32_t id = 1;
  // The lengths from 1 to 19 have 190 places in all, which with twelve specials makes 2280
  // entries, all written into one file.
  for (std::size_t length = 1; length <= 19; ++length) {
    for (const std::u16string& special : specials) {
      for (std::size_t at = 0; at < length; ++at) {
        // The reference holds only until the next emplace_back may move the entries, so it is
        // filled at once and not kept.
        ExchangeEntry& entry = file.entries.emplace_back();
        entry.id = id++;
        // For length 4 and place 1 this is "a", the special and "bb". Different letters before and
        // after it show a shift in either direction. The surrogate pair makes the text one unit
        // longer.
        entry.source = std::u16string(at, u'a') + special + std::u16string(length - at - 1, u'b');
        // The "x" moves the special on by one place, so a unit at 7 in the source is at 8 in the
        // target, in the next step of eight.
        entry.target = u"x" + entry.source;
        entry.translated = true;
      }
    }
  }
  for (const auto& [format, read] : formats) {
    SCOPED_TRACE(std::string(FormatName(format)));
    MemorySink sink;
    Warnings warnings;
    // The warnings are not looked at: for PO the "x" makes some sources begin with a line break
    // that their targets lack, which the writer reports without failing.
    ASSERT_TRUE(WriteExchangeFile(format, file, sink, warnings));
    ExchangeFile back;
    Warnings readWarnings;
    const ExchangeReadStatus status = read(sink.bytes.data(), sink.bytes.size(), back, readWarnings);
    ASSERT_TRUE(status.ok) << status.reason << " at " << status.line << ":" << status.column;
    // Must hold before the loop uses one index for both lists.
    ASSERT_EQ(back.entries.size(), file.entries.size());
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
      EXPECT_EQ(back.entries[i].id, file.entries[i].id);
      EXPECT_TRUE(back.entries[i].source == file.entries[i].source) << "entry " << i;
      EXPECT_TRUE(back.entries[i].target == file.entries[i].target) << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace strandel::test

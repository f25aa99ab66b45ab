// The PO reader in ranges side by side: for every place a file could be cut,
// the entries, the header and the first fault (message, line and column)
// are those of one pass; the cuts it chooses itself are taken on the files
// it writes.  The lines of an entry kept as they were read (poLines): only
// where they are the writer's own bytes, so that what is written from a file
// read so is byte for byte, warning for warning, what is written from the
// same file read without them, through an update too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "compare/compare.h"
#include "exchange/exchange_internal.h"
#include "support/exchange_entries.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

// All that a read gives, as one text: the status and, when it read, the
// header and each entry field by field.
std::string Described(const ExchangeReadStatus& status, const ExchangeFile& file) {
  std::string out = status.ok ? "ok\n"
                              : "fault " + std::to_string(status.line) + ":" + std::to_string(status.column) + " " +
                                    status.reason + "\n";
  if (!status.ok) return out;
  out += "languages " + file.sourceLanguage + "|" + file.targetLanguage + " targets " +
         std::to_string(file.hasTargets) + "\n";
  for (const auto& [name, value] : file.poHeader) out += "header " + name + "=" + value + "\n";
  for (const ExchangeEntry& entry : file.entries) {
    out += std::to_string(entry.id) + " s=" + Units(entry.source) + " t=" + Units(entry.target) +
           " tr=" + std::to_string(entry.translated) + " fz=" + std::to_string(entry.fuzzy) +
           " ob=" + std::to_string(entry.obsolete) + " hs=" + std::to_string(entry.hasSource) +
           " p=" + std::to_string(entry.hasPreviousSource) + ":" + Units(entry.previousSource) + " n=" + entry.notes +
           " c=" + entry.comments + " f=" + entry.flags + " lines=" + std::string(entry.poLines) +
           " inLines=" + std::to_string(entry.targetInPoLines) + "\n";
  }
  return out;
}

std::string ReadWithCuts(const std::string& po, const std::vector<std::size_t>& cuts, bool* inRanges = nullptr,
                         bool keepLines = false) {
  ExchangeFile file;
  const ExchangeReadStatus status =
      exchange_internal::ReadPoInRanges(BytesOf(po), po.size(), cuts, file, keepLines, inRanges);
  return Described(status, file);
}

const std::string kHeader =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Language: fr\\n\"\n"
    "\"Last-Translator: Anne\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";

// Small files by hand: what other tools write (comments, flags, previous
// sources, obsolete entries, strings over several lines, CR LF, blank lines
// inside an entry, no header) and faults in the first, a middle and the last
// entry.
const std::vector<std::pair<const char*, std::string>> kFiles = {
    {"the writer's form",
     kHeader +
         "\n#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Un\"\n"
         "\n#: 2\nmsgctxt \"2\"\nmsgid \"\"\n\"Two\\n\"\n\"lines\"\nmsgstr \"\"\n\"Deux\\n\"\n\"lignes\"\n"
         "\n#: 3\nmsgctxt \"3\"\nmsgid \"Three\"\nmsgstr \"\"\n"},
    {"comments, flags, previous and obsolete entries",
     kHeader +
         "\n# a comment\n#\n#. a note\n#: 5 file.c:12\n#, fuzzy, c-format\n#| msgid \"Old\"\n"
         "msgctxt \"5\"\nmsgid \"New\"\nmsgstr \"Neu\"\n"
         "\n#: 6\n#| msgid \"\"\n#| \"was\\n\"\n#| \"two\"\nmsgctxt \"6\"\nmsgid \"Six\"\nmsgstr \"Six\"\n"
         "\n# gone\n#~ msgctxt \"7\"\n#~ msgid \"Seven\"\n#~ msgstr \"Sept\"\n"
         "\n#~| msgid \"old eight\"\n#~ msgctxt \"8\"\n#~ msgid \"Eight\"\n#~ msgstr \"\"\n#~ \"Huit\"\n"
         "\n#~ msgctxt \"9\"\n#~ msgid \"Nine, untranslated\"\n#~ msgstr \"\"\n"
         "\n#: 10\nmsgctxt \"10\"\nmsgid \"Ten\"\nmsgstr \"Dix\"\n"},
    {"CR LF, blanks and blank lines inside entries",
     "\xEF\xBB\xBFmsgid \"\"\r\nmsgstr \"Language: de\\n\"\r\n\r\n"
     "#: 1\r\nmsgctxt \"1\"\r\n\r\nmsgid \"One\"\r\n\r\nmsgstr \"Eins\"\r\n\r\n\r\n"
     "  msgctxt  \"2\"\r\n\tmsgid \"Two\"\r\nmsgstr \"Zwei\"  \r\n\r\n"
     "#: 3\r\n\r\nmsgctxt \"3\"\r\nmsgid \"\"\r\n\r\n\"Three\"\r\nmsgstr \"\"\r\n\r\n\"Drei\"\r\n"},
    {"references instead of msgctxt, no header",
     "#: 11\nmsgid \"Eleven\"\nmsgstr \"Elf\"\n\n#: 12\nmsgid \"Twelve\"\nmsgstr \"Zwölf\"\n\n"
     "#: 13\nmsgid \"Thirteen\"\nmsgstr \"\"\n"},
    {"a header after entries",
     "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Un\"\n\nmsgid \"\"\nmsgstr \"Language: fr\\n\"\n\n"
     "#: 2\nmsgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"Deux\"\n"},
    {"a header after comments alone",
     "# a file comment\n\nmsgid \"\"\nmsgstr \"Language: fr\\n\"\n\n#: 2\nmsgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"Deux\"\n"},
    {"a fault in the first entry",
     kHeader + "\n#: 1\nmsgctxt \"1\"\nmsgid \"O\\qne\"\nmsgstr \"Un\"\n\n#: 2\nmsgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"\"\n"},
    {"a fault in a middle entry, and one after it",
     kHeader +
         "\n#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Un\"\n"
         "\n#: 2\nmsgctxt \"2\"\nmsgid \"Two\"\n\n#: 3\nmsgctxt \"3\"\nmsgid \"Three\"\nmsgstr \"Trois\"\n"
         "\n#: 4\nmsgctxt \"x4\"\nmsgid \"Four\"\nmsgstr \"Quatre\"\n"},
    {"a fault in the last entry",
     kHeader + "\n#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Un\"\n\n#: 2\nmsgctxt \"2\"\nmsgid \"Two\"\nmsgstr \"Deux"},
    {"a second msgstr after a blank line",
     kHeader + "\n#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Un\"\n\nmsgstr \"Eins\"\n\n#: 2\nmsgctxt \"2\"\nmsgid \"Two\"\n"
               "msgstr \"Deux\"\n"},
    {"a string continued after a blank line",
     kHeader + "\n#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Un\"\n\n\"more\"\n\n#: 2\nmsgctxt \"2\"\nmsgid \"Two\"\n"
               "msgstr \"Deux\"\n"},
    {"msgstr followed by a tab",
     "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr\t\"Un\"\n\n#: 2\nmsgctxt \"2\"\nmsgid \"Two\"\nmsgstr\t\"Deux\"\n"},
    {"a charset the reader refuses", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=latin1\\n\"\n\n"
                                     "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Un\"\n"},
};

std::vector<std::size_t> LineStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i - 1] == '\n') starts.push_back(i);
  }
  return starts;
}

TEST(PoRanges, EveryCutReadsAsOnePass) {
  for (const auto& [name, po] : kFiles) {
    SCOPED_TRACE(name);
    const std::string whole = ReadWithCuts(po, {});
    const std::string wholeWithLines = ReadWithCuts(po, {}, nullptr, true);
    std::size_t taken = 0;
    // One cut at every byte (a cut inside a line is never taken), with and
    // without the lines kept.
    for (std::size_t at = 0; at <= po.size(); ++at) {
      bool inRanges = false;
      ASSERT_EQ(ReadWithCuts(po, {at}, &inRanges), whole) << "cut at byte " << at;
      taken += inRanges ? 1 : 0;
      ASSERT_EQ(ReadWithCuts(po, {at}, nullptr, true), wholeWithLines) << "cut at byte " << at;
    }
    // Two and three cuts at line starts.
    const std::vector<std::size_t> starts = LineStarts(po);
    for (std::size_t a = 0; a < starts.size(); ++a) {
      for (std::size_t b = a + 1; b < starts.size(); ++b) {
        ASSERT_EQ(ReadWithCuts(po, {starts[a], starts[b]}), whole) << "cuts at " << starts[a] << ", " << starts[b];
        for (std::size_t c = b + 1; c < starts.size(); c += 3) {
          ASSERT_EQ(ReadWithCuts(po, {starts[a], starts[b], starts[c]}), whole)
              << "cuts at " << starts[a] << ", " << starts[b] << ", " << starts[c];
        }
      }
    }
    // Cuts out of order, or repeated, are read as one pass too.
    if (starts.size() >= 2) {
      ASSERT_EQ(ReadWithCuts(po, {starts[1], starts[0]}), whole);
      ASSERT_EQ(ReadWithCuts(po, {starts[1], starts[1]}), whole);
    }
    // A well-formed file has cuts that are taken.
    if (whole == "ok\n" || whole.starts_with("ok\n")) {
      if (std::string(name) != "a header after entries" && std::string(name) != "a header after comments alone" &&
          std::string(name) != "msgstr followed by a tab") {
        EXPECT_GT(taken, 0u);
      }
    }
  }
}

TEST(PoRanges, ThreeFaultsGiveTheFirstAsOnePassDoes) {
  // A fault in each range: the earliest is named, with its line and column.
  const std::string po = kHeader +
                         "\n#: 1\nmsgctxt \"1\"\nmsgid \"O\\qne\"\nmsgstr \"Un\"\n"
                         "\n#: 2\nmsgctxt \"2\"\nmsgid \"Two\" x\nmsgstr \"Deux\"\n"
                         "\n#: 3\nmsgctxt \"3\"\nmsgid \"Three\nmsgstr \"Trois\"\n";
  const std::string expected = "fault 9:9 an unknown escape sequence\n";
  ASSERT_EQ(ReadWithCuts(po, {}), expected);
  const std::vector<std::size_t> starts = LineStarts(po);
  for (const std::size_t a : starts) {
    for (const std::size_t b : starts) {
      if (b > a) {
        ASSERT_EQ(ReadWithCuts(po, {a, b}), expected) << a << ", " << b;
      }
    }
  }
}

// A long file as the writer lays it out, with what breaks the simple
// shapes: comments, flags, previous sources, strings over several lines, and
// obsolete entries, some without a translation (which the reader drops, so
// that ranges leave gaps to close).
ExchangeFile LongFile(std::size_t count) {
  ExchangeFile file;
  file.targetLanguage = "fr";
  file.sourceLanguage = "en";
  file.hasTargets = true;
  file.poHeader = {{"Last-Translator", "Anne"}, {"X-Generator", "by hand"}};
  for (std::size_t i = 0; i < count; ++i) {
    const auto id = static_cast<std::uint32_t>(1000 + i);
    const std::u16string n(u"#" + std::u16string(1 + i % 7, u'a' + static_cast<char16_t>(i % 26)));
    ExchangeEntry entry = ExchangeEntryOf(id, u"Source " + n + (i % 5 == 0 ? u"\nsecond line" : u""),
                                          i % 3 == 0 ? u"" : u"Cible " + n + (i % 5 == 0 ? u"\nligne" : u""),
                                          i % 3 != 0);
    if (i % 11 == 0) entry.comments = "checked";
    if (i % 13 == 0) entry.flags = "c-format";
    if (i % 17 == 0 && entry.translated) {
      entry.fuzzy = true;
      entry.hasPreviousSource = true;
      entry.previousSource = u"Old " + n;
    }
    if (i % 19 == 0) entry.obsolete = true;  // dropped by the writer when untranslated
    file.entries.push_back(std::move(entry));
  }
  return file;
}

TEST(PoRanges, ReadPoOfALongFileIsOnePassAndTakesItsCuts) {
  ExchangeFile file = LongFile(60000);
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WritePo(file, false, sink, warnings));
  const std::string po(sink.bytes.begin(), sink.bytes.end());
  ASSERT_GT(po.size(), std::size_t{2} << 20);  // past the size from which ReadPo cuts
  const std::string whole = ReadWithCuts(po, {});
  ASSERT_TRUE(whole.starts_with("ok\n"));
  const std::vector<std::size_t> cuts = exchange_internal::PoRangeCuts(BytesOf(po), po.size(), 8);
  ASSERT_EQ(cuts.size(), 7u);
  bool inRanges = false;
  EXPECT_EQ(ReadWithCuts(po, cuts, &inRanges), whole);
  EXPECT_TRUE(inRanges);
  EXPECT_EQ(ReadWithCuts(po, cuts, &inRanges, true), ReadWithCuts(po, {}, nullptr, true));
  EXPECT_TRUE(inRanges);
  // ReadPo itself.
  ExchangeFile read;
  ASSERT_TRUE(ReadPo(BytesOf(po), po.size(), read, warnings).ok);
  EXPECT_EQ(Described({}, read), whole);
  // A fault near the end of a long file: the same place as one pass.
  std::string broken = po;
  const std::size_t last = broken.rfind("msgid \"");
  broken.insert(last + 7, "\\q");
  const std::string fault = ReadWithCuts(broken, {});
  ASSERT_TRUE(fault.starts_with("fault ")) << fault;
  EXPECT_EQ(ReadWithCuts(broken, exchange_internal::PoRangeCuts(BytesOf(broken), broken.size(), 8)), fault);
  ExchangeFile again;
  const ExchangeReadStatus status = ReadPo(BytesOf(broken), broken.size(), again, warnings);
  EXPECT_EQ(Described(status, again), fault);
}

TEST(PoRanges, CutsFallAfterABlankLineAtAnEntrysStart) {
  const std::string po = kHeader + "\n#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Un\"\n\nmsgctxt \"2\"\nmsgid \"Two\"\n"
                                   "msgstr \"Deux\"\n\n#~ msgctxt \"3\"\n#~ msgid \"3\"\n#~ msgstr \"3\"\n";
  // As many parts as bytes: every place a cut may fall is found.
  const std::vector<std::size_t> cuts = exchange_internal::PoRangeCuts(BytesOf(po), po.size(), po.size());
  const std::size_t first = po.find("#: 1");
  const std::size_t second = po.find("msgctxt \"2\"");
  // The obsolete entry's "#~" is no place for a cut.
  EXPECT_EQ(cuts, (std::vector<std::size_t>{first, second}));
  // A file without blank lines has no cut.
  EXPECT_TRUE(exchange_internal::PoRangeCuts(BytesOf(std::string("msgid \"\"\nmsgstr \"\"\n")), 20, 4).empty());
}

// ---- Read for a taker, in pieces ------------------------------------------------

struct PiecesRead {
  std::string described;  // as Described: the status, or the header and the entries put together
  bool inRanges = false;
  std::size_t pieces = 0, restarts = 0;
};

PiecesRead ReadInPieces(const std::string& po, const std::vector<std::size_t>& cuts, std::size_t threads,
                        std::size_t perPiece) {
  ExchangeFile file;
  CollectingTaker taker;
  PiecesRead read;
  const ExchangeReadStatus status = exchange_internal::ReadPoInPieces(BytesOf(po), po.size(), cuts, threads, perPiece,
                                                                      file, taker, &read.inRanges);
  EXPECT_TRUE(file.entries.empty());
  for (ExchangeEntry& entry : taker.entries()) file.entries.push_back(std::move(entry));
  read.described = Described(status, file);
  read.pieces = taker.pieces();
  read.restarts = taker.restarts();
  return read;
}

TEST(PoPieces, EveryCutGivesTheEntriesAndTheFaultOfOnePass) {
  for (const auto& [name, po] : kFiles) {
    SCOPED_TRACE(name);
    const std::string whole = ReadWithCuts(po, {});
    // One pass in pieces of one, two and many entries.
    for (const std::size_t perPiece : {1u, 2u, 1000u}) {
      const PiecesRead read = ReadInPieces(po, {}, 2, perPiece);
      ASSERT_EQ(read.described, whole) << perPiece << " a piece";
      EXPECT_EQ(read.restarts, 0u);
    }
    // One cut at every byte; a cut not taken costs one restart.
    std::size_t taken = 0;
    for (std::size_t at = 0; at <= po.size(); ++at) {
      const PiecesRead read = ReadInPieces(po, {at}, 2, 1);
      ASSERT_EQ(read.described, whole) << "cut at byte " << at;
      EXPECT_EQ(read.restarts, read.inRanges ? 0u : 1u) << "cut at byte " << at;
      if (read.inRanges) {
        EXPECT_EQ(read.pieces, 2u);
        ++taken;
      }
    }
    // Two and three cuts at line starts, on one thread and on more threads
    // than ranges.
    const std::vector<std::size_t> starts = LineStarts(po);
    for (std::size_t a = 0; a < starts.size(); ++a) {
      for (std::size_t b = a + 1; b < starts.size(); ++b) {
        ASSERT_EQ(ReadInPieces(po, {starts[a], starts[b]}, 1, 2).described, whole) << starts[a] << ", " << starts[b];
        for (std::size_t c = b + 1; c < starts.size(); c += 3) {
          ASSERT_EQ(ReadInPieces(po, {starts[a], starts[b], starts[c]}, 5, 3).described, whole)
              << starts[a] << ", " << starts[b] << ", " << starts[c];
        }
      }
    }
    if (whole.starts_with("ok\n") && std::string(name) != "a header after entries" &&
        std::string(name) != "a header after comments alone" && std::string(name) != "msgstr followed by a tab") {
      EXPECT_GT(taken, 0u);
    }
  }
}

TEST(PoPieces, ALongFileIsHandedOverInManyPiecesAsReadPoReadsIt) {
  ExchangeFile file = LongFile(60000);
  MemorySink sink;
  Warnings warnings;
  ASSERT_TRUE(WritePo(file, false, sink, warnings));
  const std::string po(sink.bytes.begin(), sink.bytes.end());
  ExchangeFile whole;
  ASSERT_TRUE(ReadPo(BytesOf(po), po.size(), whole, warnings).ok);
  CollectingTaker taker;
  ExchangeFile rest;
  ASSERT_TRUE(ReadPoInto(BytesOf(po), po.size(), rest, taker, warnings).ok);
  EXPECT_GT(taker.pieces(), 4u);
  EXPECT_EQ(taker.restarts(), 0u);
  EXPECT_TRUE(rest.entries.empty());
  EXPECT_EQ(rest.targetLanguage, "fr");
  EXPECT_EQ(rest.sourceLanguage, "en");
  EXPECT_EQ(rest.poHeader, whole.poHeader);
  ExpectEntriesAsRead(taker.entries(), std::span<const ExchangeEntry>(whole.entries.data(), whole.entries.size()));
  // Its cuts taken on many threads, or read again in one pass once a range
  // fails: the same entries.
  const std::vector<std::size_t> cuts = exchange_internal::PoRangeCuts(BytesOf(po), po.size(), 40);
  ASSERT_GT(cuts.size(), 30u);
  const PiecesRead inRanges = ReadInPieces(po, cuts, 7, 4096);
  EXPECT_TRUE(inRanges.inRanges);
  EXPECT_EQ(inRanges.pieces, cuts.size() + 1);
  EXPECT_EQ(inRanges.described, Described({}, whole));
  // A fault near the end: ReadPo's status, after one restart.
  std::string broken = po;
  broken.insert(broken.rfind("msgid \"") + 7, "\\q");
  ExchangeFile again;
  const ExchangeReadStatus expected = ReadPo(BytesOf(broken), broken.size(), again, warnings);
  ASSERT_FALSE(expected.ok);
  CollectingTaker brokenTaker;
  const ExchangeReadStatus got = ReadPoInto(BytesOf(broken), broken.size(), rest, brokenTaker, warnings);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.line, expected.line);
  EXPECT_EQ(got.column, expected.column);
  EXPECT_EQ(got.reason, expected.reason);
  EXPECT_EQ(brokenTaker.restarts(), 1u);
}

// ---- Lines kept as read -------------------------------------------------------

ExchangeFile Read(const std::string& po, bool keepLines) {
  ExchangeFile file;
  Warnings warnings;
  const ExchangeReadStatus status = keepLines ? ReadPoKeepingLines(BytesOf(po), po.size(), file, warnings)
                                              : ReadPo(BytesOf(po), po.size(), file, warnings);
  EXPECT_TRUE(status.ok) << status.line << ":" << status.column << " " << status.reason;
  return file;
}

struct Written {
  std::string bytes;
  std::vector<std::string> warnings;
};

Written Write(const ExchangeFile& file) {
  MemorySink sink;
  Warnings warnings;
  EXPECT_TRUE(WritePo(file, false, sink, warnings));
  return {std::string(sink.bytes.begin(), sink.bytes.end()), warnings.TakeLines()};
}

void ExpectSameWriting(const ExchangeFile& a, const ExchangeFile& b) {
  const Written x = Write(a), y = Write(b);
  EXPECT_EQ(x.bytes, y.bytes);
  EXPECT_EQ(x.warnings, y.warnings);
}

// The strings whose escapes and line layout the writer decides: quotes,
// backslashes (one before an "n", one before a line break), every escaped
// control, a control it writes raw, line breaks at the start, inside and at
// the end, characters outside ASCII and past the BMP.
const std::vector<std::u16string> kTrickyTexts = {
    u"",
    u"plain",
    u"two\nlines",
    u"ends with a break\n",
    u"\nstarts with a break",
    u"\n",
    u"\n\n",
    u"a\n\nb\n",
    u"quote \" backslash \\ tab \t cr \r bell \a bs \b ff \f vt \v",
    u"a backslash and an n: \\n",
    u"a backslash before a break\\\n",
    u"ends with a backslash\\",
    u"raw \x01 and \x7f",
    u"caf\u00e9 \u6f22 \U0001F600",
};

ExchangeFile TrickyFile() {
  ExchangeFile file;
  file.targetLanguage = "de";
  file.hasTargets = true;
  std::uint32_t id = 1;
  for (const std::u16string& source : kTrickyTexts) {
    for (const std::u16string& target : kTrickyTexts) {
      file.entries.push_back(ExchangeEntryOf(id++, source, target, !target.empty()));
    }
  }
  file.entries.push_back(ExchangeEntryOf(0xFFFFFFFFu, u"the ID -1", u"die ID -1", true));
  // Entries of other shapes, never kept as read.
  ExchangeEntry fuzzy = ExchangeEntryOf(id++, u"fuzzy", u"unscharf", true);
  fuzzy.fuzzy = true;
  fuzzy.hasPreviousSource = true;
  fuzzy.previousSource = u"was";
  file.entries.push_back(fuzzy);
  ExchangeEntry commented = ExchangeEntryOf(id++, u"commented", u"kommentiert", true);
  commented.comments = "checked";
  commented.notes = "a note";
  commented.flags = "c-format";
  file.entries.push_back(commented);
  ExchangeEntry obsolete = ExchangeEntryOf(id++, u"gone", u"weg", true);
  obsolete.obsolete = true;
  file.entries.push_back(obsolete);
  return file;
}

bool Simple(const ExchangeEntry& entry) {
  return !entry.obsolete && !entry.fuzzy && !entry.hasPreviousSource && entry.comments.empty() &&
         entry.notes.empty() && entry.flags.empty();
}

TEST(PoLines, TheWritersOwnLinesAreKeptAndWrittenAsTheyWere) {
  const ExchangeFile original = TrickyFile();
  const Written written = Write(original);
  ASSERT_FALSE(written.warnings.empty());  // the breaks msgfmt refuses, by ID
  const ExchangeFile kept = Read(written.bytes, true);
  const ExchangeFile plain = Read(written.bytes, false);
  ASSERT_EQ(kept.entries.size(), plain.entries.size());
  for (std::size_t i = 0; i < kept.entries.size(); ++i) {
    const ExchangeEntry& entry = kept.entries[i];
    SCOPED_TRACE("entry " + std::to_string(entry.id));
    EXPECT_EQ(entry.poLines.empty(), !Simple(entry));
    EXPECT_EQ(entry.targetInPoLines, Simple(entry) && entry.translated);
    EXPECT_TRUE(plain.entries[i].poLines.empty());
    // The translation comes back out of the lines as it was read.
    ExchangeEntry dropped = entry;
    DropPoLines(dropped);
    EXPECT_TRUE(dropped.target == plain.entries[i].target);
    EXPECT_TRUE(dropped.poLines.empty() && !dropped.targetInPoLines);
  }
  const Written again = Write(kept);
  EXPECT_EQ(again.bytes, written.bytes);
  EXPECT_EQ(again.warnings, written.warnings);
  ExpectSameWriting(kept, plain);
  // A template has no translations: written from the sources.
  MemorySink a, b;
  Warnings warnings;
  ASSERT_TRUE(WritePo(kept, true, a, warnings) && WritePo(plain, true, b, warnings));
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(PoLines, LinesOtherToolsLaidOutAreNotKept) {
  // Each file holds one entry in a form the writer does not write (and one
  // it does, kept): read with its lines kept or not, the same is written.
  const std::string writers = "\n#: 9\nmsgctxt \"9\"\nmsgid \"Nine\"\nmsgstr \"Neun\"\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"CR LF", "#: 1\r\nmsgctxt \"1\"\r\nmsgid \"One\"\r\nmsgstr \"Eins\"\r\n"},
      {"wrapped", "#: 1\nmsgctxt \"1\"\nmsgid \"\"\n\"One, wrapped \"\n\"by another tool\"\nmsgstr \"Eins\"\n"},
      {"one piece after an empty first line", "#: 1\nmsgctxt \"1\"\nmsgid \"\"\n\"One\"\nmsgstr \"Eins\"\n"},
      {"a break inside a line", "#: 1\nmsgctxt \"1\"\nmsgid \"One\\nTwo\"\nmsgstr \"Eins\\nZwei\"\n"},
      {"two blanks after a keyword", "#: 1\nmsgctxt  \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a blank after the quote", "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\" \n"},
      {"an indented keyword", "#: 1\nmsgctxt \"1\"\n msgid \"One\"\nmsgstr \"Eins\"\n"},
      {"hexadecimal and octal escapes", "#: 1\nmsgctxt \"1\"\nmsgid \"\\x4Fne\"\nmsgstr \"\\105ins\"\n"},
      {"escapes the writer does not write", "#: 1\nmsgctxt \"1\"\nmsgid \"\\'One\\?\"\nmsgstr \"Eins\"\n"},
      {"a raw tab", "#: 1\nmsgctxt \"1\"\nmsgid \"O\tne\"\nmsgstr \"Eins\"\n"},
      {"an ID with a leading zero", "#: 01\nmsgctxt \"01\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a reference with a file", "#: 1 file.c:3\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"two blanks in the reference", "#:  1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a second reference", "#: 1\n#: 2\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a reference to another ID", "#: 2\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"no reference", "msgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"no msgctxt", "#: 1\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a blank line inside", "#: 1\nmsgctxt \"1\"\n\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a comment after the reference", "#: 1\n# checked\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"an empty flags line", "#: 1\n#,\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"fuzzy", "#: 1\n#, fuzzy\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a string continued after a blank line", "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n\n\"!\"\n"},
      {"a middle piece without its break", "#: 1\nmsgctxt \"1\"\nmsgid \"\"\n\"O\"\n\"ne\\n\"\nmsgstr \"Eins\"\n"},
      {"an empty piece after the first",
       "#: 1\nmsgctxt \"1\"\nmsgid \"\"\n\"O\\n\"\n\"\"\n\"ne\"\nmsgstr \"Eins\"\n"},
      {"a piece of two lines", "#: 1\nmsgctxt \"1\"\nmsgid \"\"\n\"O\\nn\\n\"\n\"e\"\nmsgstr \"Eins\"\n"},
      {"a first piece that is not empty", "#: 1\nmsgctxt \"1\"\nmsgid \"O\\n\"\n\"ne\"\nmsgstr \"Eins\"\n"},
      {"a raw CR", "#: 1\nmsgctxt \"1\"\nmsgid \"O\rne\"\nmsgstr \"Eins\"\n"},
      {"a CR after the last closing quote", "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\r\n"},
      {"an escape in msgctxt", "#: 1\nmsgctxt \"\\061\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"msgctxt over two lines", "#: 1\nmsgctxt \"\"\n\"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"the reference after msgctxt", "msgctxt \"1\"\n#: 1\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a blank after the reference", "#: 1 \nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"an indented reference", " #: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"an empty note after the reference", "#: 1\n#.\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"\n"},
      {"a blank line before msgstr",
       "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\n\nmsgstr \"Eins\"\n"},
  };
  for (const auto& [name, entry] : cases) {
    SCOPED_TRACE(name);
    for (const std::string& po : {entry + writers, writers.substr(1) + "\n" + entry}) {
      const ExchangeFile kept = Read(po, true);
      const ExchangeFile plain = Read(po, false);
      ASSERT_EQ(kept.entries.size(), 2u);
      const ExchangeEntry& other = kept.entries[0].id == 9 ? kept.entries[1] : kept.entries[0];
      const ExchangeEntry& nine = kept.entries[0].id == 9 ? kept.entries[0] : kept.entries[1];
      EXPECT_TRUE(other.poLines.empty());
      EXPECT_TRUE(!other.targetInPoLines && !other.target.empty());
      EXPECT_EQ(nine.poLines, writers.substr(1));
      ExpectSameWriting(kept, plain);
    }
  }
}

TEST(PoLines, AnEntryWithoutItsLastLineFeedIsNotKept) {
  const std::string po = "#: 9\nmsgctxt \"9\"\nmsgid \"Nine\"\nmsgstr \"Neun\"\n\n#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"Eins\"";
  const ExchangeFile kept = Read(po, true);
  ASSERT_EQ(kept.entries.size(), 2u);
  EXPECT_EQ(kept.entries[0].poLines, po.substr(0, po.find("\n\n") + 1));
  EXPECT_TRUE(kept.entries[1].poLines.empty());
  EXPECT_TRUE(kept.entries[1].target == u"Eins");
  ExpectSameWriting(kept, Read(po, false));
}

TEST(PoLines, AFaultInAKeptTranslationIsNamedAsWithoutTheLines) {
  // Translations in the writer's form that the reader refuses, and ones past
  // the eight bytes checked at a time.
  for (const std::string& target :
       {std::string("\xC3\x28"), std::string("abcdefgh\xC3"), std::string("\xED\xA0\x80 a surrogate"),
        std::string("\xC0\x80"), std::string("\xF4\x90\x80\x80"), std::string("12345678abcdefgh\x80"),
        std::string("caf\xC3\xA9 is fine, then \xFF")}) {
    const std::string po = "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"" + target + "\"\n";
    ExchangeFile a, b;
    Warnings warnings;
    const ExchangeReadStatus kept = ReadPoKeepingLines(BytesOf(po), po.size(), a, warnings);
    const ExchangeReadStatus plain = ReadPo(BytesOf(po), po.size(), b, warnings);
    EXPECT_FALSE(plain.ok);
    EXPECT_EQ(Described(kept, a), Described(plain, b));
  }
  // Well-formed ones are kept in the lines, and come back out of them.
  for (const std::string& target : {std::string("caf\xC3\xA9 \xF0\x9F\x98\x80 and more than eight bytes"),
                                    std::string("\x7F\x01 raw")}) {
    const std::string po = "#: 1\nmsgctxt \"1\"\nmsgid \"One\"\nmsgstr \"" + target + "\"\n";
    ExchangeFile kept = Read(po, true);
    const ExchangeFile plain = Read(po, false);
    ASSERT_EQ(kept.entries.size(), 1u);
    EXPECT_TRUE(kept.entries[0].targetInPoLines);
    DropPoLines(kept.entries[0]);
    EXPECT_TRUE(kept.entries[0].target == plain.entries[0].target);
  }
}

TEST(PoLines, AnUpdateWritesWhatItWouldWithoutTheLines) {
  // Kept, reworded (fuzzy: the translation comes out of the lines), removed
  // (obsolete), untranslated with a changed source, and new.
  const Written written = Write(TrickyFile());
  const ExchangeFile kept = Read(written.bytes, true);
  std::vector<TableString> source;
  for (const ExchangeEntry& entry : kept.entries) {
    if (entry.obsolete || entry.id % 7 == 3) continue;  // removed
    std::u16string text = entry.source;
    if (entry.id % 5 == 1) text += u" (reworded)";
    source.push_back({entry.id, text});
  }
  source.push_back({5000, u"new"});
  for (const bool dropObsolete : {false, true}) {
    UpdateCounts withLines, withoutLines;
    Warnings a, b;
    const ExchangeFile x = UpdateById(Read(written.bytes, true), source, dropObsolete, withLines, a);
    const ExchangeFile y = UpdateById(Read(written.bytes, false), source, dropObsolete, withoutLines, b);
    EXPECT_EQ(UpdateSummaryLine(withLines), UpdateSummaryLine(withoutLines));
    EXPECT_GT(withLines.fuzzy, 0u);
    EXPECT_EQ(a.TakeLines(), b.TakeLines());
    ExpectSameWriting(x, y);
    std::size_t stillInLines = 0;
    for (const ExchangeEntry& entry : x.entries) stillInLines += entry.poLines.empty() ? 0 : 1;
    EXPECT_GT(stillInLines, 0u);
  }
}

TEST(ReleaseEntries, LeavesTheFileEmpty) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{200000}}) {
    ExchangeFile file = LongFile(count);
    ReleaseEntries(file);
    EXPECT_TRUE(file.entries.empty());
    EXPECT_TRUE(file.poHeader.empty() && file.targetLanguage.empty() && !file.hasTargets);
  }
}

}  // namespace
}  // namespace strandel::test

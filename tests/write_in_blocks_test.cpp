// Writing an exchange file's entries in blocks on several threads: every
// writer gives the bytes and the warnings of one pass on one thread, however
// the entries are cut (blocks of one entry, of a few, a last block cut
// short), and a failing sink fails the write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/exchange_internal.h"
#include "support/exchange_entries.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

using exchange_internal::SetBlockWriting;

bool WritePoFile(const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  return WritePo(file, false, out, warnings);
}
bool WritePotFile(const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  return WritePo(file, true, out, warnings);
}

struct Writer {
  const char* name;
  bool (*write)(const ExchangeFile&, ByteSink&, Warnings&);
  // Whether it warns about WarningFile() with more lines of a kind than a
  // kind shows (the others carry all of it, or write no targets).
  bool warnsMore;
};
const Writer kWriters[] = {
    {"po", WritePoFile, true},      {"pot", WritePotFile, false},
    {"xliff", WriteXliff12, true},  {"xliff2", WriteXliff20, false},
    {"csv", WriteCsv, true},        {"tsv", WriteTsv, true},
    {"json", WriteJson, true},      {"json-structured", WriteJsonStructured, false},
};

// 47 entries: the first three untranslated (a flat JSON file of the
// translations starts with the fourth), then entries that warn in every
// format, more of each kind than a kind shows (seven: six are all shown), among empty strings,
// obsolete and fuzzy entries and notes; the last one is translated.
ExchangeFile WarningFile() {
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "de";
  file.hasTargets = true;
  for (std::uint32_t id = 1; id <= 3; ++id) file.entries.push_back(ExchangeEntryOf(id, u"untranslated"));
  for (std::uint32_t id = 4; id <= 46; ++id) {
    std::u16string source = u"line " + std::u16string(1, static_cast<char16_t>(u'a' + id % 26));
    std::u16string target;
    switch (id % 6) {
      case 0:
        target = u"=formula";  // CSV and TSV warn
        break;
      case 1:
        target = std::u16string(u"nul \0 inside", 12);  // PO and XLIFF 1.2 warn
        break;
      case 2:
        target = u"\nleading break";  // msgfmt refuses: PO warns
        break;
      case 3:
        target = u"lone \xD800 half";  // PO, XLIFF 1.2 and CSV warn
        break;
      case 4:
        source = u"";
        target = u"";  // an empty string
        break;
      default:
        target = u"\"quoted\", & <marked>";
        break;
    }
    ExchangeEntry entry = ExchangeEntryOf(id, source, target, true);
    entry.fuzzy = id % 5 == 0;      // flat JSON warns
    entry.obsolete = id % 11 == 0;  // flat JSON leaves it out and warns
    if (id % 3 == 0) entry.notes = "a note\nof two lines";
    file.entries.push_back(entry);
  }
  file.entries.push_back(ExchangeEntryOf(47, u"last", u"letzte", true));
  return file;
}

struct Written {
  std::string bytes;
  std::vector<std::string> warnings;
  bool ok = false;
};

Written Write(const Writer& writer, const ExchangeFile& file) {
  MemorySink sink;
  Warnings warnings;
  Written written;
  written.ok = writer.write(file, sink, warnings);
  written.bytes.assign(sink.bytes.begin(), sink.bytes.end());
  written.warnings = warnings.TakeLines();
  return written;
}

class WriteInBlocks : public ::testing::Test {
 protected:
  void TearDown() override { SetBlockWriting(0, 0); }
};

TEST_F(WriteInBlocks, EveryWriterGivesTheBytesAndWarningsOfOnePass) {
  const ExchangeFile file = WarningFile();
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    SetBlockWriting(1, file.entries.size());  // one block on this thread
    const Written once = Write(writer, file);
    ASSERT_TRUE(once.ok);
    ASSERT_FALSE(once.bytes.empty());
    // The warnings to compare are there: more of a kind than a kind shows.
    bool more = false;
    for (const std::string& line : once.warnings) more = more || line.find("... and ") != std::string::npos;
    EXPECT_EQ(more, writer.warnsMore);
    // Blocks of one entry; of four, the last one short; of a size that
    // puts the first entry a flat JSON file writes at a block's start; of
    // twenty, where a block has more warnings of a kind than a kind shows.
    for (const std::size_t perBlock : {std::size_t{1}, std::size_t{4}, std::size_t{3}, std::size_t{20}}) {
      for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(std::to_string(perBlock) + " entries a block, " + std::to_string(threads) + " threads");
        SetBlockWriting(threads, perBlock);
        const Written blocks = Write(writer, file);
        EXPECT_TRUE(blocks.ok);
        EXPECT_EQ(blocks.bytes, once.bytes);
        EXPECT_EQ(blocks.warnings, once.warnings);
      }
    }
  }
}

TEST_F(WriteInBlocks, AFlatJsonFileWithNothingToWriteIsAnEmptyObject) {
  ExchangeFile file;
  file.hasTargets = true;
  for (std::uint32_t id = 1; id <= 10; ++id) file.entries.push_back(ExchangeEntryOf(id, u"untranslated"));
  SetBlockWriting(4, 2);
  const Written written = Write({"json", WriteJson, false}, file);
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.bytes, "{}\n");
}

class FailingSink final : public ByteSink {
 public:
  bool Write(const std::uint8_t*, std::size_t) override { return false; }
};

TEST_F(WriteInBlocks, AFailingSinkFailsTheWrite) {
  const ExchangeFile file = WarningFile();
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    SetBlockWriting(4, 2);
    FailingSink sink;
    Warnings warnings;
    EXPECT_FALSE(writer.write(file, sink, warnings));
  }
}

}  // namespace
}  // namespace strandel::test

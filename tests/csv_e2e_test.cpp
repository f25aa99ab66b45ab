// import of long CSV and TSV files end to end, the built program on files
// in a temporary folder: files of megabytes, which the reader takes in
// ranges side by side, give back the target table byte for byte, a fault
// anywhere in one is refused with the line and column of one pass, and a
// long file of empty lines is read in the memory of its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

// Strings of every kind a cell must carry, in a few megabytes of file:
// quotes, separators, LF and CR LF, text past ASCII, and every few hundred
// entries one over thousands of lines, so that shares of the file start
// inside quotes.
std::vector<std::pair<std::u16string, std::u16string>> LongTable(bool translated) {
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  for (std::size_t i = 0; i < 30000; ++i) {
    std::u16string n;
    for (const char c : std::to_string(i)) n.push_back(static_cast<char16_t>(c));
    std::u16string text = translated ? u"\xDC" u"bersetzt " + n + u", \"zitiert\"\r\nzweite Zeile \xD83D\xDE00"
                                     : u"Entry " + n + u", \"quoted\"\nsecond\tline caf\xE9";
    if (i % 500 == 0) {
      for (std::size_t k = 0; k < 3000; ++k) text += u"\"line\"\n";
    }
    rows.emplace_back(n, text);
  }
  return rows;
}

class CsvImportE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = EncodeTalkTable(EntriesOf(LongTable(false)));
    target_ = EncodeTalkTable(EntriesOf(LongTable(true)));
  }
  void SetUp() override {
    WriteBytes(dir_.File("source.tlk"), source_);
    WriteBytes(dir_.File("target.tlk"), target_);
  }
  RunResult Run(const std::vector<std::string>& args) const { return RunStrandel(args, dir_.path()); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  static Bytes source_, target_;
  TempDir dir_;
};
Bytes CsvImportE2e::source_, CsvImportE2e::target_;

TEST_F(CsvImportE2e, ALongFileGivesBackTheTargetTable) {
  for (const char* name : {"out.csv", "out.tsv"}) {
    SCOPED_TRACE(name);
    const RunResult exported = Run({"export", "-q", "source.tlk", "target.tlk", name});
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_GT(ReadBytes(File(name)).size(), std::size_t{3} << 20);  // read in ranges
    const RunResult imported = Run({"import", "-q", "-f", name, "source.tlk", "back.tlk"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(ReadBytes(File("back.tlk")), target_);
  }
}

// The line of a place in the file: one more than the line feeds before it.
std::size_t LineAt(const std::string& text, std::size_t at) {
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

TEST_F(CsvImportE2e, AFaultInALongFileIsNamedWithItsLineAndColumn) {
  ASSERT_EQ(Run({"export", "-q", "source.tlk", "target.tlk", "out.csv"}).status, 0);
  const Bytes bytes = ReadBytes(File("out.csv"));
  const std::string csv(bytes.begin(), bytes.end());
  const std::size_t early = csv.find("\r\n3,") + 2;
  const std::size_t late = csv.find("\r\n29990,") + 2;
  ASSERT_LT(early, late);
  const struct {
    const char* name;
    std::string text;
    std::size_t at;  // where the fault is
    std::size_t column;
    const char* reason;
  } kCases[] = {
      {"a quote in a late record", csv.substr(0, late) + "9,a\"b\r\n" + csv.substr(late), late, 4,
       "a quote inside a cell that does not start with one"},
      // The quote early makes every count of quotes after it odd; the
      // malformed byte late is the fault the file is refused for.
      {"a quote early, malformed UTF-8 late",
       csv.substr(0, early) + "9,a\"b\r\n" + csv.substr(early, late - early) + "1,x\xC3(\r\n" + csv.substr(late),
       late + 7, 4, "malformed UTF-8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(File("broken.csv"), Bytes(c.text.begin(), c.text.end()));
    const RunResult run = Run({"import", "-q", "-f", "broken.csv", "source.tlk", "back.tlk"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(ErrLines(run), (std::vector<std::string>{"strandel: cannot read 'broken.csv': line " +
                                                        std::to_string(LineAt(c.text, c.at)) + ", column " +
                                                        std::to_string(c.column) + ": " + c.reason}));
    EXPECT_FALSE(FileExists(File("back.tlk")));
  }
}

// A long file of empty lines and one record: read as one pass reads it, in
// the memory of its bytes, not in that of an entry for each line.
TEST_F(CsvImportE2e, ALongFileOfEmptyLinesTakesTheMemoryOfItsBytes) {
  std::string text = "id,source\r\n";
  for (std::size_t i = 0; i < 8000000; ++i) text += "\r\n";
  text += "1,a\r\n";
  WriteBytes(File("lines.csv"), Bytes(text.begin(), text.end()));
  const RunResult run = Run({"stats", "lines.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0],
            "lines.csv: 1 entries, 1 words, 1 characters; 0 translated (0.0%), 0 fuzzy (0.0%), 1 untranslated (100.0%)");
  // 16 MB of bytes; an entry made for each of their 8,000,000 line ends
  // would take 1.8 GB (the sanitizers' shadow memory comes on top).
  if (run.maxRssKb != 0) {
    EXPECT_LT(run.maxRssKb, (kSanitized ? 1024 : 200) * 1024);
  }
}

}  // namespace
}  // namespace strandel::test

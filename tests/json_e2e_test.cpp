// import of a long JSON file end to end: the built program on files in a
// temporary folder.  A file long enough to be read in ranges side by side
// gives back the target table byte for byte in both forms, and a fault near
// its end is named with the line and column one pass finds, with no output
// written.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace strandel::test {
namespace {

using Rows = std::vector<std::pair<std::u16string, std::u16string>>;

std::u16string Number(std::size_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// A source and its translation of `count` strings, with what a JSON string
// must escape and text past ASCII in many of them.
std::pair<Rows, Rows> LongPair(std::size_t count) {
  Rows source;
  Rows target;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string text = u"Line " + Number(i) + u" of a long table, long enough to fill a few lines of its own";
    if (i % 3 == 0) text += u" \"quoted\" \\ \n";
    if (i % 5 == 0) text += u" \x00e9\x20AC \xD834\xDD1E \x01";
    source.emplace_back(Number(i + 1), text);
    target.emplace_back(Number(i + 1), i % 7 == 0 ? u"" : u"Zeile " + text);
  }
  return {source, target};
}

class JsonE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto [source, target] = LongPair(30000);
    WriteBytes(dir_.File("source.tlk"), EncodeTalkTable(EntriesOf(source)));
    WriteBytes(dir_.File("target.tlk"), EncodeTalkTable(EntriesOf(target)));
  }
  RunResult Run(const std::vector<std::string>& args) const { return RunStrandel(args, dir_.path()); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
};

TEST_F(JsonE2e, ALongFileImportsToTheTargetTableInBothForms) {
  for (const std::string format : {"json", "json-structured"}) {
    SCOPED_TRACE(format);
    const RunResult exported = Run({"export", "-q", "--format", format, "source.tlk", "target.tlk", "out.json"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_GT(ReadBytes(File("out.json")).size(), std::size_t{2} << 20);  // read in ranges
    const RunResult imported = Run({"import", "-q", "-f", "out.json", "source.tlk", "back.tlk"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File("target.tlk")));
  }
}

// The same files laid out by another writer, Python's json module (every
// character past ASCII escaped, the structured entries a field a line),
// read in ranges there too.
TEST_F(JsonE2e, ALongFileAnotherWriterLaidOutImportsToTheTargetTable) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string script = R"PY(
import json, sys
entries = json.load(open(sys.argv[1], encoding='utf-8'))
json.dump(entries, open(sys.argv[2], 'w', encoding='utf-8'), indent=int(sys.argv[3]))
)PY";
  WriteBytes(File("relay.py"), Bytes(script.begin(), script.end()));
  for (const std::string format : {"json", "json-structured"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Run({"export", "-q", "-f", "--format", format, "source.tlk", "target.tlk", "out.json"}).status, 0);
    ASSERT_EQ(
        ShellIn(dir_.path(), "python3 relay.py out.json python.json " + std::string(format == "json" ? "2" : "4")), 0);
    const Bytes relayed = ReadBytes(File("python.json"));
    ASSERT_GT(relayed.size(), std::size_t{2} << 20);
    ASSERT_NE(relayed, ReadBytes(File("out.json")));
    const RunResult imported = Run({"import", "-q", "-f", "python.json", "source.tlk", "back.tlk"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(ReadBytes(File("back.tlk")), ReadBytes(File("target.tlk")));
  }
}

TEST_F(JsonE2e, AFaultNearTheEndOfALongFileIsNamedAsOnePassNamesIt) {
  // Written by hand, one member a line: member i stands on line i + 1.
  std::string json = "{\n";
  for (std::size_t i = 1; i <= 30000; ++i) {
    json += "  \"" + std::to_string(i) + "\": \"Zeile " + std::to_string(i) +
            " eines langen Texts, lang genug f\xC3\xBCr eine Zeile\"";
    if (i == 29990) json.insert(json.size() - 1, "\\x");
    json += i == 30000 ? "\n" : ",\n";
  }
  json += "}\n";
  ASSERT_GT(json.size(), std::size_t{2} << 20);
  WriteBytes(File("bad.json"), Bytes(json.begin(), json.end()));
  const RunResult run = Run({"import", "bad.json", "source.tlk", "out.tlk"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // Two spaces, the key, a colon and a space, the quote, then the text: the
  // backslash's column counts the u-umlaut as one character.
  const std::string text = "Zeile 29990 eines langen Texts, lang genug f\xC3\xBCr eine Zeile";
  const std::size_t column = 2 + 7 + 2 + 1 + (text.size() - 1) + 1;
  EXPECT_EQ(ErrLines(run), (std::vector<std::string>{"strandel: cannot read 'bad.json': line 29991, column " +
                                                     std::to_string(column) + ": an unknown escape sequence"}));
  EXPECT_FALSE(FileExists(File("out.tlk")));
}

#ifndef _WIN32
// A file of blank lines holds no entries for them: read whole (stats reads
// so), it takes memory for its members, not for each of its line ends.
TEST_F(JsonE2e, BlankLinesTakeNoRoomForEntries) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
  const std::string json = "{" + std::string(std::size_t{16} << 20, '\n') + "\"1\": \"a b\"}\n";
  WriteBytes(File("blank.json"), Bytes(json.begin(), json.end()));
  RunOptions options;
  options.cwd = dir_.path();
  options.addressSpaceLimit = 512ll << 20;
  const RunResult run = RunStrandelWith({"stats", "blank.json"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("blank.json: 1 ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(", 2 words, 3 characters\n"), std::string::npos) << run.out;
}
#endif

}  // namespace
}  // namespace strandel::test

// Decoding and encoding on both code paths: the table decoder and the packed
// encoder the program runs, and the reference decoder and encoder in their
// place.  Each path must give, in memory, exactly the bytes the shipped
// program writes (and the sample files hold), so the reference path is held
// to the same end-to-end results as the program, and the program's fast
// paths to the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../fuzz/fuzz_support.h"
#include "support/test_support.h"
#include "text/text.h"

namespace strandel::test {
namespace {

const std::string kSamples = std::string(STRANDEL_SOURCE_DIR) + "/samples/";

struct LayoutCase {
  const char* option;  // the -d option that writes it
  TextLayout layout;
  const char* sample;  // the sample file in that layout
};
const LayoutCase kLayouts[] = {
    {"-d", TextLayout::kPlain, "sample.txt"},
    {"-dt", TextLayout::kNesting, "sample.nesting.txt"},
    {"-dx", TextLayout::kXml, "sample.xml"},
};

// The -d rendering of `table` in memory, decoded on `path`.
fuzz::Streamed Render(const Bytes& table, TextLayout layout, bool ignoreEmpty, CodePath path) {
  TalkTableLists lists;
  EXPECT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  return fuzz::RenderStreamed(lists, layout, ignoreEmpty, DecodeOptionsFor(path));
}

// Entries of many shapes: empty texts, line breaks, characters outside the
// Basic Multilingual Plane, texts shared by many records, and enough distinct
// characters for codes of many lengths.
std::vector<TextEntry> VariedEntries() {
  std::vector<TextEntry> entries;
  for (int i = 0; i < 600; ++i) {
    std::u16string text;
    switch (i % 6) {
      case 0: break;  // empty
      case 1: text = u"shared text"; break;
      case 2: text = u"line one\r\nline two\nthree"; break;
      case 3: text = u"\U0001F600 and \u00E9\u4E2D"; break;
      default:
        for (int k = 0; k < i % 37 + 1; ++k) text.push_back(static_cast<char16_t>(u'!' + (i * 7 + k * 13) % 90));
        break;
    }
    // No braces, backslashes or "<": every layout carries every text.
    for (char16_t& c : text) {
      if (c == u'{' || c == u'}' || c == u'\\' || c == u'<') c = u'.';
    }
    const std::string id = std::to_string(i * 3 - 5);
    entries.push_back({std::u16string(id.begin(), id.end()), text});
  }
  return entries;
}

EntryList ToEntryList(const std::vector<TextEntry>& entries) {
  EntryList list;
  for (const TextEntry& e : entries) list.emplace_back(e.id, e.text);
  return list;
}

class CodePaths : public ::testing::TestWithParam<CodePath> {};

TEST_P(CodePaths, TheSampleTableDecodesToEverySampleLayout) {
  const Bytes table = ReadBytes(kSamples + "sample.tlk");
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.sample);
    const fuzz::Streamed streamed = Render(table, c.layout, false, GetParam());
    ASSERT_TRUE(streamed.result) << streamed.result.description;
    EXPECT_TRUE(streamed.bytes == ReadBytes(kSamples + c.sample));
  }
}

TEST_P(CodePaths, TheSampleEntriesEncodeToTheSampleTable) {
  const Bytes table = ReadBytes(kSamples + "sample.tlk");
  const DecodedTable decoded = DecodeTable(table);
  ASSERT_TRUE(decoded.ok());
  EntryList entries;
  for (const ReferenceRecord& r : decoded.records) entries.emplace_back(r.id, r.text);
  EXPECT_TRUE(EncodeTalkTable(entries, GetParam()) == table);
}

// The program compiles the varied entries and decodes its table in every
// layout, with and without -i; the path in memory must give the same bytes
// at every step.
TEST_P(CodePaths, EncodingAndDecodingGiveTheProgramsBytes) {
  const std::vector<TextEntry> entries = VariedEntries();
  TempDir dir;
  WriteBytes(dir.File("in.txt"), TextFile(NestingText(entries)));
  const RunResult compiled = RunStrandel({"-ct", dir.File("in.txt"), dir.File("out.tlk")});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  const Bytes table = ReadBytes(dir.File("out.tlk"));
  EXPECT_TRUE(EncodeTalkTable(ToEntryList(entries), GetParam()) == table);

  for (const LayoutCase& c : kLayouts) {
    for (const bool ignoreEmpty : {false, true}) {
      const std::string option = std::string(c.option) + (ignoreEmpty ? "i" : "");
      SCOPED_TRACE(option);
      const RunResult decoded = RunStrandel({option, dir.File("out.tlk"), dir.File("out.txt")});
      ASSERT_EQ(decoded.status, 0) << decoded.err;
      const fuzz::Streamed streamed = Render(table, c.layout, ignoreEmpty, GetParam());
      ASSERT_TRUE(streamed.result) << streamed.result.description;
      EXPECT_EQ(streamed.report.records, entries.size());
      EXPECT_EQ(streamed.report.ignored, ignoreEmpty ? 100u : 0u);
      EXPECT_TRUE(streamed.bytes == ReadBytes(dir.File("out.txt")));
    }
  }
}

// A table the decoder refuses (a tree whose child names no node) is
// refused on both paths with the same reason the program prints.
TEST_P(CodePaths, RefusalsAreTheProgramsRefusals) {
  TempDir dir;
  const Bytes table = LayOutTalkTable({{1, 0}}, {5, -1}, {0});
  WriteBytes(dir.File("in.tlk"), table);
  const RunResult run = RunStrandel({"-d", dir.File("in.tlk"), dir.File("out.txt")});
  EXPECT_EQ(run.status, -5);
  const fuzz::Streamed streamed = Render(table, TextLayout::kPlain, false, GetParam());
  ASSERT_FALSE(streamed.result);
  EXPECT_EQ(run.err, "strandel: cannot decode '" + dir.File("in.tlk") + "': " + streamed.result.description + "\n");
}

INSTANTIATE_TEST_SUITE_P(BothPaths, CodePaths, ::testing::ValuesIn(kBothPaths),
                         [](const ::testing::TestParamInfo<CodePath>& param) { return std::string(NameOf(param.param)); });

}  // namespace
}  // namespace strandel::test

// Compiling (-c) end to end: the built program against the reference
// encoder, the XML reader's refusal of end tags outside their element, the
// plain layout's last line, the reasons printed on standard error, and the
// memory crafted texts make the program use.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "support/test_support.h"
#include "text/text.h"
#include "reference/reference.h"

namespace strandel::test {
namespace {

const std::u16string kDecl = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

std::u16string Element(const std::u16string& id, const std::u16string& text) {
  return u"    <tlkElement>\r\n        <tlkID>" + id + u"</tlkID>\r\n        <tlkString>" + text +
         u"</tlkString>\r\n    </tlkElement>\r\n";
}

// The program's table for a generated text is the reference encoder's table
// of the entries the text holds, byte for byte, in every layout.
TEST(Compile, WritesTheReferenceEncodersBytes) {
  std::mt19937 rng(99);
  EntryList entries;
  std::vector<std::u16string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::u16string text;
    if (!texts.empty() && rng() % 5 == 0) {
      text = texts[rng() % texts.size()];
    } else {
      const std::size_t length = rng() % 60;
      for (std::size_t j = 0; j < length; ++j) {
        // No braces, backslashes, CR, LF or '<': every layout carries these.
        char16_t c = static_cast<char16_t>(rng() % 3 == 0 ? 0x3040 + rng() % 200 : 0x20 + rng() % 59);
        if (c == u'<') c = u'>';
        text.push_back(c);
      }
    }
    texts.push_back(text);
    const std::string id = std::to_string(static_cast<std::int32_t>(rng()));
    entries.emplace_back(std::u16string(id.begin(), id.end()), text);
  }
  MemorySink expected;
  ASSERT_EQ(RunEncoder(*MakeReferenceEncoder(entries), expected), TableLimit::kFits);

  struct Layout {
    const char* option;
    TextLayout layout;
  };
  for (const Layout& l : {Layout{"-c", TextLayout::kPlain}, Layout{"-ct", TextLayout::kNesting},
                          Layout{"-cx", TextLayout::kXml}}) {
    SCOPED_TRACE(l.option);
    TempDir dir;
    std::uint32_t ignored = 0;
    WriteBytes(dir.File("in.txt"), EncodeUtf16Le(FormatText(entries, l.layout, false, ignored)));
    const RunResult run = RunStrandel({l.option, dir.File("in.txt"), dir.File("out.tlk")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(dir.File("out.tlk")), expected.bytes);
  }
}

// A text long enough that the program compiles it on several threads, in
// many blocks of records and of the stream: still the reference encoder's
// table, byte for byte.
TEST(Compile, ALargeTextOnThreadsWritesTheReferenceEncodersBytes) {
  std::mt19937 rng(7);
  EntryList entries;
  std::vector<std::u16string> texts;
  const std::size_t count = 4 * kSideBySideTexts + 123;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string text;
    if (!texts.empty() && rng() % 6 == 0) {
      text = texts[rng() % texts.size()];
    } else {
      const std::size_t length = rng() % 10 == 0 ? 100 + rng() % 200 : rng() % 30;
      for (std::size_t j = 0; j < length; ++j) {
        text.push_back(static_cast<char16_t>(rng() % 4 == 0 ? 0x4E00 + rng() % 500 : 0x20 + rng() % 59));
        if (text.back() == u'\\' || text.back() == u'{' || text.back() == u'}') text.back() = u'.';
      }
      texts.push_back(text);
    }
    const std::string id = std::to_string(1000 + 3 * i);
    entries.emplace_back(std::u16string(id.begin(), id.end()), text);
  }
  MemorySink expected;
  ASSERT_EQ(RunEncoder(*MakeReferenceEncoder(entries), expected), TableLimit::kFits);
  TempDir dir;
  std::uint32_t ignored = 0;
  WriteBytes(dir.File("in.txt"), EncodeUtf16Le(FormatText(entries, TextLayout::kPlain, false, ignored)));
  const RunResult run = RunStrandel({"-c", dir.File("in.txt"), dir.File("out.tlk")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadBytes(dir.File("out.tlk")), expected.bytes);
}

// An end tag outside its element is refused: -7, the element's line on
// standard error, no count line, and nothing written.
TEST(Compile, XmlEndTagOutsideItsElementIsRefusedWithTheLine) {
  struct Case {
    const char* name;
    std::u16string elements;
    std::string note;
  };
  const std::u16string two = Element(u"1", u"a") + Element(u"2", u"b");  // lines 3 to 10
  const std::vector<Case> cases = {
      {"string", two + u"    <tlkElement><tlkID>3</tlkID><tlkString>c</tlkElement>\r\n" + Element(u"4", u"</tlkString>"),
       "line 11: the <tlkString> of this <tlkElement> has no </tlkString> before </tlkElement>"},
      {"ID", two + u"    <tlkElement><tlkID>3</tlkElement>\r\n" + Element(u"4</tlkID>", u"d"),
       "line 11: the <tlkID> of this <tlkElement> has no </tlkID> before </tlkElement>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir.File("in.xml"), out = dir.File("out.tlk");
    WriteBytes(in, TextFile(kDecl + u"\r\n<tlkList>\r\n" + c.elements + u"</tlkList>\r\n"));
    const RunResult run = RunStrandel({"-cx", in, out});
    EXPECT_EQ(run.status, -7);
    EXPECT_EQ(AfterBanner(run), (std::vector<std::string>{kTxtHeader, "\treading input file.",
                                                          "\tparsing input file.", "", "ERROR: Parsing failed." + in}));
    EXPECT_EQ(run.err, "strandel: cannot parse '" + in + "': " + c.note + "\n");
    EXPECT_FALSE(FileExists(out));
  }
}

// The last text line of a plain text is an entry even when the file ends
// without a line break after it.
TEST(Compile, PlainLastLineWithoutLineBreakIsAnEntry) {
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.tlk");
  WriteBytes(in, TextFile(u"{1}\r\nfirst\r\n\r\n{2}\r\nlast"));
  const RunResult run = RunStrandel({"-c", in, out});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(AfterBanner(run), Completed(CompileProgress(2, 8)));
  EXPECT_EQ(ReadBytes(out), EncodeTalkTable({{u"1", u"first"}, {u"2", u"last"}}));
}

TEST(Compile, ReadAndWriteFailuresSayWhy) {
  TempDir dir;
  const std::string missing = dir.File("missing.txt");
  RunResult run = RunStrandel({"-c", missing, dir.File("out.tlk")});
  EXPECT_EQ(run.status, -3);
  EXPECT_EQ(run.err, "strandel: cannot read '" + missing + "': No such file or directory\n");

  const std::string in = dir.File("in.txt"), out = dir.File("no/such/dir/out.tlk");
  WriteBytes(in, TwoStringText());
  run = RunStrandel({"-c", in, out});
  EXPECT_EQ(run.status, -4);
  EXPECT_EQ(AfterBanner(run).back(), "ERROR: Writing failed. " + out);
  EXPECT_EQ(run.err, "strandel: cannot write '" + out + "': No such file or directory\n");
}

// A crafted text costs memory in proportion to its size: texts of n and 4n
// repeats, read to their refusal or compiled, raise the peak by at most a
// few bytes for each byte added (more under the sanitizers).  An XML reader
// that let an end tag reach across elements took gigabytes for a text of a
// few hundred kilobytes.
TEST(Compile, CraftedTextsTakeMemoryLinearInTheirSize) {
#ifdef _WIN32
  GTEST_SKIP() << "the peak memory of a child is measured with wait4 on POSIX systems only";
#else
  struct Crafted {
    const char* name;
    const char* option;
    std::u16string head;    // once
    std::u16string repeat;  // n times
    std::u16string tail;    // once
    int status;
  };
  const std::u16string list = kDecl + u"\r\n<tlkList>\r\n";
  const std::vector<Crafted> kinds = {
      {"XML, no element closes its string", "-cx", list,
       u"<tlkElement><tlkID>1</tlkID><tlkString>some text</tlkElement>\r\n", u"</tlkString></tlkList>\r\n", -7},
      {"XML, no element closes its ID", "-cx", list, u"<tlkElement><tlkID>1</tlkElement>\r\n",
       u"</tlkID></tlkList>\r\n", -7},
      {"XML, every element whole", "-cx", list,
       u"<tlkElement><tlkID>12345</tlkID><tlkString>some text</tlkString></tlkElement>\r\n", u"</tlkList>\r\n", 0},
      // One text line in which every "{" starts an ID that the text feeds too.
      {"plain, IDs inside one text", "-c", u"{1}\r\n", u"a{b\\nc\r", u"\r\n", 0},
      {"plain, many entries", "-c", u"", u"{12345}\r\nsome\\ntext\r\n\r\n", u"", 0},
      {"nesting, braces inside IDs and texts", "-ct", u"", u"{1{2}x{y}", u"", 0},
  };
  constexpr int kSmall = 40000;
  for (const Crafted& kind : kinds) {
    SCOPED_TRACE(kind.name);
    long rss[2] = {0, 0};
    std::size_t size[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      TempDir dir;
      const int count = k == 0 ? kSmall : 4 * kSmall;
      std::u16string text = kind.head;
      text.reserve(text.size() + static_cast<std::size_t>(count) * kind.repeat.size() + kind.tail.size());
      for (int i = 0; i < count; ++i) text += kind.repeat;
      text += kind.tail;
      const Bytes bytes = TextFile(text);
      size[k] = bytes.size();
      WriteBytes(dir.File("in.txt"), bytes);
      const RunResult run = RunStrandel({kind.option, dir.File("in.txt"), dir.File("out.tlk")});
      EXPECT_EQ(run.status, kind.status);
      rss[k] = run.maxRssKb;
    }
    const double added = static_cast<double>(size[1] - size[0]);
    const double grown = 1024.0 * static_cast<double>(rss[1] - rss[0]);
    const double bytesPerByte = kSanitized ? 16 : 4, slack = kSanitized ? 64e6 : 4e6;
    EXPECT_LT(grown, bytesPerByte * added + slack) << "peak " << rss[0] << " KB for " << size[0] << " bytes, "
                                                   << rss[1] << " KB for " << size[1] << " bytes";
  }
#endif
}

}  // namespace
}  // namespace strandel::test

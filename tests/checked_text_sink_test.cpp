// The sink that checks a streamed text: what it passes on is exactly the
// layout's text, cut into writes of any size, and it warns about exactly
// the records LayoutLossCheck warns about.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace strandel::test {
namespace {

// One layout's fixed text: a file is head, then for each entry beforeId, ID, afterId, text and
// afterText, then tail. With no entries just head and tail remain.
struct Frame {
  std::u16string head, beforeId, afterId, afterText, tail;
};

// Written out by hand, so the expected frame does not come from the renderer. Entry 1 with text x
// is "{1}\r\nx\r\n\r\n" in the plain layout and "{1}\r\n{x}\r\n\r\n" in the nesting one.
Frame FrameFor(TextLayout layout) {
  switch (layout) {
    case TextLayout::kPlain:
      return {u"\xFEFF", u"{", u"}\r\n", u"\r\n\r\n", u""};
    case TextLayout::kNesting:
      return {u"\xFEFF", u"{", u"}\r\n{", u"}\r\n\r\n", u""};
    case TextLayout::kXml:
      break;
  }
  return {u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tlkList>\r\n", u"    <tlkElement>\r\n        <tlkID>",
          u"</tlkID>\r\n        <tlkString>", u"</tlkString>\r\n    </tlkElement>\r\n", u"</tlkList>\r\n"};
}

// The marked stream a streaming renderer writes for `entries`.
std::u16string Marked(TextLayout layout, const EntryList& entries) {
  constexpr char16_t M = CheckedTextSink::kMarker;
  const Frame f = FrameFor(layout);
  std::u16string out = f.head;
  for (const TalkEntry& e : entries) {
    out += f.beforeId;
    out += {M, CheckedTextSink::kIdStart};
    out += e.id;
    out += {M, CheckedTextSink::kEnd};
    out += f.afterId;
    out += {M, CheckedTextSink::kTextStart};
    // A marker inside a text is doubled, so that the sink can tell it from the one that starts
    // kEnd: a, M, b goes out as a, M, M, b. IDs are not doubled and so must hold no marker.
    for (const char16_t c : e.text) {
      if (c == M) out.push_back(M);
      out.push_back(c);
    }
    out += {M, CheckedTextSink::kEnd};
    out += f.afterText;
  }
  return out + f.tail;
}

// A backslash already in the text stays single, so a line feed and a literal backslash plus n come
// out the same.
std::u16string Escaped(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : text) {
    if (c == u'\n' || c == u'\r') {
      out += c == u'\n' ? u"\\n" : u"\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(CheckedTextSink, PassesTheLayoutsTextOnAndWarnsLikeTheCheck) {
  std::mt19937 rng(99);
  // Pieces that resemble layout syntax; joined at random they also form sequences across a seam,
  // such as a backslash followed by n.
  const std::vector<std::u16string> pieces = {u"a",  u"{",   u"}",           u"\\",          u"n",        u"\n",
                                              u"\r", u"\xFFFF", u"</tlkList>", u"</tlkString>", u"<tlk", u"\xFEFF"};
  for (int round = 0; round < 3000; ++round) {
    EntryList entries;
    const int count = static_cast<int>(rng() % 5);
    for (int i = 0; i < count; ++i) {
      std::u16string text;
      for (int k = static_cast<int>(rng() % 6); k > 0; --k) text += pieces[rng() % pieces.size()];
      // At most four entries, so the IDs run from "-0" to "-3" and stay distinct.
      entries.emplace_back(std::u16string(u"-") + static_cast<char16_t>(u'0' + i), text);
    }
    for (const TextLayout layout : {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml}) {
      const std::vector<std::uint8_t> marked = EncodeUtf16Le(Marked(layout, entries));
      MemorySink file;
      Warnings streamed;
      CheckedTextSink sink(file, layout, streamed);
      // Writes of random sizes, odd ones included, as blocks may split a unit.
      for (std::size_t at = 0; at < marked.size();) {
        // Sizes run from 0 to 8 bytes; an empty write must succeed too and leaves the position
        // unchanged.
        const std::size_t size = std::min<std::size_t>(marked.size() - at, rng() % 9);
        ASSERT_TRUE(sink.Write(marked.data() + at, size));
        at += size;
      }
      EntryList rendered;
      for (const TalkEntry& e : entries) {
        // The marked stream carries raw texts, so in the plain layout the sink itself has to
        // escape line breaks.
        rendered.emplace_back(e.id, layout == TextLayout::kPlain ? Escaped(e.text) : e.text);
      }
      std::uint32_t ignored = 0;
      ASSERT_EQ(file.bytes, EncodeUtf16Le(FormatText(rendered, layout, false, ignored)));
      Warnings direct;
      LayoutLossCheck check(layout, direct);
      // The direct check gets the raw text, not the escaped one; the results are compared by
      // number of warnings.
      for (const TalkEntry& e : entries) check.Rendered(e.id, e.text);
      ASSERT_EQ(streamed.size(), direct.size());
    }
  }
}

class FailingSink final : public ByteSink {
 public:
  bool Write(const std::uint8_t*, std::size_t) override { return false; }
};

TEST(CheckedTextSink, AFailureBelowStays) {
  FailingSink below;
  Warnings warnings;
  CheckedTextSink sink(below, TextLayout::kPlain, warnings);
  const std::uint8_t bytes[] = {'a', 0};
  EXPECT_FALSE(sink.Write(bytes, 2));
  // Even a write of no bytes must report the earlier failure, though it has nothing to pass on.
  EXPECT_FALSE(sink.Write(bytes, 0));
}

}  // namespace
}  // namespace strandel::test

// Which strings each layout gives back, and the warnings -d gives about the
// others: property tests against the real writer, decoder and readers, both
// ways.  With no warning the text written reads back to exactly the entries
// of the table; each string warned about does not come back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "io/io.h"
#include "support/test_support.h"
#include "text/text.h"
#include "reference/reference.h"
#include "../fuzz/fuzz_support.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace strandel::test {
namespace {

// These tests make and drop many small lists and output buffers.  glibc
// hands the freed memory at the top of its heap back to the system each
// time, and on some virtual machines every page then costs a fault when it
// is used again (a minute instead of seconds).  Keeping it changes nothing
// else.
[[maybe_unused]] const bool kKeepFreedMemory = [] {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
  return true;
}();

constexpr TextLayout kLayouts[] = {TextLayout::kPlain, TextLayout::kNesting, TextLayout::kXml};

std::string Shown(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\u" + std::to_string(c);
  }
  return out;
}

// The text as the writer is handed it: the plain layout's escapes are made
// while decoding.
std::u16string AsRendered(TextLayout layout, std::u16string_view text) {
  if (layout != TextLayout::kPlain) return std::u16string(text);
  return fuzz::EscapeLineBreaks(text);
}

// `entries` (raw texts) written in `layout` as the converter writes them.
std::u16string Written(TextLayout layout, const EntryList& entries) {
  EntryList rendered;
  for (const TalkEntry& e : entries) rendered.emplace_back(e.id, AsRendered(layout, e.text));
  std::uint32_t ignored = 0;
  return FormatText(rendered, layout, false, ignored);
}

// Whether `written` reads back in `layout` to exactly `entries`.
bool ReadsBackAs(TextLayout layout, std::u16string written, const EntryList& entries) {
  EntryList back;
  if (!ParseText(back, layout, written.data(), written.size())) return false;
  if (back.size() != entries.size()) return false;
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (back[i].id != entries[i].id || back[i].text != entries[i].text) return false;
  }
  return true;
}

bool RoundTrips(TextLayout layout, const EntryList& entries) {
  return ReadsBackAs(layout, Written(layout, entries), entries);
}

// Pieces that matter to some layout, and plain ones to make most strings
// harmless so that texts of several entries often pass.
const std::vector<std::u16string> kTricky = {
    u"{", u"}", u"\\", u"\\n", u"\\r", u"\\\\", u"\r", u"\n", u"\r\n",
    u"<tlkString>", u"</tlkString>", u"<tlkElement>", u"</tlkElement>", u"<tlkID>", u"</tlkID>", u"<tlkList>",
    u"</tlkList>", u"<tlk", u"</tlk", u"</tlkStr", u"<tlkID", u"<", u">", u"/", u"&amp;",
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", u"7"};
const std::vector<std::u16string> kPlainPieces = {u"a", u"n", u"r", u" ", u"Hello", u"\u00e9", u"\xFEFF", u"\xD800",
                                                  u"\x017B", u"\x5C5C"};  // low byte of "{" and of a backslash

std::u16string RandomText(std::mt19937& rng, int trickyPercent, bool withNul = false) {
  std::u16string out;
  const int pieces = static_cast<int>(rng() % 7);
  for (int i = 0; i < pieces; ++i) {
    if (withNul && rng() % 30 == 0) {
      out.push_back(u'\0');
    } else if (static_cast<int>(rng() % 100) < trickyPercent) {
      out += kTricky[rng() % kTricky.size()];
    } else {
      out += kPlainPieces[rng() % kPlainPieces.size()];
    }
  }
  return out;
}

std::u16string Decimal(std::uint32_t id) {
  const std::string digits = std::to_string(static_cast<std::int32_t>(id));
  return std::u16string(digits.begin(), digits.end());
}

// Single strings: the check says "kept" exactly when the string, written as
// the only entry, reads back as itself, and then it also reads back among
// others; a string that ends the XML list reads back alone but loses the
// entries written after it.
TEST(RoundTripLimits, SingleStringsMatchTheReadersBothWays) {
  std::mt19937 rng(20261216);
  int changed[3] = {}, kept[3] = {}, endsList = 0;
  const int rounds = kSanitized ? 2000 : 30000;
  for (int round = 0; round < rounds; ++round) {
    const std::u16string text = RandomText(rng, 40, true);
    for (int l = 0; l < 3; ++l) {
      const TextLayout layout = kLayouts[l];
      const RoundTrip trip = CheckRoundTrip(layout, text);
      const bool alone = RoundTrips(layout, {TalkEntry{u"12", text}});
      SCOPED_TRACE(std::string(LayoutOption(layout)) + " " + Shown(text));
      switch (trip.outcome) {
        case RoundTripOutcome::kKept:
          ASSERT_TRUE(alone);
          ASSERT_TRUE(RoundTrips(layout, {TalkEntry{u"1", u"a"}, TalkEntry{u"12", text}, TalkEntry{u"3", u"b"},
                                          TalkEntry{u"4", u""}}));
          ++kept[l];
          break;
        case RoundTripOutcome::kChanged:
          ASSERT_FALSE(alone);
          ++changed[l];
          break;
        case RoundTripOutcome::kEndsList:
          ASSERT_EQ(layout, TextLayout::kXml);
          ASSERT_TRUE(alone);
          ASSERT_FALSE(RoundTrips(layout, {TalkEntry{u"12", text}, TalkEntry{u"3", u"b"}}));
          ++endsList;
          break;
      }
    }
  }
  // Every outcome was reached often, so the assertions above were exercised.
  for (int l = 0; l < 3; ++l) {
    EXPECT_GT(changed[l], rounds / 20) << l;
    EXPECT_GT(kept[l], rounds / 2) << l;
  }
  EXPECT_GT(endsList, rounds / 60);
}

// The cases the -d warnings are about, and what each layout makes of them.
TEST(RoundTripLimits, KnownStrings) {
  struct Case {
    std::u16string text;
    RoundTripOutcome plain, nesting, xml;
    std::string keep;
  };
  const RoundTripOutcome K = RoundTripOutcome::kKept, C = RoundTripOutcome::kChanged, E = RoundTripOutcome::kEndsList;
  const std::vector<Case> cases = {
      {u"Hi\nyou\r", K, K, K, "the plain layout or -t or -x"},
      {u"a{b}c", C, C, K, "-x"},
      {u"a}", C, C, K, "-x"},
      {u"C:\\new", C, K, K, "-t or -x"},
      {u"C:\\\rx\\t\\", K, K, K, "the plain layout or -t or -x"},
      {u"\\\n", K, K, K, "the plain layout or -t or -x"},
      {u"x</tlkString>y", K, K, C, "the plain layout or -t"},
      {u"x</tlkElement>y", K, K, C, "the plain layout or -t"},
      {u"</tlkElement><tlkElement><tlkID>5</tlkID>", K, K, C, "the plain layout or -t"},
      {u"x<tlkElement>y<tlkID>z", K, K, K, "the plain layout or -t or -x"},
      {u"x</tlkList>y", K, K, E, "the plain layout or -t"},
      {u"a<b>&amp;", K, K, K, "the plain layout or -t or -x"},
      {u"{</tlkString>}", C, C, C, "only -x -e"},
      {std::u16string(u"a\0b", 3), C, K, C, "-t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    EXPECT_EQ(CheckRoundTrip(TextLayout::kPlain, c.text).outcome, c.plain);
    EXPECT_EQ(CheckRoundTrip(TextLayout::kNesting, c.text).outcome, c.nesting);
    EXPECT_EQ(CheckRoundTrip(TextLayout::kXml, c.text).outcome, c.xml);
    EXPECT_EQ(LayoutsThatKeep(c.text), c.keep);
  }
}

// ---- The streamed check of -d ---------------------------------------------

// The lines the warnings give, as PrintWarnings prints each after
// "strandel: " (which the end-to-end tests show).  Taken from the warnings
// rather than captured from standard error: a capture goes through a
// temporary file, and these tests compare the lines thousands of times.
std::vector<std::string> WarningLinesOf(Warnings& warnings) { return warnings.TakeLines(); }

struct Streamed {
  Bytes text;                      // the bytes written
  std::size_t warnings = 0;        // how many warnings
  std::vector<std::string> lines;  // as printed, without "strandel: " (the first five of each kind)
};

// -d of `table` in `layout`, the way the converter streams it, with the
// check of each string.
Streamed Decode(const Bytes& table, TextLayout layout) {
  TalkTableLists lists;
  EXPECT_TRUE(OpenTalkTable(table.data(), table.size(), lists));
  MemorySink memory;
  BufferedSink buffered(memory);
  Warnings warnings;
  TextRenderer renderer(layout, false, buffered, &warnings);
  EXPECT_TRUE(renderer.WriteHead());
  DecodeReport report;
  EXPECT_TRUE(DecodeTalkTable(lists, renderer, {}, report));
  EXPECT_TRUE(renderer.WriteTail());
  EXPECT_TRUE(buffered.Flush());
  Streamed out;
  out.text = memory.bytes;
  out.warnings = warnings.size();
  out.lines = WarningLinesOf(warnings);
  return out;
}

// The warnings the check must give for `entries` in `layout`, by
// CheckRoundTrip: their number and the lines printed.
Streamed Expected(TextLayout layout, const EntryList& entries) {
  Warnings warnings;
  bool listEnd = false;
  std::string pending;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!pending.empty()) warnings.Add("strings that end the XML list early", std::move(pending));
    pending.clear();
    const RoundTrip trip = CheckRoundTrip(layout, entries[i].text);
    const std::string where =
        "ID " + std::string(entries[i].id.begin(), entries[i].id.end()) + " (record " + std::to_string(i + 1) + ")";
    const std::string name(LayoutOption(layout));
    if (trip.outcome == RoundTripOutcome::kChanged) {
      warnings.Add("strings " + name + " cannot give back",
                   where + ": " + name + " cannot give this string back (it holds " + trip.reason + "); use " +
                       LayoutsThatKeep(entries[i].text));
    } else if (trip.outcome == RoundTripOutcome::kEndsList && !listEnd) {
      listEnd = true;
      pending = where + ": this string holds </tlkList>, where reading -x back ends the list, so the strings after it "
                        "are lost; use " + LayoutsThatKeep(entries[i].text);
    }
  }
  Streamed out;
  out.warnings = warnings.size();
  out.lines = WarningLinesOf(warnings);
  return out;
}

// Random tables: the streamed text is exactly what the writer makes of the
// entries; with no warning it reads back to exactly the entries, and each
// string warned about does not read back (alone, or for the end of the XML
// list, followed by another).
TEST(RoundTripCheck, NoWarningMeansTheWholeTextComesBack) {
  std::mt19937 rng(7);
  int silentWithTricky[3] = {}, warned[3] = {};
  const int rounds = kSanitized ? 400 : 4000;
  for (int round = 0; round < rounds; ++round) {
    EntryList entries;
    const int count = 1 + static_cast<int>(rng() % 6);
    bool tricky = false;
    for (int i = 0; i < count; ++i) {
      entries.emplace_back(Decimal(static_cast<std::uint32_t>(rng() % 2000)), RandomText(rng, 12));
      for (const char16_t c : entries.back().text) tricky = tricky || c == u'<' || c == u'\\' || c == u'\n';
    }
    const Bytes table = EncodeTalkTable(entries);
    for (int l = 0; l < 3; ++l) {
      const TextLayout layout = kLayouts[l];
      SCOPED_TRACE(testing::Message() << LayoutOption(layout) << " round " << round);
      const Streamed streamed = Decode(table, layout);
      const std::u16string written = Written(layout, entries);
      ASSERT_EQ(streamed.text, EncodeUtf16Le(written));
      const Streamed expected = Expected(layout, entries);
      ASSERT_EQ(streamed.warnings, expected.warnings);
      ASSERT_EQ(streamed.lines, expected.lines);
      if (streamed.warnings == 0) {
        ASSERT_TRUE(ReadsBackAs(layout, written, entries));
        if (tricky) ++silentWithTricky[l];
        continue;
      }
      ++warned[l];
      bool listEnd = false;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const RoundTrip trip = CheckRoundTrip(layout, entries[i].text);
        if (trip.outcome == RoundTripOutcome::kChanged) {
          ASSERT_FALSE(RoundTrips(layout, {entries[i]})) << i;
        }
        if (trip.outcome == RoundTripOutcome::kEndsList && !listEnd && i + 1 < entries.size()) {
          listEnd = true;
          ASSERT_FALSE(RoundTrips(layout, {entries[i], entries[i + 1]})) << i;
        }
      }
    }
  }
  for (int l = 0; l < 3; ++l) {
    EXPECT_GT(silentWithTricky[l], rounds / 5) << l;
    EXPECT_GT(warned[l], rounds / 20) << l;
  }
}

// A table far larger than the room the decoder writes in, with strings of
// every length up to several times that room: strings cross from one part
// of the output to the next at every point, and the check still sees each
// whole, finishes every escape and warns exactly.
TEST(RoundTripCheck, StringsAcrossTheDecodersRoom) {
  std::mt19937 rng(99);
  for (const bool backslashes : {false, true}) {
    EntryList entries;
    for (std::uint32_t i = 0; i < 1500; ++i) {
      std::u16string text;
      const std::size_t length = i % 100 == 7 ? 70000 + rng() % 90000 : rng() % 400;
      while (text.size() < length) {
        const auto pick = static_cast<std::uint32_t>(rng() % 400);
        if (pick == 0) {
          text += u"{";
        } else if (pick == 1) {
          text += backslashes ? u"\\n" : u"n";
        } else if (pick == 2) {
          text += u"</tlkElement>";
        } else if (pick < 40) {
          text += pick % 2 == 0 ? u"\n" : u"\r\n";
        } else {
          text += static_cast<char16_t>(u'a' + pick % 26);
        }
      }
      entries.emplace_back(Decimal(i * 3), text);
    }
    const Bytes table = EncodeTalkTable(entries);
    for (const TextLayout layout : kLayouts) {
      SCOPED_TRACE(testing::Message() << LayoutOption(layout) << (backslashes ? " with backslashes" : ""));
      const Streamed streamed = Decode(table, layout);
      EXPECT_EQ(streamed.text, EncodeUtf16Le(Written(layout, entries)));
      const Streamed expected = Expected(layout, entries);
      EXPECT_GT(expected.warnings, 100u);
      EXPECT_EQ(streamed.warnings, expected.warnings);
      EXPECT_EQ(streamed.lines, expected.lines);
    }
  }
}

// The judge that the streamed check uses, unit by unit, says what
// CheckRoundTrip and LayoutsThatKeep say of the whole string.
TEST(RoundTripJudge, JudgesAsTheWholeStringIsJudged) {
  std::mt19937 rng(1216);
  for (int round = 0; round < 20000; ++round) {
    const std::u16string text = RandomText(rng, 50, true);
    SCOPED_TRACE(Shown(text));
    RoundTripJudge judge;
    judge.Reset();
    for (const char16_t unit : text) judge.Add(unit);
    for (const TextLayout layout : kLayouts) {
      const RoundTrip whole = CheckRoundTrip(layout, text);
      const RoundTrip streamed = judge.Verdict(layout);
      ASSERT_EQ(streamed.outcome, whole.outcome);
      ASSERT_EQ(std::string(streamed.reason), std::string(whole.reason));
    }
    ASSERT_EQ(judge.Keeps(), LayoutsThatKeep(text));
  }
}

// The check on its own, given one long string's bytes in pieces cut at
// every kind of place (inside the escape \n too, which the decoder never
// does): the same warning as for the whole string, and in the plain layout
// every stand-in of a real backslash written back, whatever the cuts.
TEST(RoundTripCheck, AStringInPiecesIsJudgedAsAWhole) {
  // The leaves a table of such strings has: every unit that matters.
  Tree tree;
  for (const char16_t unit : {u'{', u'\\', u'<', u'a'}) tree.push_back({-1 - unit, -1});
  std::mt19937 rng(61216);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int parts = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < parts; ++i) text += RandomText(rng, 30);
    for (const TextLayout layout : kLayouts) {
      SCOPED_TRACE(testing::Message() << LayoutOption(layout) << " " << Shown(text));
      Warnings warnings;
      RoundTripCheck check(layout, &warnings);
      const bool backslashAsNul = check.SetTree(tree);
      ASSERT_EQ(backslashAsNul, layout == TextLayout::kPlain);
      // The bytes as the renderer writes them.
      std::u16string rendered = AsRendered(layout, text), written;
      for (const char16_t c : text) {
        if (layout == TextLayout::kPlain && c == u'\\') {
          written += u'\0';
        } else if (layout == TextLayout::kPlain && (c == u'\n' || c == u'\r')) {
          written += c == u'\n' ? u"\\n" : u"\\r";
        } else {
          written += c;
        }
      }
      Bytes bytes = Utf16Le(written);
      std::size_t at = 0;
      while (at < written.size() && rng() % 3 != 0) {
        const std::size_t next = at + rng() % (written.size() - at + 1);
        check.Piece(bytes.data() + 2 * at, bytes.data() + 2 * next);
        at = next;
      }
      check.End(4, 9, DecodeSink::kUnshared, bytes.data() + 2 * at, bytes.data() + bytes.size());
      check.End(5, 10, DecodeSink::kUnshared, bytes.data(), bytes.data());  // another string after it
      ASSERT_EQ(bytes, Utf16Le(rendered));
      EntryList entries;
      entries.emplace_back(u"1", u"");
      entries.emplace_back(u"2", u"");
      entries.emplace_back(u"3", u"");
      entries.emplace_back(u"4", u"");
      entries.emplace_back(u"9", text);
      entries.emplace_back(u"10", u"");
      const Streamed expected = Expected(layout, entries);
      ASSERT_EQ(warnings.size(), expected.warnings);
      ASSERT_EQ(WarningLinesOf(warnings), expected.lines);
    }
  }
}

// Examples of the lines, and "</tlkList>", which warns only once another
// record follows, and only the first time.
TEST(RoundTripCheck, WarningLines) {
  struct Case {
    TextLayout layout;
    std::vector<std::u16string> texts;  // of the records 10, 11, ...
    std::vector<std::string> lines;
  };
  const std::string prefix = "warning: ";
  const std::vector<Case> cases = {
      {TextLayout::kPlain,
       {u"ok\nfine", u"Hello {name}", u"C:\\new", u"\\\\"},
       {prefix + "ID 11 (record 2): the plain layout cannot give this string back (it holds a brace); use -x",
        prefix + "ID 12 (record 3): the plain layout cannot give this string back (it holds a backslash before n "
                 "or r); use -t or -x"}},
      {TextLayout::kNesting,
       {u"a}", u"b"},
       {prefix + "ID 10 (record 1): -t cannot give this string back (it holds a brace); use -x"}},
      {TextLayout::kXml, {u"a", u"x</tlkList>"}, {}},
      {TextLayout::kXml,
       {u"x</tlkList>", u"</tlkList>", u"b", u"x</tlkString>"},
       // Grouped by kind, in the order each kind first came: the first
       // string's warning came with the second string.
       {prefix + "ID 10 (record 1): this string holds </tlkList>, where reading -x back ends the list, so the "
                 "strings after it are lost; use the plain layout or -t",
        prefix + "ID 13 (record 4): -x cannot give this string back (it holds </tlkString>); use the "
                 "plain layout or -t"}},
  };
  for (const Case& c : cases) {
    EntryList entries;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      entries.emplace_back(Decimal(static_cast<std::uint32_t>(10 + i)), c.texts[i]);
    }
    const Streamed streamed = Decode(EncodeTalkTable(entries), c.layout);
    EXPECT_EQ(streamed.lines, c.lines) << LayoutOption(c.layout);
  }
}

}  // namespace
}  // namespace strandel::test

// The comparisons by ID: diff of two versions, update of a translation into
// a new source, and the checks of a translation; their renderings byte for
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "support/exchange_entries.h"

namespace strandel {
namespace {

// Feeds short lists of IDs with UTF-16 texts through the comparison code and holds what comes out
// against literal strings. A diff case goes from DiffById through one of the Write functions into
// a MemorySink, whose bytes this helper turns into a string, while complaints gather in a Warnings
// object. Where literals would not reach, a second way gives the expected value: a map-based join
// for JoinIds, the diff by text for the diff by digest, a one-block rendering for the threaded
// ones. Updates and checks start from exchange entries built by Translated and Untranslated, and
// Describe or CheckLines reduces the result to comparable lines. SetDiffBlockWriting changes a
// setting that outlives the call, so a test that touches it has to end by setting 0, 0 again.
std::string Text(const MemorySink& sink) { return std::string(sink.bytes.begin(), sink.bytes.end()); }

// Takes the object by mutable reference because TakeLines is called on it. The tests read each
// Warnings object at most once, so nothing here depends on what a second call would give.
std::vector<std::string> Lines(Warnings& warnings) { return warnings.TakeLines(); }

// Refuses the very first write without looking at the bytes, so a writer handed this sink can
// return true only by ignoring the result of Write.
class FailingSink final : public ByteSink {
 public:
  bool Write(const std::uint8_t*, std::size_t) override { return false; }
};

// The warnings are dropped here, so a list with a repeated ID would not show its warning through
// this helper; the tests of repeats call DiffById themselves. The write is checked with
// EXPECT_TRUE because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns a string.
std::string DiffLines(const std::vector<IdText>& before, const std::vector<IdText>& after, bool colour = false) {
  Warnings warnings;
  const Diff diff = DiffById(before, after, warnings);
  MemorySink sink;
  EXPECT_TRUE(WriteDiffLines(diff, colour, sink));
  return Text(sink);
}

// ---- the one-line form of texts

TEST(ShowText, SpellsWhatWouldBreakTheLineOrActOnTheTerminal) {
  // A lone surrogate has no valid UTF-8 form, so it is shown as an escape, while the pair D83D
  // DE00 becomes the four bytes F0 9F 98 80. The backslash is doubled so that a text holding a
  // backslash and an n stays distinct from one holding a line feed. The NUL case passes its
  // length, 5 units, since a string built from the bare literal would end at the NUL.
  struct Case {
    std::u16string text;
    std::string shown;
  } cases[] = {
      {u"plain", "plain"},
      {u"a\nb", "a\\nb"},
      {u"a\r\nb", "a\\r\\nb"},
      {u"tab\there", "tab\\there"},
      {u"back\\slash", "back\\\\slash"},
      {std::u16string(u"nul\0x", 5), "nul\\u0000x"},
      {u"\x1b[31m", "\\u001B[31m"},
      {u"del\x7f", "del\\u007F"},
      {u"c1\x85", "c1\\u0085"},
      {u"caf\u00e9 \u4e16", "caf\xC3\xA9 \xE4\xB8\x96"},  // the UTF-8 of the text as it is
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                         // a pair is one character
      {u"lone \xD800 high", "lone \\uD800 high"},
      {u"lone \xDC00", "lone \\uDC00"},
      {u"a\u2192b", "a\\u2192b"},  // the separator of old and new
      {u"\u202Eevil", "\\u202Eevil"},
      {u"\u2028", "\\u2028"},
      {u"\uFEFFbom", "\\uFEFFbom"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowText(c.text), c.shown) << c.shown;
}

// ---- diff

TEST(Diff, LinesInTheNewOrderWithRemovedStringsWhereTheyStood) {
  // The lines follow the new list, and a removed entry hangs on the nearest earlier old entry that
  // is still there. With old 1 to 5 and new 2, 4: 1 has no such neighbour and comes first, 3
  // follows 2, 5 follows 4. With old 1, 3, 5 and new 1, 2, 5, the removed 3 hangs on 1 and so is
  // written before the added 2. Unchanged and moved entries give no line. IDs are printed as
  // signed 32-bit numbers: 0xFFFFFFFE is -2.
  struct Case {
    const char* what;
    std::vector<IdText> before, after;
    std::string lines;
  } cases[] = {
      {"the same", {{1, u"a"}, {2, u"b"}}, {{1, u"a"}, {2, u"b"}}, ""},
      {"both empty", {}, {}, ""},
      {"added at the end and in the middle", {{1, u"a"}, {3, u"c"}}, {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}},
       "+ 2  b\n+ 4  d\n"},
      {"removed first, middle, last",
       {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}},
       {{2, u"b"}, {4, u"d"}},
       "- 1  a\n- 3  c\n- 5  e\n"},
      {"changed", {{7, u"old"}}, {{7, u"new"}}, "~ 7  old \u2192 new\n"},
      {"changed to empty and from empty", {{1, u"x"}, {2, u""}}, {{1, u""}, {2, u"y"}},
       "~ 1  x \u2192 \n~ 2   \u2192 y\n"},
      {"everything at once",
       {{10, u"keep"}, {11, u"gone"}, {12, u"old"}},
       {{10, u"keep"}, {12, u"new"}, {13, u"added"}},
       "- 11  gone\n~ 12  old \u2192 new\n+ 13  added\n"},
      {"a removed block follows its neighbour where the new list moved it",
       {{1, u"a"}, {2, u"b"}, {3, u"x"}, {4, u"y"}},
       {{2, u"b"}, {1, u"a"}},
       "- 3  x\n- 4  y\n"},
      {"a removed one comes right after its neighbour, before one added next to it",
       {{1, u"a"}, {3, u"c"}, {5, u"e"}},
       {{1, u"a"}, {2, u"b"}, {5, u"e"}},
       "- 3  c\n+ 2  b\n"},
      {"the same when the lists do not rise",
       {{9, u"z"}, {1, u"a"}, {3, u"c"}, {5, u"e"}},
       {{9, u"z"}, {1, u"a"}, {2, u"b"}, {5, u"e"}},
       "- 3  c\n+ 2  b\n"},
      {"moved ones are not changes", {{1, u"a"}, {2, u"b"}}, {{2, u"b"}, {1, u"a"}}, ""},
      {"removed before the first entry still there, all removed",
       {{1, u"a"}, {2, u"b"}},
       {{3, u"c"}},
       "- 1  a\n- 2  b\n+ 3  c\n"},
      {"negative IDs as the decoder writes them", {{0xFFFFFFFEu, u"a"}}, {{0x80000000u, u"b"}},
       "- -2  a\n+ -2147483648  b\n"},
      {"special characters on one line", {{5, u"line\none"}}, {{5, u"line\r\ntwo\t\\"}},
       "~ 5  line\\none \u2192 line\\r\\ntwo\\t\\\\\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(DiffLines(c.before, c.after), c.lines) << c.what;
}

// 5 and 6 are added, 2 is removed, 3 is changed because c and C differ, and 1 and 4 count as
// unchanged although two entries now stand between 3 and 4. A diff made of unchanged entries alone
// does not differ.
TEST(Diff, SummaryCountsEveryKind) {
  Warnings warnings;
  const std::vector<IdText> before = {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}};
  const std::vector<IdText> after = {{1, u"a"}, {3, u"C"}, {5, u"e"}, {6, u"f"}, {4, u"d"}};
  const Diff diff = DiffById(before, after, warnings);
  EXPECT_TRUE(diff.differs());
  EXPECT_EQ(DiffSummaryLine(diff.summary), "2 added, 1 removed, 1 changed, 2 unchanged");
  EXPECT_FALSE(DiffById(before, before, warnings).differs());
  EXPECT_EQ(DiffSummaryLine(DiffById(before, before, warnings).summary), "0 added, 0 removed, 0 changed, 4 unchanged");
  EXPECT_TRUE(Lines(warnings).empty());
}

// Entry numbers in the warnings count from 1, so the repeat at index 2 is entry 3. The repeated
// texts "later" and "again" take no part: ID 1 stays unchanged and ID 2 gives a single line, b to
// B. The old list's warning comes before the new list's.
TEST(Diff, AnIdFoundAgainIsNamedAndOnlyItsFirstEntryCompared) {
  Warnings warnings;
  const std::vector<IdText> before = {{1, u"a"}, {2, u"b"}, {1, u"later"}};
  const std::vector<IdText> after = {{1, u"a"}, {2, u"B"}, {2, u"again"}};
  const Diff diff = DiffById(before, after, warnings);
  MemorySink sink;
  ASSERT_TRUE(WriteDiffLines(diff, false, sink));
  EXPECT_EQ(Text(sink), "~ 2  b \u2192 B\n");
  EXPECT_EQ(Lines(warnings), (std::vector<std::string>{
                                 "warning: ID 1 (entry 3 of the old version) is also entry 1; only the first is compared",
                                 "warning: ID 2 (entry 3 of the new version) is also entry 2; only the first is compared",
                             }));
}

// Warnings come by the place of the repeat, not by ID: the second 9 is entry 4 and is named before
// the second 1 at entry 5. The added 9 gives one line with its first text x, and 1 gives none
// because its first entry is unchanged.
TEST(Diff, RepeatsInANewListThatDoesNotRiseAreNamedInItsOrder) {
  // The old IDs rise, the new ones do not (an added ID among them): a
  // repeat of an ID the old list has and one of an added ID, each named
  // where it stands.
  Warnings warnings;
  const std::vector<IdText> before = {{1, u"a"}, {2, u"b"}, {3, u"c"}};
  const std::vector<IdText> after = {{1, u"a"}, {9, u"x"}, {2, u"B"}, {9, u"y"}, {1, u"again"}, {3, u"c"}};
  const Diff diff = DiffById(before, after, warnings);
  MemorySink sink;
  ASSERT_TRUE(WriteDiffLines(diff, false, sink));
  EXPECT_EQ(Text(sink), "+ 9  x\n~ 2  b \u2192 B\n");
  EXPECT_EQ(Lines(warnings), (std::vector<std::string>{
                                 "warning: ID 9 (entry 4 of the new version) is also entry 2; only the first is compared",
                                 "warning: ID 1 (entry 5 of the new version) is also entry 1; only the first is compared",
                             }));
}

// JoinIds as a map of first places gives it.
IdJoin NaiveJoin(const std::vector<std::uint32_t>& oldIds, const std::vector<std::uint32_t>& newIds) {
  // The result has three columns. oldPlace gives, for each new entry, the place of its ID in the
  // old list; newFirst and oldFirst give, for an entry that repeats an ID of its own list, the
  // place of the first one. kNoPlace fills the rest.
  IdJoin join;
  // Each map goes from an ID to the first place it was seen at.
  std::map<std::uint32_t, std::uint32_t> oldAt, newAt;
  bool oldRepeats = false;
  join.oldFirst.assign(oldIds.size(), IdJoin::kNoPlace);
  for (std::uint32_t i = 0; i < oldIds.size(); ++i) {
    // emplace leaves an existing key alone and returns an iterator to it, which keeps the stored
    // place the first one. For old IDs 4, 9, 4 the third call gives first = false and at->second =
    // 0, so oldFirst[2] becomes 0.
    const auto [at, first] = oldAt.emplace(oldIds[i], i);
    if (!first) {
      join.oldFirst[i] = at->second;
      oldRepeats = true;
    }
  }
  // Without repeats oldFirst is empty rather than a column of kNoPlace. The test compares the
  // vectors whole, so JoinIds has to keep to the same form; newFirst, in contrast, keeps its full
  // length in either case.
  if (!oldRepeats) join.oldFirst.clear();
  join.oldPlace.assign(newIds.size(), IdJoin::kNoPlace);
  join.newFirst.assign(newIds.size(), IdJoin::kNoPlace);
  for (std::uint32_t i = 0; i < newIds.size(); ++i) {
    const auto [at, first] = newAt.emplace(newIds[i], i);
    if (!first) {
      // A repeated new entry gets its first place and nothing else: oldPlace stays kNoPlace even
      // if the old list has the ID, so one old entry is not matched twice.
      join.newFirst[i] = at->second;
    } else if (const auto found = oldAt.find(newIds[i]); found != oldAt.end()) {
      join.oldPlace[i] = found->second;
    }
  }
  return join;
}

TEST(JoinIds, EveryPlaceAndRepeatAsAMapOfFirstPlacesGivesThem) {
  // A fixed seed makes the generator give the same numbers on each run, so a failure can be
  // repeated with the same standard library.
  std::mt19937 random(5);
  std::vector<std::uint32_t> rising(20000);
  // The IDs are 1, 4, 7 and so on up to 59998, which leaves the range from 100000 free for the
  // added ones.
  for (std::uint32_t i = 0; i < rising.size(); ++i) rising[i] = 3 * i + 1;
  // A patch: every hundredth removed, every twentieth followed by an ID
  // above all others, a block moved back, repeats of old and of added IDs.
  std::vector<std::uint32_t> patched;
  for (std::uint32_t i = 0; i < rising.size(); ++i) {
    // This leaves out 200 of the 20000 IDs. An index with i % 100 == 50 has i % 20 == 10, so the
    // skip never takes away one of the 1000 added IDs.
    if (i % 100 == 50) continue;
    patched.push_back(rising[i]);
    if (i % 20 == 0) patched.push_back(100000 + i);
  }
  // The 200 entries from place 300 move behind the 400 that followed them and now start at place
  // 700. The list therefore stops rising at two joints while long runs of it still do.
  std::rotate(patched.begin() + 300, patched.begin() + 500, patched.begin() + 900);
  // rising[7] is 22 and was kept above, so this repeats an ID that the old list has. The next line
  // repeats 100040, added at i = 40, which the old list lacks.
  patched.push_back(rising[7]);
  patched.push_back(100000 + 40);
  // The largest ID goes in front and the smallest, 0, at the end, so the list starts with a fall
  // and closes with one. Neither is in the old list. The insertion shifts every place by one and
  // so has to come after the rotation, whose offsets count from the original start.
  patched.insert(patched.begin(), 0xFFFFFFFFu);
  patched.push_back(0);
  std::vector<std::uint32_t> shuffled = patched;
  std::shuffle(shuffled.begin(), shuffled.end(), random);  // too costly for the walk: the hash tables take it
  std::vector<std::uint32_t> reversed(rising.rbegin(), rising.rend());
  std::vector<std::uint32_t> repeating = rising;  // old IDs that do not rise
  // ID 10 now stands at places 3 and 20000. Among the cases, this is the one old list with a
  // repeat, hence the one for which oldFirst is expected to be filled.
  repeating.push_back(rising[3]);
  struct Case {
    const char* name;
    // The members are references, so the vectors have to outlive the list of cases.
    const std::vector<std::uint32_t>& oldIds;
    const std::vector<std::uint32_t>& newIds;
  };
  // The empty list needs a name: a reference bound to a temporary would dangle by the time the
  // loop reads it.
  const std::vector<std::uint32_t> none;
  const std::vector<Case> cases = {
      {"both rising", rising, rising},      {"a patch", rising, patched},
      {"shuffled", rising, shuffled},       {"reversed", rising, reversed},
      {"old repeating", repeating, patched}, {"old empty", none, patched},
      {"new empty", rising, none},
  };
  for (const Case& c : cases) {
    // The comparisons below report just true or false, so the trace is what tells which case
    // failed.
    SCOPED_TRACE(c.name);
    const IdJoin expected = NaiveJoin(c.oldIds, c.newIds);
    const IdJoin join = JoinIds(c.oldIds, c.newIds);
    EXPECT_TRUE(join.oldPlace == expected.oldPlace);
    EXPECT_TRUE(join.newFirst == expected.newFirst);
    EXPECT_TRUE(join.oldFirst == expected.oldFirst);
  }
}

// An added or removed line is coloured from its sign to its text. In a changed line just the two
// texts are, the old in red (31) and the new in green (32), with ID and arrow left plain. Each
// colour is reset before the line feed, so none runs on into the next line.
TEST(Diff, ColourMarksAddedRemovedAndBothSidesOfAChange) {
  EXPECT_EQ(DiffLines({{1, u"a"}, {2, u"b"}}, {{2, u"c"}, {3, u"d"}}, true),
            "\x1b[31m- 1  a\x1b[0m\n"
            "~ 2  \x1b[31mb\x1b[0m \u2192 \x1b[32mc\x1b[0m\n"
            "\x1b[32m+ 3  d\x1b[0m\n");
}

TEST(Diff, JsonCsvAndIdsForScripts) {
  Warnings warnings;
  const std::vector<IdText> before = {{1, u"gone"}, {2, u"say \"hi\",\nfriend"}};
  // The view is given its length, 5 units, because one made from the literal alone would end at
  // the NUL and lose the lone surrogate after it.
  const std::vector<IdText> after = {{2, u"caf\u00e9\t\\"}, {3, std::u16string_view(u"nul\0\xD800", 5)}};
  const Diff diff = DiffById(before, after, warnings);
  MemorySink json;
  ASSERT_TRUE(WriteDiffJson(diff, json));
  EXPECT_EQ(Text(json),
            "{\"summary\": {\"added\": 1, \"removed\": 1, \"changed\": 1, \"unchanged\": 0},\n"
            " \"changes\": [\n"
            "  {\"change\": \"removed\", \"id\": 1, \"old\": \"gone\"},\n"
            "  {\"change\": \"changed\", \"id\": 2, \"old\": \"say \\\"hi\\\",\\nfriend\", \"new\": \"caf\xC3\xA9\\t\\\\\"},\n"
            "  {\"change\": \"added\", \"id\": 3, \"new\": \"nul\\u0000\\uD800\"}\n"
            " ]}\n");
  MemorySink csv;
  ASSERT_TRUE(WriteDiffCsv(diff, csv));
  // Rows end in CR LF, but the line feed inside a field stays as it is. The field with quotes, a
  // comma and a break is put in quotes with its own quotes doubled; a tab or a backslash does not
  // call for quoting. The lone surrogate D800 comes out as the three bytes ED A0 80. The NUL is
  // written raw, so the expected value is joined from a one-character string: a plain literal
  // would be cut there.
  EXPECT_EQ(Text(csv),
            "change,id,old,new\r\n"
            "removed,1,gone,\r\n"
            "changed,2,\"say \"\"hi\"\",\nfriend\",caf\xC3\xA9\t\\\r\n"
            "added,3,,nul" + std::string(1, '\0') + "\xED\xA0\x80\r\n");
  MemorySink ids;
  ASSERT_TRUE(WriteDiffIds(diff, ids));
  // One ID per change in the order of the lines, with nothing to tell which kind of change it was.
  EXPECT_EQ(Text(ids), "1\n2\n3\n");
}

// With nothing to list, the JSON array closes at once as [] instead of on a line of its own, the
// CSV keeps its header row, and the list of IDs is zero bytes long.
TEST(Diff, NoChangesStillGiveTheFrameOfEachFormat) {
  Warnings warnings;
  const Diff diff = DiffById({}, {}, warnings);
  MemorySink json, csv, ids;
  ASSERT_TRUE(WriteDiffJson(diff, json));
  ASSERT_TRUE(WriteDiffCsv(diff, csv));
  ASSERT_TRUE(WriteDiffIds(diff, ids));
  EXPECT_EQ(Text(json), "{\"summary\": {\"added\": 0, \"removed\": 0, \"changed\": 0, \"unchanged\": 0},\n \"changes\": []}\n");
  EXPECT_EQ(Text(csv), "change,id,old,new\r\n");
  EXPECT_EQ(Text(ids), "");
}

// The published test vectors of SipHash-2-4 with 128-bit output: key bytes
// 00 01 ... 0F, the message of length n the bytes 00 01 ... n-1.  The
// lengths chosen reach every tail length and whole words.
TEST(TextDigest, MatchesThePublishedVectors) {
  struct Vector {
    std::size_t length;
    const char* hex;
  };
  const Vector vectors[] = {
      {0, "a3817f04ba25a8e66df67214c7550293"},  {1, "da87c1d86b99af44347659119b22fc45"},
      {2, "8177228da4a45dc7fca38bdef60affe4"},  {3, "9c70b60c5267a94e5f33b6b02985ed51"},
      {7, "a1f1ebbed8dbc153c0b84aa61ff08239"},  {8, "3b62a9ba6258f5610f83e264f31497b4"},
      {9, "264499060ad9baabc47f8b02bb6d71ed"},  {15, "5493e99933b0a8117e08ec0f97cfc3d9"},
      {16, "6ee2a4ca67b054bbfd3315bf85230577"}, {31, "2939b0183223fafc1723de4f52c43d35"},
      {63, "5150d1772f50834a503e069a973fbd7c"},
  };
  // SipHash reads its key as two little-endian words: the bytes 00 to 07 make 0x0706050403020100.
  const DigestKey key = {0x0706050403020100u, 0x0F0E0D0C0B0A0908u};
  std::uint8_t message[64];
  for (std::size_t i = 0; i < 64; ++i) message[i] = static_cast<std::uint8_t>(i);
  // Writes the low half before the high one and the lowest byte of each first, the byte order in
  // which the vectors are given. Shifting, rather than copying memory, keeps this the same on any
  // host: a low half of 0xA3 would start the text with "a300".
  auto hexOf = [](const TextDigest& digest) {
    std::string hex;
    for (const std::uint64_t half : {digest.low, digest.high}) {
      for (int i = 0; i < 8; ++i) {
        const unsigned byte = static_cast<unsigned>(half >> (8 * i) & 0xFF);
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0xF];
      }
    }
    return hex;
  };
  for (const Vector& v : vectors) {
    // For length 0 this calls Add with no bytes, while the loop over pieces then calls Finish
    // without any Add; both have to give the same digest. The object is used again after Finish,
    // so Reset must also clear what finishing left behind.
    TextDigester whole(key);
    whole.Add(message, v.length);
    EXPECT_EQ(hexOf(whole.Finish()), v.hex) << v.length;
    // The same message in pieces of every size from 1 to 9 bytes.
    for (std::size_t piece = 1; piece <= 9; ++piece) {
      TextDigester pieces(key);
      // The last piece is cut to what is left: 31 bytes in pieces of 9 are 9, 9, 9 and 4. Pieces
      // that are not 8 bytes long make the digester carry part of a word from one call to the
      // next.
      for (std::size_t at = 0; at < v.length; at += piece) pieces.Add(message + at, std::min(piece, v.length - at));
      EXPECT_EQ(hexOf(pieces.Finish()), v.hex) << v.length << " in pieces of " << piece;
    }
    // Reset starts over with the same key.
    whole.Reset();
    whole.Add(message, v.length);
    EXPECT_EQ(hexOf(whole.Finish()), v.hex) << v.length << " after Reset";
  }
}

TEST(TextDigest, DigestsTheUtf16LeBytesOfTextsUnderItsKey) {
  const DigestKey key = {0x0706050403020100u, 0x0F0E0D0C0B0A0908u};
  // Units 0x0100 and 0x0302 are the bytes 00 01 02 03.
  const std::uint8_t bytes[] = {0, 1, 2, 3};
  TextDigester byBytes(key);
  byBytes.Add(bytes, 4);
  EXPECT_EQ(DigestOf(key, u"\u0100\u0302"), byBytes.Finish());
  // Pieces of text make the digest of the whole; order and key count.
  TextDigester pieces(key);
  pieces.Add(u"Hello, ");
  pieces.Add(u"world");
  EXPECT_EQ(pieces.Finish(), DigestOf(key, u"Hello, world"));
  EXPECT_FALSE(DigestOf(key, u"ab") == DigestOf(key, u"ba"));
  // A single flipped bit in one half of the key has to change the digest.
  EXPECT_FALSE(DigestOf(key, u"ab") == DigestOf({key.k0, key.k1 ^ 1}, u"ab"));
  // A text longer than the digester's buffer of units.
  const std::u16string longText(1000, u'\u20AC');
  TextDigester inTwo(key);
  // 333 units are 666 bytes, 83 words of 8 and 2 bytes over, so the second call goes on in the
  // middle of a word.
  inTwo.Add(std::u16string_view(longText).substr(0, 333));
  inTwo.Add(std::u16string_view(longText).substr(333));
  EXPECT_EQ(inTwo.Finish(), DigestOf(key, longText));
}

TEST(Diff, ByDigestFindsTheChangesByTextAndPlace) {
  const DigestKey key = {0x0123456789ABCDEFu, 0xFEDCBA9876543210u};
  // Against the new list, 1 is changed, 3 removed, 2 added, 5 unchanged, and 6 unchanged though it
  // moved to the front. The second 3 is there to bring out a warning.
  const std::vector<IdText> before = {{1, u"a"}, {3, u"c"}, {5, u"e"}, {6, u"f"}, {3, u"again"}};
  const std::vector<IdText> after = {{6, u"f"}, {1, u"A"}, {2, u"b"}, {5, u"e"}};
  // Both lists have to be digested under the same key, or equal texts would seem changed. The
  // length is kept beside the digest, in UTF-16 units.
  auto digests = [&](const std::vector<IdText>& list) {
    std::vector<IdDigest> out;
    for (const IdText& e : list) out.push_back({e.id, static_cast<std::uint32_t>(e.text.size()), DigestOf(key, e.text)});
    return out;
  };
  Warnings byText, byDigest;
  const Diff diff = DiffById(before, after, byText);
  const PlacedDiff placed = DiffByDigest(digests(before), digests(after), byDigest);
  // ASSERT rather than EXPECT, since the loop indexes both lists of changes by the same i.
  ASSERT_EQ(placed.changes.size(), diff.changes.size());
  for (std::size_t i = 0; i < diff.changes.size(); ++i) {
    const PlacedChange& c = placed.changes[i];
    EXPECT_EQ(c.kind, diff.changes[i].kind) << i;
    EXPECT_EQ(c.id, diff.changes[i].id) << i;
    // A placed change has no texts, just places in the two lists. kNone marks the side on which
    // the entry is absent, and there the text diff holds an empty text: for the added 2 that is
    // the old side, for the removed 3 the new one.
    EXPECT_EQ(c.oldPlace == PlacedChange::kNone ? std::u16string_view() : before[c.oldPlace].text, diff.changes[i].oldText);
    EXPECT_EQ(c.newPlace == PlacedChange::kNone ? std::u16string_view() : after[c.newPlace].text, diff.changes[i].newText);
  }
  EXPECT_EQ(DiffSummaryLine(placed.summary), "1 added, 1 removed, 1 changed, 2 unchanged");
  // Both ways have to name the repeated 3, entry 5 of the old version, in the same words.
  EXPECT_EQ(Lines(byDigest), Lines(byText));
  // The same digest with another length is another text.
  const std::vector<IdDigest> one = {{1, 2, {7, 8}}};
  const std::vector<IdDigest> other = {{1, 3, {7, 8}}};
  EXPECT_EQ(DiffByDigest(one, other, byDigest).summary.changed, 1u);
  // Either half of the digest tells texts apart.
  const std::vector<IdDigest> lowDiffers = {{1, 2, {6, 8}}};
  const std::vector<IdDigest> highDiffers = {{1, 2, {7, 9}}};
  EXPECT_EQ(DiffByDigest(one, lowDiffers, byDigest).summary.changed, 1u);
  EXPECT_EQ(DiffByDigest(one, highDiffers, byDigest).summary.changed, 1u);
  EXPECT_EQ(DiffByDigest(one, one, byDigest).summary.unchanged, 1u);
  EXPECT_EQ(DiffByDigest(one, other, byDigest).summary.changed, 1u);
}

TEST(Diff, AFailedSinkIsReportedByEveryRendering) {
  Warnings warnings;
  // One removed entry makes sure there is something to write: without changes the line form and
  // the ID form are empty, and a refused write could go unnoticed.
  const std::vector<IdText> before = {{1, u"a"}};
  const Diff diff = DiffById(before, {}, warnings);
  FailingSink sink;
  EXPECT_FALSE(WriteDiffLines(diff, false, sink));
  EXPECT_FALSE(WriteDiffJson(diff, sink));
  EXPECT_FALSE(WriteDiffCsv(diff, sink));
  EXPECT_FALSE(WriteDiffIds(diff, sink));
  CheckReport report;
  // The problem is put into the report by hand, so the check renderings have a line to write
  // without running any check.
  report.problems.push_back({1, CheckKind::kFuzzy, "x"});
  EXPECT_FALSE(WriteCheckLines(report, sink));
  EXPECT_FALSE(WriteCheckJson(report, sink));
}

TEST(Diff, EveryRenderingGivesTheBytesOfOnePassWhateverTheBlocksAndThreads) {
  // Changes of every kind, texts with escapes and line breaks, enough of
  // them for several blocks.
  std::vector<std::u16string> oldTexts, newTexts;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    // The quotes and the line feed need escaping in the line and JSON forms or quoting in CSV, and
    // the accented letter takes two bytes in UTF-8, so lengths in units and in bytes differ.
    oldTexts.push_back(u"old " + std::u16string(n.begin(), n.end()) + u" \"q\"\n\x00e9");
    // Every third text stays as it was; the others differ and bring in a tab, a comma and a CR LF.
    newTexts.push_back(i % 3 == 0 ? oldTexts.back() : u"new\t" + std::u16string(n.begin(), n.end()) + u",\r\n");
  }
  std::vector<IdText> before, after;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    // The entries are made in a second loop, once the text vectors have stopped growing, so no
    // later push_back can move a text that an entry refers to. An index such as 38 meets both
    // conditions (38 % 7 is 3, 38 % 11 is 5) and is in neither list.
    if (i % 7 != 3) before.push_back({i, oldTexts[i]});  // the others added
    if (i % 11 != 5) after.push_back({i, newTexts[i]});  // the others removed
  }
  Warnings warnings;
  const Diff diff = DiffById(before, after, warnings);
  // The rules above give 390 added, 234 removed and 1558 changed entries, 2182 in all. If the
  // count fell much lower, the case of 1000 changes a block would no longer need several blocks.
  ASSERT_GT(diff.changes.size(), 2000u);
  auto render = [&](int form) {
    MemorySink sink;
    // Starting from false makes a form number without a branch fail the check instead of passing
    // with empty output.
    bool ok = false;
    if (form == 0) ok = WriteDiffLines(diff, false, sink);
    if (form == 1) ok = WriteDiffLines(diff, true, sink);
    if (form == 2) ok = WriteDiffJson(diff, sink);
    if (form == 3) ok = WriteDiffCsv(diff, sink);
    if (form == 4) ok = WriteDiffIds(diff, sink);
    EXPECT_TRUE(ok);
    return Text(sink);
  };
  for (int form = 0; form < 5; ++form) {
    // Rendering all changes as one block gives the reference; the other settings must match it
    // byte for byte.
    SetDiffBlockWriting(1, diff.changes.size());  // one block, on this thread
    const std::string whole = render(form);
    struct Blocks {
      std::size_t threads, perBlock;
    };
    // 2182 changes in blocks of 3 leave a last block of one, and in blocks of 1000 they make 1000,
    // 1000 and 182. With one change a block on four threads, the finished blocks can easily be
    // ready out of order, so the writer has to put them back in order.
    for (const Blocks blocks : {Blocks{1, 1}, Blocks{4, 1}, Blocks{4, 3}, Blocks{2, 1000}, Blocks{0, 0}}) {
      SCOPED_TRACE(testing::Message() << "form " << form << ", " << blocks.threads << " threads, " << blocks.perBlock
                                      << " a block");
      SetDiffBlockWriting(blocks.threads, blocks.perBlock);
      EXPECT_EQ(render(form), whole);
    }
  }
  SetDiffBlockWriting(0, 0);
  // A sink that fails stops every rendering on several threads too.
  SetDiffBlockWriting(4, 1);
  FailingSink failing;
  EXPECT_FALSE(WriteDiffLines(diff, false, failing));
  EXPECT_FALSE(WriteDiffJson(diff, failing));
  // The setting is not tied to this diff. Left at 4, 1 it would also apply to renderings made by
  // later tests in the same run.
  SetDiffBlockWriting(0, 0);
}

// Runs with the block setting in force rather than one of its own. The old list is empty, so all
// 20000 entries are added, and the expected text comes from a plain loop: i = 27 gives "+ 27  text
// b". A block lost, doubled or out of place would show in the comparison of the whole.
TEST(Diff, ALongListIsWrittenInBlocksAndWhole) {
  std::vector<std::u16string> texts;
  std::vector<IdText> after;
  for (std::uint32_t i = 0; i < 20000; ++i) texts.push_back(u"text " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
  for (std::uint32_t i = 0; i < 20000; ++i) after.push_back({i, texts[i]});
  Warnings warnings;
  const Diff diff = DiffById({}, after, warnings);
  MemorySink sink;
  ASSERT_TRUE(WriteDiffLines(diff, false, sink));
  std::string expected;
  for (std::uint32_t i = 0; i < 20000; ++i) expected += "+ " + std::to_string(i) + "  text " + std::string(1, static_cast<char>('a' + i % 26)) + "\n";
  EXPECT_EQ(Text(sink), expected);
}

// ---- update

ExchangeEntry Translated(std::uint32_t id, std::u16string source, std::u16string target) {
  // The last argument marks the entry as translated whatever the target holds, so an entry with an
  // empty target can still count as translated.
  return test::ExchangeEntryOf(id, std::move(source), std::move(target), true);
}

ExchangeEntry Untranslated(std::uint32_t id, std::u16string source) { return test::ExchangeEntryOf(id, std::move(source)); }

// One line per entry: what an update must get right about it.
std::string Describe(const ExchangeEntry& e) {
  // The optional parts come in a fixed order, as in "2 Gate => Tür [fuzzy] (was Door)". The old
  // source is shown by its flag and not by being non-empty, so a previous source that is present
  // but empty would still print. Fields that are not printed here go unchecked by the update
  // tests.
  std::string line = IdName(e.id) + " " + ShowText(e.source);
  if (e.translated) line += " => " + ShowText(e.target);
  if (e.fuzzy) line += " [fuzzy]";
  if (e.obsolete) line += " [obsolete]";
  if (e.hasPreviousSource) line += " (was " + ShowText(e.previousSource) + ")";
  if (!e.notes.empty()) line += " #" + e.notes;
  return line;
}

std::vector<std::string> Describe(const ExchangeFile& file) {
  std::vector<std::string> lines;
  for (const ExchangeEntry& e : file.entries) lines.push_back(Describe(e));
  return lines;
}

// Builds a new file for each call, so the two updates that use it start from the same state. Entry
// 4 has no translation, and entry 1 has a note, to show that notes are carried over.
ExchangeFile Version1() {
  ExchangeFile file;
  file.sourceLanguage = "en";
  file.targetLanguage = "de";
  file.entries = {Translated(1, u"Hello", u"Hallo"), Translated(2, u"Door", u"T\u00fcr"),
                  Translated(3, u"Sword", u"Schwert"), Untranslated(4, u"Shield"),
                  Translated(5, u"Bye", u"Tsch\u00fcss")};
  file.entries[0].notes = "greeting";
  return file;
}

TEST(Update, IdsDecideWhatIsKeptFuzzyNewAndObsolete) {
  // Version 2: 1 as it was, 2 reworded, 3 gone, 4 reworded but never
  // translated, 5 moved to the end, 6 and 7 new.
  const std::vector<TableString> v2 = {{1, u"Hello"}, {2, u"Gate"}, {6, u"Bow"}, {4, u"Buckler"}, {7, u"Arrow"}, {5, u"Bye"}};
  UpdateCounts counts;
  Warnings warnings;
  const ExchangeFile updated = UpdateById(Version1(), v2, false, counts, warnings);
  EXPECT_EQ(updated.sourceLanguage, "en");
  EXPECT_EQ(updated.targetLanguage, "de");
  // The result follows the order of the new source, with the obsolete entry after it. 4 takes its
  // new text without a "(was Shield)": no translation was made from the older one, so there is
  // nothing to review.
  EXPECT_EQ(Describe(updated), (std::vector<std::string>{
                                   "1 Hello => Hallo #greeting",
                                   "2 Gate => T\u00fcr [fuzzy] (was Door)",
                                   "6 Bow",
                                   "4 Buckler",
                                   "7 Arrow",
                                   "5 Bye => Tsch\u00fcss",
                                   "3 Sword => Schwert [obsolete]",
                               }));
  EXPECT_EQ(UpdateSummaryLine(counts), "2 kept, 1 fuzzy, 2 new, 1 untranslated, 1 obsolete");
  EXPECT_TRUE(Lines(warnings).empty());

  // The same counts object is passed again, and the summary still says 2 kept, not 4: UpdateById
  // has to start its counts afresh. The dropped entry is still counted, just worded otherwise.
  const ExchangeFile dropped = UpdateById(Version1(), v2, true, counts, warnings);
  EXPECT_EQ(dropped.entries.size(), 6u);
  EXPECT_EQ(Describe(dropped.entries.back()), "5 Bye => Tsch\u00fcss");
  EXPECT_EQ(UpdateSummaryLine(counts), "2 kept, 1 fuzzy, 2 new, 1 untranslated, 1 obsolete dropped");
}

TEST(Update, AFuzzyEntryKeepsTheSourceItsTranslationWasMadeFrom) {
  ExchangeFile v2;
  v2.entries = {Translated(2, u"Gate", u"T\u00fcr")};
  v2.entries[0].fuzzy = true;
  // The translation was made from "Door", and "Gate" is already a later wording. When the source
  // becomes "Portal", the previous source has to stay "Door", because that is the text the
  // translation matches.
  v2.entries[0].previousSource = u"Door";
  v2.entries[0].hasPreviousSource = true;
  UpdateCounts counts;
  Warnings warnings;
  // Reworded again: still made from "Door".
  const std::vector<TableString> v3 = {{2, u"Portal"}};
  EXPECT_EQ(Describe(UpdateById(v2, v3, false, counts, warnings)),
            std::vector<std::string>{"2 Portal => T\u00fcr [fuzzy] (was Door)"});
  EXPECT_EQ(counts.fuzzy, 1u);
  // The same source: the entry as it was, still for review, and counted so.
  const std::vector<TableString> same = {{2, u"Gate"}};
  EXPECT_EQ(Describe(UpdateById(v2, same, false, counts, warnings)),
            std::vector<std::string>{"2 Gate => T\u00fcr [fuzzy] (was Door)"});
  // "still fuzzy" stands apart from "fuzzy", which counts the entries this update marked. The part
  // is written when it is not zero; the summaries of the other tests do not have it.
  EXPECT_EQ(UpdateSummaryLine(counts), "0 kept, 0 fuzzy, 1 still fuzzy, 0 new, 0 untranslated, 0 obsolete");
}

TEST(Update, AnObsoleteEntryComesBackAndAnUntranslatedOneForgetsItsPast) {
  ExchangeFile old;
  old.entries = {Translated(8, u"Torch", u"Fackel"), Untranslated(9, u"Rope")};
  old.entries[0].obsolete = true;
  old.entries[1].fuzzy = true;  // a fuzzy flag without a translation means nothing
  old.entries[1].previousSource = u"Cord";
  old.entries[1].hasPreviousSource = true;
  UpdateCounts counts;
  Warnings warnings;
  // 8 is in the source again with the same text, so it loses its obsolete mark and counts as kept.
  // 9 has no translation, so its fuzzy flag and its previous source "Cord" are both dropped.
  const std::vector<TableString> v2 = {{8, u"Torch"}, {9, u"Ropes"}};
  EXPECT_EQ(Describe(UpdateById(old, v2, false, counts, warnings)),
            (std::vector<std::string>{"8 Torch => Fackel", "9 Ropes"}));
  EXPECT_EQ(UpdateSummaryLine(counts), "1 kept, 0 fuzzy, 0 new, 1 untranslated, 0 obsolete");
  // Gone again: an obsolete entry stays obsolete; one without a translation
  // has nothing to keep, and is counted apart.
  EXPECT_EQ(Describe(UpdateById(old, {}, false, counts, warnings)),
            (std::vector<std::string>{"8 Torch => Fackel [obsolete]"}));
  EXPECT_EQ(UpdateSummaryLine(counts), "0 kept, 0 fuzzy, 0 new, 0 untranslated, 1 obsolete, 1 removed untranslated");
  // When obsolete entries are dropped, the untranslated 9 is counted with 8, which gives 2,
  // instead of as a part of its own.
  EXPECT_EQ(Describe(UpdateById(old, {}, true, counts, warnings)), std::vector<std::string>{});
  EXPECT_EQ(UpdateSummaryLine(counts), "0 kept, 0 fuzzy, 0 new, 0 untranslated, 2 obsolete dropped");
}

TEST(Update, AFileOfOneLanguageKeepsEachTranslationByIdAlone) {
  ExchangeFile flat;  // a flat JSON object: translations, no source texts
  // Without this flag the empty sources would be compared with "Hello" and "Gate" and both
  // translations would be marked fuzzy.
  flat.hasSources = false;
  flat.entries = {Translated(1, u"", u"Hallo"), Translated(2, u"", u"T\u00fcr")};
  const std::vector<TableString> v2 = {{1, u"Hello"}, {2, u"Gate"}, {3, u"New"}};
  UpdateCounts counts;
  Warnings warnings;
  EXPECT_EQ(Describe(UpdateById(flat, v2, false, counts, warnings)),
            (std::vector<std::string>{"1 Hello => Hallo", "2 Gate => T\u00fcr", "3 New"}));
  EXPECT_EQ(UpdateSummaryLine(counts), "2 kept, 0 fuzzy, 1 new, 0 untranslated, 0 obsolete");
  // One warning covers the whole file, though two translations were kept this way.
  EXPECT_EQ(Lines(warnings), std::vector<std::string>{
                                 "warning: the exchange file records no source text: each translation is kept by its "
                                 "ID, and a changed source is not marked fuzzy"});
}

TEST(Update, AnIdFoundAgainIsNamedAndItsFirstEntryUsed) {
  ExchangeFile old;
  old.entries = {Translated(1, u"a", u"A"), Translated(1, u"a", u"other")};
  // The second entry for ID 1 is skipped in both lists. Had its text "b" been used, the entry
  // would have come out fuzzy; with the first, source and translation stay as they were. The
  // exchange file's warning comes first.
  const std::vector<TableString> v2 = {{1, u"a"}, {1, u"b"}};
  UpdateCounts counts;
  Warnings warnings;
  EXPECT_EQ(Describe(UpdateById(old, v2, false, counts, warnings)), std::vector<std::string>{"1 a => A"});
  EXPECT_EQ(Lines(warnings), (std::vector<std::string>{
                                 "warning: ID 1 (entry 2 of the exchange file) is also entry 1; only the first is used",
                                 "warning: ID 1 (entry 2 of the new source) is also entry 1; only the first is used",
                             }));
}

// ---- check

TEST(Tokens, BuiltInOnesAreFoundInOrder) {
  // In {{0}} the inner {0} is still found, while {0 } is not, because something stands between the
  // number and the brace. Angle brackets may enclose spaces, as in "< b >", but not nothing, a
  // line break or 70 characters. "%%" counts as a token of its own, so losing one can be reported.
  struct Case {
    std::u16string text;
    std::vector<std::u16string> tokens;
  } cases[] = {
      {u"Hello <FirstName>, you have {0} gold", {u"<FirstName>", u"{0}"}},
      {u"{1,5} {0:N2} {12}", {u"{1,5}", u"{0:N2}", u"{12}"}},
      {u"{} {x} {0 } {{0}}", {u"{0}"}},  // no number, no closing brace right after it
      {u"%d %s %5.2f %-3d %1$s %lld %zu %% %*d %.*s", {u"%d", u"%s", u"%5.2f", u"%-3d", u"%1$s", u"%lld", u"%zu", u"%%", u"%*d", u"%.*s"}},
      {u"50% off, 100 % sure, 7%", {}},  // a space is no flag: prose is left alone
      {u"<> a < b > c", {u"< b >"}},
      {u"<i>x</i><br/>", {u"<i>", u"</i>", u"<br/>"}},
      {u"<broken\n> <" + std::u16string(70, u'x') + u">", {}},
      {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(BuiltInTokens(c.text), c.tokens) << ShowText(c.text);
}

TEST(Tokens, APatternIsCompiledOrRefusedWithItsReason) {
  std::string error;
  EXPECT_EQ(TokenPattern::Compile("[", error), nullptr);
  // rfind with position 0 tests for a prefix. The rest, inside the parentheses, is the reason
  // given for the refusal, and its wording is left open.
  EXPECT_EQ(error.rfind("the pattern \"[\" is not a regular expression (", 0), 0u) << error;
  // A pattern that can match nothing would match at every place of a text without using up a
  // character, so it is refused when compiled and not when run.
  EXPECT_EQ(TokenPattern::Compile("x*", error), nullptr);
  EXPECT_EQ(error, "the pattern \"x*\" matches the empty text");
  // Cleared so that the check after the next call shows that success adds no message of its own.
  error.clear();
  const auto pattern = TokenPattern::Compile("\\$[A-Z]+\\$", error);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(error, "");
  std::vector<std::string> found;
  EXPECT_TRUE(pattern->Find("a $NAME$ b $X$ $y$", found, error));
  // "$y$" is left out because the pattern takes capitals only. The matches come as UTF-8 strings
  // in the order of the text.
  EXPECT_EQ(found, (std::vector<std::string>{"$NAME$", "$X$"}));
}

TEST(Tokens, APatternRunsOverAStringOfAnyLength) {
  // A match as long as a book's page: the matcher keeps no stack frame per
  // character (a recursive one overflowed its stack here and killed the run).
  std::string error;
  const auto pattern = TokenPattern::Compile("(x|y)+", error);
  ASSERT_NE(pattern, nullptr) << error;
  const std::string text = "<" + std::string(1000000, 'x') + ">";
  std::vector<std::string> found;
  ASSERT_TRUE(pattern->Find(text, found, error)) << error;
  // The brackets at both ends do not match, so the run between them has to come back as one match
  // of a million characters and not in pieces.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size(), 1000000u);
  // The longest match at each place, whatever the order of the alternatives.
  const auto either = TokenPattern::Compile("a|ab", error);
  ASSERT_NE(either, nullptr) << error;
  // Emptied so that the comparison covers this search alone, whether Find appends or replaces.
  found.clear();
  EXPECT_TRUE(either->Find("ab a", found, error));
  // At the first place both alternatives match, and "ab" wins although "a" is listed first. The
  // search then goes on behind it and finds the last "a".
  EXPECT_EQ(found, (std::vector<std::string>{"ab", "a"}));
  // A back-reference needs a backtracking matcher: refused, with the reason.
  EXPECT_EQ(TokenPattern::Compile("(a)\\1", error), nullptr);
  EXPECT_EQ(error, "the pattern \"(a)\\1\" refers back to a group (\\1), which --token does not take");
}

TEST(Tokens, CharactersCountAPairOnce) {
  EXPECT_EQ(CharacterCount(u""), 0u);
  EXPECT_EQ(CharacterCount(u"abc"), 3u);
  // Three UTF-16 units: the surrogate pair counts as one character, the x as another.
  EXPECT_EQ(CharacterCount(u"\U0001F600x"), 2u);
  EXPECT_EQ(CharacterCount(u"\xD800\xD800"), 2u);  // unpaired, each counts
}

// One entry with the lines expected for it, none where the entry has no problem; the first member
// names the case in a failure.
struct CheckCase {
  const char* what;
  ExchangeEntry entry;
  std::vector<std::string> lines;
};

std::vector<std::string> CheckLines(const LargeVector<ExchangeEntry>& entries, const CheckOptions& options) {
  ExchangeFile file;
  file.entries = entries;
  const CheckReport report = CheckEntries(file, options);
  MemorySink sink;
  EXPECT_TRUE(WriteCheckLines(report, sink));
  std::vector<std::string> lines;
  std::string text = Text(sink);
  // Each line has to end in a line feed, the last one too: end + 1 then reaches text.size(), and
  // that is what stops the loop.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(Check, EachProblemIsNamedByIdAndKind) {
  ExchangeEntry fuzzy = Translated(2, u"Open", u"\u00d6ffnen");
  fuzzy.fuzzy = true;
  // Its target lacks the source's {0}, so it would be reported if obsolete entries were checked.
  ExchangeEntry obsolete = Translated(3, u"{0}", u"");
  obsolete.obsolete = true;
  // Tokens are compared with their number but not their place: {0} twice against once is one
  // missing, and a changed order is fine. "100% sicher" has no token, as a space after the percent
  // sign does not start one. Tags are not judged when the source itself does not pair up.
  // "a\r\nb\rc" has two line breaks, like its target. A text of whitespace alone is reported once,
  // as leading. In the NUL case the emoji counts as one character, which puts the NUL at character
  // 3.
  const std::vector<CheckCase> cases = {
      {"good", Translated(1, u"Take {0} gold, <FirstName>.", u"Nimm {0} Gold, <FirstName>."), {}},
      {"untranslated", Untranslated(1, u"Hello"), {"ID 1: untranslated: no translation"}},
      {"untranslated but empty", Untranslated(1, u""), {}},
      {"fuzzy", fuzzy, {"ID 2: fuzzy: the translation is marked fuzzy, for review"}},
      {"obsolete entries are not checked", obsolete, {}},
      {"tokens lost and added",
       Translated(4, u"You have {0} gold and %d gems, <FirstName>", u"Du hast {1} Gold und Edelsteine"),
       {"ID 4: tokens: missing in the target: \"{0}\", \"%d\", \"<FirstName>\"; not in the source: \"{1}\""}},
      {"tokens moved are fine", Translated(5, u"%1$s hits %2$s", u"%2$s wird von %1$s getroffen"), {}},
      {"a token twice", Translated(6, u"{0} {0}", u"{0}"), {"ID 6: tokens: missing in the target: \"{0}\""}},
      {"printf's percent", Translated(7, u"100%% sure", u"100% sicher"), {"ID 7: tokens: missing in the target: \"%%\""}},
      {"tag not closed", Translated(8, u"<b>Stop</b> now", u"<b>Halt jetzt"),
       {"ID 8: tokens: missing in the target: \"</b>\"", "ID 8: tags: <b> is not closed"}},
      {"tags crossed", Translated(9, u"<b><i>x</i></b>", u"<b><i>x</b></i>"),
       {"ID 9: tags: </b> closes <i>; </i> has no opening tag"}},
      {"a source that does not pair up either", Translated(10, u"<i>more", u"<i>mehr"), {}},
      {"line breaks", Translated(11, u"one\ntwo", u"eins zwei"),
       {"ID 11: line-breaks: 1 in the source, 0 in the target"}},
      {"CR LF is one break, a lone CR one too", Translated(12, u"a\r\nb\rc", u"a\nb\nc"), {}},
      {"leading and trailing whitespace",
       Translated(13, u"  Name: ", u"Name :\u00a0"),
       {"ID 13: whitespace: leading \"  \" in the source, \"\" in the target",
        "ID 13: whitespace: trailing \" \" in the source, \"\u00a0\" in the target"}},
      {"whitespace alone", Translated(14, u" ", u"\t"), {"ID 14: whitespace: leading \" \" in the source, \"\\t\" in the target"}},
      {"identical", Translated(15, u"Continue", u"Continue"), {"ID 15: identical: the translation is the source, unchanged"}},
      {"identical without words", Translated(16, u"<CUSTOM0> %d: 42", u"<CUSTOM0> %d: 42"), {}},
      {"a NUL the table cuts", Translated(17, u"abc", std::u16string(u"a\U0001F600\0c", 5)),
       {"ID 17: characters: U+0000 at character 3: a talk table's string ends there"}},
  };
  // Each case is checked on its own, in a file of one entry and with the default options, so its
  // lines cannot mix with those of another.
  for (const CheckCase& c : cases) EXPECT_EQ(CheckLines({c.entry}, CheckOptions{}), c.lines) << c.what;
}

TEST(Check, LimitsChecksTurnedOffAndPatternsOfTheUser) {
  CheckOptions options;
  options.maxLength = 5;
  // A limit for an ID replaces the general one in both directions, 3 being tighter than 5 and 10
  // looser. The limits are inclusive and count characters: ID 1 has 5 characters in 6 units and
  // fits, ID 3 fits with exactly 10, ID 2 has 4 against 3 and ID 4 has 6 against 5.
  const std::unordered_map<std::uint32_t, std::size_t> limits = {{2, 3}, {3, 10}};
  // The options hold a pointer to the map, which therefore has to live until the checks have run.
  options.limits = &limits;
  EXPECT_EQ(CheckLines({Translated(1, u"abcde", u"\U0001F600bcde"), Translated(2, u"abc", u"abcd"),
                        Translated(3, u"abc", u"abcdefghij"), Translated(4, u"abc", u"abcdef")},
                       options),
            (std::vector<std::string>{"ID 2: length: 4 characters, more than the limit of 3 for this ID",
                                      "ID 4: length: 6 characters, more than the limit of 5"}));

  CheckOptions off;
  // The switches are indexed by the number of the kind. Left on, these two checks would report
  // "Same" as identical and ID 2 as untranslated.
  off.enabled[static_cast<std::size_t>(CheckKind::kIdentical)] = false;
  off.enabled[static_cast<std::size_t>(CheckKind::kUntranslated)] = false;
  EXPECT_EQ(CheckLines({Translated(1, u"Same", u"Same"), Untranslated(2, u"x")}, off), std::vector<std::string>{});

  std::string error;
  const auto pattern = TokenPattern::Compile("\\[[a-z]+\\]", error);
  ASSERT_NE(pattern, nullptr) << error;
  CheckOptions user;
  // The options get a bare pointer while the local variable keeps the compiled pattern alive, so
  // it must not go before the check is done.
  user.tokens.push_back(pattern.get());
  EXPECT_EQ(CheckLines({Translated(1, u"Press [jump] for {0}", u"Dr\u00fccke [springen] f\u00fcr {0}")}, user),
            (std::vector<std::string>{"ID 1: tokens: missing in the target: \"[jump]\"; not in the source: \"[springen]\""}));
}

TEST(Check, KindNamesGoBothWays) {
  for (std::size_t i = 0; i < kCheckKinds; ++i) {
    // Set to kCount again in each round, so a lookup that returns true without storing a kind
    // fails the comparison instead of passing on the value of the round before.
    CheckKind kind = CheckKind::kCount;
    ASSERT_TRUE(CheckKindOf(CheckName(static_cast<CheckKind>(i)), kind)) << i;
    EXPECT_EQ(kind, static_cast<CheckKind>(i));
  }
  CheckKind kind = CheckKind::kCount;
  EXPECT_FALSE(CheckKindOf("spelling", kind));
}

TEST(Check, SummaryAndJson) {
  ExchangeFile file;
  // The first entry loses its final line feed, which counts both as a missing line break and as
  // different trailing whitespace. With the untranslated 2 that makes 3 problems in 2 entries.
  file.entries = {Translated(1, u"a\n", u"b"), Untranslated(2, u"c"), Translated(3, u"ok", u"gut")};
  const CheckReport report = CheckEntries(file, CheckOptions{});
  EXPECT_EQ(CheckSummaryLine(report), "3 problems in 2 of 3 entries");
  MemorySink json;
  ASSERT_TRUE(WriteCheckJson(report, json));
  // The summary lists each kind, those with no problems too. The line feed in the whitespace
  // message is escaped twice: the message already shows it as a backslash and an n, and JSON then
  // doubles that backslash.
  EXPECT_EQ(Text(json),
            "{\"summary\": {\"entries\": 3, \"with_problems\": 2, \"problems\": 3, \"untranslated\": 1, \"fuzzy\": 0, "
            "\"tokens\": 0, \"tags\": 0, \"line-breaks\": 1, \"whitespace\": 1, \"length\": 0, \"identical\": 0, "
            "\"characters\": 0},\n"
            " \"problems\": [\n"
            "  {\"id\": 1, \"check\": \"line-breaks\", \"message\": \"1 in the source, 0 in the target\"},\n"
            "  {\"id\": 1, \"check\": \"whitespace\", \"message\": \"trailing \\\"\\\\n\\\" in the source, \\\"\\\" in the target\"},\n"
            "  {\"id\": 2, \"check\": \"untranslated\", \"message\": \"no translation\"}\n"
            " ]}\n");
  file.entries.resize(1);
  file.entries[0] = Translated(1, u"x", u"y");
  const CheckReport clean = CheckEntries(file, CheckOptions{});
  // A report without problems has its own wording, and a single entry takes the singular.
  EXPECT_EQ(CheckSummaryLine(clean), "no problems in 1 entry");
}

}  // namespace
}  // namespace strandel

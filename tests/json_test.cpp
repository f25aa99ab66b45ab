// The JSON reader in ranges side by side and in pieces: for every place a
// file could be cut, the entries, the file's form and the first fault
// (message, line and column) are those of one pass, whether the ranges go
// into the file's list or to a taker range by range; the cuts it chooses
// itself are taken on the files this program writes, and a long file read
// by ReadJson and ReadJsonInto is the one pass's.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/json_ranges.h"
#include "support/exchange_entries.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

// All that a read gives, as one text: the status and, when it read, the
// file's form and each entry field by field.
std::string Described(const ExchangeReadStatus& status, const ExchangeFile& file,
                      std::span<const ExchangeEntry> entries) {
  std::string out = status.ok ? "ok\n"
                              : "fault " + std::to_string(status.line) + ":" + std::to_string(status.column) + " " +
                                    status.reason + "\n";
  if (!status.ok) return out;
  out += "sources " + std::to_string(file.hasSources) + " targets " + std::to_string(file.hasTargets) + "\n";
  for (const ExchangeEntry& entry : entries) {
    out += std::to_string(entry.id) + " s=" + Units(entry.source) + " hs=" + std::to_string(entry.hasSource) +
           " t=" + Units(entry.target) + " tr=" + std::to_string(entry.translated) +
           " fz=" + std::to_string(entry.fuzzy) + " ob=" + std::to_string(entry.obsolete) +
           " p=" + std::to_string(entry.hasPreviousSource) + ":" + Units(entry.previousSource) + " n=" + entry.notes +
           "\n";
  }
  return out;
}

constexpr std::size_t kThreads = 3;

std::string ReadWithCuts(const std::string& json, const std::vector<std::size_t>& cuts, bool* inRanges = nullptr) {
  ExchangeFile file;
  const ExchangeReadStatus status =
      exchange_internal::ReadJsonInRanges(BytesOf(json), json.size(), cuts, kThreads, file, inRanges);
  return Described(status, file, std::span<const ExchangeEntry>(file.entries.data(), file.entries.size()));
}

// The same through a taker: the pieces put together, the file left without
// entries.
std::string ReadInPieces(const std::string& json, const std::vector<std::size_t>& cuts, bool* inRanges = nullptr,
                         std::size_t threads = kThreads, CollectingTaker* kept = nullptr) {
  ExchangeFile file;
  CollectingTaker own;
  CollectingTaker& taker = kept != nullptr ? *kept : own;
  const ExchangeReadStatus status =
      exchange_internal::ReadJsonInPieces(BytesOf(json), json.size(), cuts, threads, file, taker, inRanges);
  EXPECT_TRUE(file.entries.empty());
  EXPECT_LE(taker.restarts(), 1u);
  const std::vector<ExchangeEntry> entries = taker.entries();
  return Described(status, file, entries);
}

struct JsonCase {
  const char* name;
  std::string text;
  bool cutsTaken;  // whether some cut of the file is read in ranges
};

// Files that read, in the layouts other writers use too, with the strings a
// range must not be fooled by; and files with faults where a range may
// start.
const std::vector<JsonCase> kFiles = {
    {"this program's flat layout",
     R"json({
  "1": "plain",
  "2": "with \"quotes\" and \\ a backslash and \/ a slash",
  "3": "line\nbreak\r\nand\ttab \b\f",
  "4": "\ud83d\udde1 a pair, lone \ud800 and \udc00, \u0000, \u00e9 \u00C9",
  "-1": "UTF-8 é ü € 𝄞, then past sixteen bytes: abcdefghijklmnopqrstuvwxyz0123456789",
  "4294967294": "",
  "7": "ends in an escaped backslash \\",
  "8": ",\n  \"9\": \"not a member\"",
  "10": "0123456789abcdef"
}
)json",
     true},
    {"odd whitespace, a mark and CR LF",
     "\xEF\xBB\xBF{\r\n\t\"10\":\t\"tab indented\",\r\n\r\n  \"11\"  :  \"blank line before\" ,\n"
     "  \"12\" : \"x\",\n\t \t\"14\": \"y\"\r\n}\r\n",
     true},
    {"the first member on the brace's line", "{\"1\": \"a\",\n  \"2\": \"b\",\n  \"3\": \"c\"\n}\n", true},
    {"members that share a line",
     "{\n  \"1\": \"a\", \"2\": \"b\",\n  \"3\": \"c\"\n  , \"4\": \"d\",\n  \"\\u0035\": \"an escaped key\"\n}\n",
     false},
    {"this program's structured layout",
     R"json({
  "1": {"source": "Hello", "target": "Hallo", "fuzzy": true, "notes": "for \"translators\"\n\u00e9"},
  "2": {"source": "Old", "obsolete": true, "previousSource": "Older", "target": "Alt"},
  "3": {"target": "no source"},
  "4": {},
  "5": {"source": "unknown fields", "extra": {
    "6": "a key of digits at a line's start, one level down",
    "list": [1, -2.5e3, true, false, null, "s", {"k": []}]
  }, "target": "after"},
  "7": {"sou\u0072ce": "an escaped field name", "fuzzy": false, "target": "t"},
  "8": {"source": "twice", "source": "twice again", "notes": "n1", "notes": "n2"},
  "9": {"fuzzy": true, "source": "fuzzy without a target"}
}
)json",
     true},
    {"structured, one field a line",
     "{\n  \"1\": {\n    \"source\": \"a\",\n    \"target\": \"b\"\n  },\n  \"2\": {\n    \"source\": \"c\"\n  },\n"
     "  \"3\": {\n    \"source\": \"d\"\n  }\n}\n",
     true},
    {"all on one line", R"json({"1": "a", "2": "b", "3": "c"})json", false},
    {"empty", "{\n}\n", false},
    {"a string, then an object",
     "{\n  \"1\": \"a\",\n  \"2\": \"b\",\n  \"3\": {\"source\": \"c\"},\n  \"4\": \"d\"\n}\n", false},
    {"an object, then a string", "{\n  \"1\": {\"source\": \"a\"},\n  \"2\": \"b\"\n}\n", false},
    {"a line break in a string", "{\n  \"1\": \"abc\n  \"2\": \"x\",\n  \"3\": \"y\"\n}\n", false},
    {"faults in three lines",
     "{\n  \"1\": \"a\",\n  \"2\": \"b\\q\",\n  \"3\": \"c\\u12G4\",\n  \"4\": \"\xC3\x28\",\n  \"5\": \"e\"\n}\n",
     false},
    {"the last string unterminated", "{\n  \"1\": \"a\",\n  \"2\": \"b\",\n  \"3\": \"c", false},
    {"no closing brace", "{\n  \"1\": \"a\",\n  \"2\": \"b\"\n", false},
    {"text after the object", "{\n  \"1\": \"a\",\n  \"2\": \"b\"\n}\nx", false},
    {"members after the object", "{\n  \"1\": \"a\"\n}\n  \"2\": \"b\"\n}\n", false},
    {"a comma before the brace", "{\n  \"1\": \"a\",\n  \"2\": \"b\",\n}\n", false},
    {"a key that is no ID", "{\n  \"1\": \"a\",\n  \"x2\": \"b\",\n  \"3\": \"c\"\n}\n", false},
    {"an ID past 32 bits", "{\n  \"1\": \"a\",\n  \"4294967296\": \"b\",\n  \"3\": \"c\"\n}\n", false},
    {"not an object", "[\n  \"1\",\n  \"2\"\n]\n", false},
};

// Each place a range may start: the key of a line that opens a member.
std::vector<std::size_t> MemberKeys(const std::string& json) {
  return exchange_internal::JsonRangeCuts(BytesOf(json), json.size(), 1);
}

TEST(JsonRanges, EveryCutReadsAsOnePass) {
  for (const JsonCase& c : kFiles) {
    SCOPED_TRACE(c.name);
    const std::string& json = c.text;
    const std::string whole = ReadWithCuts(json, {});
    // The one pass is ReadJson's.
    ExchangeFile read;
    Warnings warnings;
    const ExchangeReadStatus status = ReadJson(BytesOf(json), json.size(), read, warnings);
    ASSERT_EQ(Described(status, read, std::span<const ExchangeEntry>(read.entries.data(), read.entries.size())), whole);
    ASSERT_EQ(ReadInPieces(json, {}), whole);
    std::size_t taken = 0;
    // One cut at every byte: only those at a member's key can be taken.
    for (std::size_t at = 0; at <= json.size(); ++at) {
      bool inRanges = false;
      ASSERT_EQ(ReadWithCuts(json, {at}, &inRanges), whole) << "cut at byte " << at;
      taken += inRanges ? 1 : 0;
      ASSERT_EQ(ReadInPieces(json, {at}, &inRanges), whole) << "cut at byte " << at;
    }
    // Two and three cuts at members' keys.
    const std::vector<std::size_t> keys = MemberKeys(json);
    for (std::size_t a = 0; a < keys.size(); ++a) {
      for (std::size_t b = a + 1; b < keys.size(); ++b) {
        ASSERT_EQ(ReadWithCuts(json, {keys[a], keys[b]}), whole) << "cuts at " << keys[a] << ", " << keys[b];
        ASSERT_EQ(ReadInPieces(json, {keys[a], keys[b]}), whole) << "cuts at " << keys[a] << ", " << keys[b];
        for (std::size_t k = b + 1; k < keys.size(); ++k) {
          ASSERT_EQ(ReadWithCuts(json, {keys[a], keys[b], keys[k]}), whole)
              << "cuts at " << keys[a] << ", " << keys[b] << ", " << keys[k];
          ASSERT_EQ(ReadInPieces(json, {keys[a], keys[b], keys[k]}, nullptr, 1), whole)
              << "cuts at " << keys[a] << ", " << keys[b] << ", " << keys[k];
        }
      }
    }
    // Cuts out of order, or repeated, are read as one pass too.
    if (keys.size() >= 2) {
      bool inRanges = true;
      ASSERT_EQ(ReadWithCuts(json, {keys[1], keys[0]}, &inRanges), whole);
      EXPECT_FALSE(inRanges);
      ASSERT_EQ(ReadWithCuts(json, {keys[1], keys[1]}, &inRanges), whole);
      EXPECT_FALSE(inRanges);
    }
    if (c.cutsTaken) {
      EXPECT_GT(taken, 0u);
    } else {
      EXPECT_EQ(taken, 0u);
    }
  }
}

const JsonCase& Case(std::string_view name) {
  for (const JsonCase& c : kFiles) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no case " << name;
  return kFiles[0];
}

TEST(JsonRanges, TheFirstFaultIsOnePasssWhicheverRangeHoldsIt) {
  // Faults in the second, third and fourth lines of members: the first is
  // named, with its line and column, however the ranges fall.
  const JsonCase& c = Case("faults in three lines");
  const std::string fault = "fault 3:10 an unknown escape sequence\n";
  ASSERT_EQ(ReadWithCuts(c.text, {}), fault);
  const std::vector<std::size_t> keys = MemberKeys(c.text);
  ASSERT_EQ(keys.size(), 5u);
  for (const std::size_t a : keys) {
    for (const std::size_t b : keys) {
      if (b <= a) continue;
      EXPECT_EQ(ReadWithCuts(c.text, {a, b}), fault) << a << ", " << b;
      EXPECT_EQ(ReadInPieces(c.text, {a, b}), fault) << a << ", " << b;
    }
  }
}

TEST(JsonRanges, CutsFallAtTheKeysOfLinesThatOpenAMember) {
  const std::string& structured = Case("this program's structured layout").text;
  const auto at = [&](const char* text) { return structured.find(text); };
  // Every line that opens a member with an ID, one level down too (a range
  // from there is refused after the fact); not "source" nor a key within a
  // line.
  EXPECT_EQ(MemberKeys(structured),
            (std::vector<std::size_t>{at("\"1\""), at("\"2\""), at("\"3\""), at("\"4\""), at("\"5\""), at("\"6\""),
                                      at("\"7\""), at("\"8\""), at("\"9\"")}));
  const std::string& odd = Case("odd whitespace, a mark and CR LF").text;
  EXPECT_EQ(MemberKeys(odd),
            (std::vector<std::size_t>{odd.find("\"10\""), odd.find("\"11\""), odd.find("\"12\""), odd.find("\"14\"")}));
  const std::string& shared = Case("members that share a line").text;
  EXPECT_EQ(MemberKeys(shared), (std::vector<std::size_t>{shared.find("\"1\""), shared.find("\"3\"")}));
  // Shares of a given size: the first such line at or past each share.
  const std::string flat = "{\n  \"1\": \"aaaaaaaaaa\",\n  \"2\": \"bbbbbbbbbb\",\n  \"3\": \"c\"\n}\n";
  EXPECT_EQ(exchange_internal::JsonRangeCuts(BytesOf(flat), flat.size(), 20),
            (std::vector<std::size_t>{flat.find("\"2\""), flat.find("\"3\"")}));
  EXPECT_EQ(exchange_internal::JsonRangeCuts(BytesOf(flat), flat.size(), flat.size()), std::vector<std::size_t>{});
  EXPECT_TRUE(MemberKeys(Case("all on one line").text).empty());
}

// A file read in ranges handed over range by range, one piece each; once a
// range cannot be shown to be exact after others were handed over, the
// taker is told to start again, and the one pass hands the file over anew.
TEST(JsonPieces, RangesArePiecesAndADoubtStartsAgain) {
  const std::string json = "{\n  \"1\": \"a\",\n  \"2\": \"b\",\n  \"3\": \"c\", \"4\": \"d\"\n}\n";
  const std::string whole = ReadWithCuts(json, {});
  ASSERT_TRUE(whole.starts_with("ok\n")) << whole;
  const std::size_t second = json.find("\"2\"");
  const std::size_t third = json.find("\"3\"");
  // The first two ranges are handed over before the last, with two members
  // on the line it was given room for one, cannot be read so.
  CollectingTaker restarted;
  bool inRanges = true;
  EXPECT_EQ(ReadInPieces(json, {second, third}, &inRanges, 1, &restarted), whole);
  EXPECT_FALSE(inRanges);
  EXPECT_EQ(restarted.restarts(), 1u);
  EXPECT_EQ(restarted.pieces(), 1u);
  // Without the last line's second member the ranges stand, a piece each.
  const std::string fine = "{\n  \"1\": \"a\",\n  \"2\": \"b\",\n  \"3\": \"c\"\n}\n";
  CollectingTaker ranges;
  EXPECT_EQ(ReadInPieces(fine, {fine.find("\"2\""), fine.find("\"3\"")}, &inRanges, 1, &ranges),
            ReadWithCuts(fine, {}));
  EXPECT_TRUE(inRanges);
  EXPECT_EQ(ranges.restarts(), 0u);
  EXPECT_EQ(ranges.pieces(), 3u);
}

// Many entries on one line: no cut, one pass, handed over a few thousand at
// a time.
TEST(JsonPieces, OnePassHandsOverItsEntriesAFewThousandAtATime) {
  std::string json = "{";
  for (int i = 0; i < 10000; ++i) {
    json += (i == 0 ? "\"" : ", \"") + std::to_string(i) + "\": \"t" + std::to_string(i) + "\"";
  }
  json += "}";
  ExchangeFile file;
  Warnings warnings;
  CollectingTaker taker;
  ASSERT_TRUE(ReadJsonInto(BytesOf(json), json.size(), file, taker, warnings).ok);
  EXPECT_EQ(taker.pieces(), 3u);
  EXPECT_EQ(taker.restarts(), 0u);
  ExchangeFile whole;
  ASSERT_TRUE(ReadJson(BytesOf(json), json.size(), whole, warnings).ok);
  ASSERT_EQ(whole.entries.size(), 10000u);
  ExpectEntriesAsRead(taker.entries(), std::span<const ExchangeEntry>(whole.entries.data(), whole.entries.size()));
}

// A long file as the writers lay it out, past the size from which the
// readers cut it, with strings that need every kind of escape.
ExchangeFile LongFile(std::size_t count) {
  ExchangeFile file;
  file.hasTargets = true;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string text = u"Entry " + std::u16string(1 + i % 40, u'a' + static_cast<char16_t>(i % 26));
    if (i % 3 == 0) text += u" \"quoted\" \\ \n\r\t";
    if (i % 5 == 0) text += std::u16string(u"\xD83D\xDDE1 \xD800 \x00e9\x20AC ") + char16_t{0} + u"\x01";
    if (i % 7 == 0) text += u",\n  \"123\": \"";
    ExchangeEntry entry = ExchangeEntryOf(static_cast<std::uint32_t>(i * 3 + (i % 2 == 0 ? 0 : 0xFFFF0000u)),
                                          u"Source " + text, u"Ziel " + text, i % 4 != 0);
    entry.fuzzy = i % 8 == 1;
    entry.obsolete = i % 50 == 3;
    if (i % 9 == 0) entry.notes = "note " + std::to_string(i);
    if (i % 11 == 0) {
      entry.hasPreviousSource = true;
      entry.previousSource = u"Older " + text;
    }
    file.entries.push_back(std::move(entry));
  }
  return file;
}

TEST(JsonRanges, ALongFileIsReadInRangesAndInPiecesAsInOnePass) {
  const ExchangeFile file = LongFile(50000);
  for (const bool structured : {false, true}) {
    SCOPED_TRACE(structured ? "structured" : "flat");
    MemorySink sink;
    Warnings warnings;
    ASSERT_TRUE(structured ? WriteJsonStructured(file, sink, warnings) : WriteJson(file, sink, warnings));
    const std::string json(sink.bytes.begin(), sink.bytes.end());
    ASSERT_GT(json.size(), std::size_t{2} << 20);  // past the size from which the readers cut
    const std::string whole = ReadWithCuts(json, {});
    ASSERT_TRUE(whole.starts_with("ok\n"));
    const std::vector<std::size_t> cuts = exchange_internal::JsonRangeCuts(BytesOf(json), json.size(), 1 << 20);
    ASSERT_EQ(cuts.size(), json.size() >> 20);
    bool inRanges = false;
    EXPECT_EQ(ReadWithCuts(json, cuts, &inRanges), whole);
    EXPECT_TRUE(inRanges);
    CollectingTaker pieces;
    EXPECT_EQ(ReadInPieces(json, cuts, &inRanges, 4, &pieces), whole);
    EXPECT_TRUE(inRanges);
    EXPECT_EQ(pieces.pieces(), cuts.size() + 1);
    // ReadJson and ReadJsonInto themselves.
    ExchangeFile read;
    ExchangeReadStatus status = ReadJson(BytesOf(json), json.size(), read, warnings);
    EXPECT_EQ(Described(status, read, std::span<const ExchangeEntry>(read.entries.data(), read.entries.size())), whole);
    CollectingTaker taker;
    ExchangeFile rest;
    status = ReadJsonInto(BytesOf(json), json.size(), rest, taker, warnings);
    EXPECT_EQ(Described(status, rest, taker.entries()), whole);
    // A range a piece, where there are cores to read them side by side.
    if (std::thread::hardware_concurrency() > 1) {
      EXPECT_EQ(taker.pieces(), cuts.size() + 1);
    }
    EXPECT_EQ(taker.restarts(), 0u);
    // A fault near the end: the same place as one pass, by every reader.
    std::string broken = json;
    broken.insert(broken.rfind(": \"") + 3, "\\q");
    const std::string fault = ReadWithCuts(broken, {});
    ASSERT_TRUE(fault.starts_with("fault ")) << fault;
    const std::vector<std::size_t> brokenCuts = exchange_internal::JsonRangeCuts(BytesOf(broken), broken.size(), 1 << 20);
    EXPECT_EQ(ReadWithCuts(broken, brokenCuts), fault);
    EXPECT_EQ(ReadInPieces(broken, brokenCuts), fault);
    ExchangeFile again;
    status = ReadJson(BytesOf(broken), broken.size(), again, warnings);
    EXPECT_EQ(Described(status, again, {}), fault);
    CollectingTaker faulted;
    status = ReadJsonInto(BytesOf(broken), broken.size(), again, faulted, warnings);
    EXPECT_EQ(Described(status, again, {}), fault);
  }
}

}  // namespace
}  // namespace strandel::test

// strandel compare: what changed between two versions of a table, carrying
// a translation into a new version, and checking a translation, all by ID.
//
// When a game is patched its talk table gains, loses and rewords strings.
// IDs decide everything here: an entry of the old version and one of the new
// are the same string when they have the same ID, whatever their texts, and
// no text is ever matched by similarity.  This library works on entries in
// memory (views of texts that their callers keep) and exchange files; it
// knows no file, console or option, and writes its renderings into sinks.
//
// Every step is linear in its input: entries are looked up by ID in a hash
// table (IdIndex), never by sorting or searching.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/base.h"
#include "exchange/exchange.h"

namespace strandel {

// One string of a version: its ID and its text (a view; the caller keeps
// the code units).
struct IdText {
  std::uint32_t id = 0;
  std::u16string_view text;
};

// The sources of an exchange file's entries that are not obsolete, in order.
std::vector<IdText> SourcesOf(const ExchangeFile& file);
// The targets of its translated entries that are not obsolete, in order.
std::vector<IdText> TargetsOf(const ExchangeFile& file);

// An ID as the decoder writes it: the signed decimal form of its 32 bits.
std::string IdName(std::uint32_t id);

// Where each ID stands in a list: an open-addressing table of the first
// place of every ID, twice as many slots as entries (8 bytes a slot).
class IdIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  explicit IdIndex(std::size_t count);
  // Adds `id` at `place`; answers the place it had first, or kNone when
  // this is its first.
  std::size_t Add(std::uint32_t id, std::size_t place);
  // The first place of `id`, or kNone.
  std::size_t Find(std::uint32_t id) const;

 private:
  struct Slot {
    std::uint32_t id = 0;
    std::uint32_t placePlusOne = 0;  // 0: an empty slot
  };
  std::size_t Home(std::uint32_t id) const;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 0;
};

// Two lists matched by ID, in time linear in both.  The IDs of a table
// usually rise from entry to entry, and a patched version keeps the old
// ones in their order with new ones among them: when the old list's IDs
// rise, each new ID is looked for just past the last one found (galloping
// forward, or back, from there when it is not the next), and only lists
// that cost more than a few steps an entry that way (or whose old IDs do
// not rise) go through hash tables of both (IdIndex).  The places are
// those of IdIndex: the first entry of an ID counts, a later one is a
// repeat.
struct IdJoin {
  static constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;
  // By new entry: the place of the first old entry of its ID; kNoPlace when
  // the old list lacks the ID or the entry repeats an earlier new one.
  LargeVector<std::uint32_t> oldPlace;
  // By new entry: the place of the first new entry of its ID when this one
  // repeats it, else kNoPlace.
  LargeVector<std::uint32_t> newFirst;
  // By old entry, likewise within the old list (empty when no old ID repeats).
  LargeVector<std::uint32_t> oldFirst;
};
IdJoin JoinIds(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds);

// The IDs of a list of entries with an `id`, in order.
template <typename Entry>
LargeVector<std::uint32_t> IdsOf(std::span<const Entry> entries) {
  LargeVector<std::uint32_t> ids(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) ids[i] = entries[i].id;
  return ids;
}

// ---- Texts for people ------------------------------------------------------

// A text as the human renderings show it, in UTF-8, on one line and never
// carrying a control to the terminal: a backslash becomes "\\", a line feed
// "\n", a carriage return "\r", a tab "\t"; every other C0 control, DEL, C1
// control, unpaired surrogate, the line and paragraph separators, the marks
// and embeddings that turn the direction of text, the byte-order mark and
// the arrow U+2192 (which separates an old text from a new one) become
// "\uXXXX" (four upper-case hex digits).  Everything else is its UTF-8.
std::string ShowText(std::u16string_view text);

// The whole of `text` as UTF-8, unpaired surrogates as the three bytes of
// their value (the generalised UTF-8 that keeps them).
std::string ToUtf8(std::u16string_view text);

// ---- diff ----------------------------------------------------------------

enum class ChangeKind { kAdded, kRemoved, kChanged };

// One difference: the ID and its texts (`oldText` empty for an added
// string, `newText` for a removed one).
struct Change {
  ChangeKind kind = ChangeKind::kAdded;
  std::uint32_t id = 0;
  std::u16string_view oldText;
  std::u16string_view newText;
};

struct DiffSummary {
  std::size_t added = 0;
  std::size_t removed = 0;
  std::size_t changed = 0;
  std::size_t unchanged = 0;
};

struct Diff {
  // In the new list's order; a removed string stands right after the string
  // that came before it in the old list and is still there (at the start
  // when there is none), several removed in a row in their old order.
  std::vector<Change> changes;
  DiffSummary summary;
  bool differs() const { return !changes.empty(); }
};

// Compares two versions by ID.  An ID found again in the same list is named
// in `warnings` and left out: its first entry is the one compared.
Diff DiffById(std::span<const IdText> oldEntries, std::span<const IdText> newEntries, Warnings& warnings);

// ---- Digests of texts ------------------------------------------------------

// Two large tables need not be held whole to be compared: each string can
// be known by a 128-bit digest, SipHash-2-4 with its 128-bit output, keyed.
//
// Why keyed: the tables compared may come from someone who wants a change
// to pass unseen (a mod handed in for review).  An unkeyed digest, such as
// FNV-1a, lets its maker craft two different strings of one length with
// the same digest in seconds.  SipHash is a pseudorandom function of its
// key: without the key, which the program draws at random for each run
// and never shows, no one can aim a collision, and what they learn from
// other runs tells them nothing about this one.
//
// Why 128 bits: with a key no one knows, the old and the new string of an
// ID that differ still get one digest by chance with a chance of 2^-128;
// a billion such pairs in each of a billion runs leave 2^-68 in all, out
// of reach, where 64 bits would leave 2^-4.
//
// The caller supplies the key: this library reads no system state.
struct DigestKey {
  std::uint64_t k0 = 0;  // the key's bytes 0 to 7, little-endian
  std::uint64_t k1 = 0;  // bytes 8 to 15
};

// A digest and an entry of a list of them have no values of their own until
// given some (`TextDigest digest{}` is zero): a list of a million entries is
// then made without writing 24 MB of zeros first, on one thread, that its
// fillers overwrite anyway.
struct TextDigest {
  std::uint64_t low;   // the output's bytes 0 to 7, little-endian
  std::uint64_t high;  // bytes 8 to 15
  bool operator==(const TextDigest&) const = default;
};

// SipHash-2-4-128 of a message given in pieces of bytes: the digest of the
// pieces one after the other is the digest of the whole.
class TextDigester {
 public:
  explicit TextDigester(const DigestKey& key);
  // Adds `count` bytes.
  void Add(const std::uint8_t* bytes, std::size_t count);
  // Adds code units as their UTF-16LE bytes (so a text's digest is that of
  // its bytes in a talk table, whatever the machine).
  void Add(std::u16string_view units);
  // The digest of all added so far (the digester is left as it was).
  TextDigest Finish() const;
  // Starts a new message with the same key.
  void Reset();

 private:
  void Compress(std::uint64_t word);
  DigestKey key_;
  std::uint64_t v_[4] = {};
  std::uint64_t tail_ = 0;     // bytes added since the last whole word, little-endian
  std::uint64_t length_ = 0;   // bytes added in all
};

// The digest of a text's UTF-16LE bytes.
TextDigest DigestOf(const DigestKey& key, std::u16string_view units);

// The diff of versions known by the digest of each text rather than the
// text: entries of the same ID are the same when their digests and lengths
// are.  Each change names its entries by their places in the two lists,
// for the caller to find their texts.
struct IdDigest {
  std::uint32_t id;
  // The text's length, in any measure in which the same text always has the
  // same length (its units; for two talk tables, the bytes of the form its
  // digest took); counted in 32 bits, as a table's strings are.
  std::uint32_t length;
  TextDigest digest;    // the text's digest, under one key and in one form of its units for both lists
};
static_assert(std::is_trivially_default_constructible_v<IdDigest>, "a list of digests is made without a value");
struct PlacedChange {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  ChangeKind kind = ChangeKind::kAdded;
  std::uint32_t id = 0;
  std::size_t oldPlace = kNone;  // kNone for an added string
  std::size_t newPlace = kNone;  // kNone for a removed one
};
struct PlacedDiff {
  std::vector<PlacedChange> changes;  // in the order of Diff::changes
  DiffSummary summary;
};
PlacedDiff DiffByDigest(std::span<const IdDigest> oldEntries, std::span<const IdDigest> newEntries,
                        Warnings& warnings);

// "3 added, 1 removed, 2 changed, 10 unchanged"
std::string DiffSummaryLine(const DiffSummary& summary);

// The renderings.  Each answers false once the sink failed.
//  - lines: "+ 123  text", "- 45  text", "~ 67  old → new" (two spaces after
//    the ID, texts through ShowText), each ending in a line feed; with
//    `colour`, an added line is green, a removed one red and a changed one
//    gives its old text in red and its new in green (ANSI escapes).
//  - JSON: {"summary": {...}, "changes": [{"change": "added", "id": 123,
//    "new": "text"}, ...]}, one change a line, texts with exact \u escapes.
//  - CSV: a header "change,id,old,new", then one record a change, RFC 4180,
//    UTF-8 without a byte-order mark, CR LF between records; a text's own
//    line breaks stay inside its quoted cell.
//  - IDs: the ID of each change, one a line.
bool WriteDiffLines(const Diff& diff, bool colour, ByteSink& out);
bool WriteDiffJson(const Diff& diff, ByteSink& out);
bool WriteDiffCsv(const Diff& diff, ByteSink& out);
bool WriteDiffIds(const Diff& diff, ByteSink& out);
// The threads the renderings make their text on, and the changes in each
// block (0: the program's choice, by the length of the diff).  For the
// tests, which check that the bytes are the same whatever the blocks.
void SetDiffBlockWriting(std::size_t threads, std::size_t changesPerBlock);

// ---- update ----------------------------------------------------------------

// Each entry of the new source is counted once, by what the output holds
// for it, and each old entry whose ID the new source lacks once, by
// whether the output keeps it.
struct UpdateCounts {
  std::size_t kept = 0;          // same ID, same source: the translation as it was, not fuzzy
  std::size_t fuzzy = 0;         // same ID, source changed: translation kept, marked fuzzy
  std::size_t stillFuzzy = 0;    // same ID, same source, a translation marked fuzzy before: still fuzzy
  std::size_t added = 0;         // an ID the old file lacked: untranslated
  std::size_t untranslated = 0;  // an ID the old file had without a translation
  std::size_t obsolete = 0;      // an ID the new source lacks, its translation kept and marked obsolete
  std::size_t removed = 0;       // such an ID without a translation: nothing to keep, left out
  std::size_t dropped = 0;       // every such ID left out (dropObsolete)
};

// "12 kept, 3 fuzzy, 2 new, 1 untranslated, 4 obsolete", with ", 1 still
// fuzzy" after the fuzzy ones and ", 2 removed untranslated" at the end
// when there are any; "4 obsolete dropped" in place of the obsolete ones
// when they were dropped.
std::string UpdateSummaryLine(const UpdateCounts& counts);

// The exchange file `old` carried into `newSource` by ID: the new source's
// entries in its order, each with the translation of the old entry of its
// ID (fuzzy, with the source it was made from as the previous source, when
// the source changed), then the old entries whose ID the new source lacks
// and that hold a translation, in their old order, marked obsolete (or none
// of them with `dropObsolete`).  Languages and notes are carried over.  An ID found
// again in either input is named in `warnings`; its first entry counts.
// Both inputs are taken: their strings move into the result, so that a
// large file is not held twice.
//
// `sameAsOld`, when given, tells by new entry that its text is the source of
// the old entry of its ID (the one JoinIds of the old and the new IDs
// matches it with), found so by the caller, which then left the text out of
// `newSource`: that entry keeps the old source, and a large source need not
// be held twice.
ExchangeFile UpdateById(ExchangeFile old, std::vector<TableString> newSource, bool dropObsolete, UpdateCounts& counts,
                        Warnings& warnings, const std::vector<bool>* sameAsOld = nullptr);

// The same update worked out without moving an entry: each entry of the
// result named by where it is held, in the result's order.  A million
// entries of the old file stay where they were read, and the writer takes
// them from there (UpdatedEntries).
struct UpdatePlan {
  enum class From : std::uint8_t {
    kOld,       // an old entry carried, changed where it stands
    kObsolete,  // an old entry whose ID the new source lacks, marked obsolete
    kNew,       // an ID the old file lacked: the new source's entry, untranslated
  };
  struct Slot {
    std::uint32_t index;  // into the old entries (kOld, kObsolete) or the new source (kNew)
    From from;
  };
  LargeVector<Slot> slots;
};

// UpdateById's work on `old`'s entries where they stand: each carried entry
// changed as UpdateById changes it (the new source's texts moved into it),
// each obsolete one marked, and `plan` given the result's order; the counts
// and warnings are UpdateById's.  The new source is walked in parts on
// threads side by side, each new entry touching only the old entry of its
// ID.  `join`, when given, is JoinIds of the old and the new IDs, made by
// the caller already.  An entry read with the lines it had in a PO file
// (ReadPoKeepingLines: such a file is for WritePo) that becomes fuzzy or
// obsolete keeps its translation in those lines, for the PO writer to copy
// from there (UpdateById's result likewise).
void PlanUpdate(ExchangeFile& old, std::vector<TableString>& newSource, bool dropObsolete, UpdateCounts& counts,
                Warnings& warnings, UpdatePlan& plan, const std::vector<bool>* sameAsOld = nullptr,
                const IdJoin* join = nullptr);

// The file UpdateById returns, made of a plan and the lists it names: the
// entries moved into the result, not copied.
ExchangeFile UpdatedFile(ExchangeFile old, std::vector<TableString> newSource, const UpdatePlan& plan);

// The result of a plan as blocks of entries for WriteExchangeBlocks, seen
// where they are held: the bytes written are those of UpdatedFile's file.
class UpdatedEntries final : public EntryBlocks {
 public:
  UpdatedEntries(const ExchangeFile& old, const std::vector<TableString>& newSource, const UpdatePlan& plan,
                 std::size_t perBlock);
  std::size_t blocks() const override;
  void Start(std::size_t) override {}
  void Fill(std::size_t block, std::size_t worker, std::vector<EntryView>& views) override;

 private:
  const ExchangeFile& old_;
  const std::vector<TableString>& newSource_;
  const UpdatePlan& plan_;
  std::size_t perBlock_;
};

// The entries of each part of PlanUpdate's walks (0: the program's choice,
// by the length of the lists).  For the tests, which check that parts of a
// few entries give one pass's result.
void SetUpdateParts(std::size_t entriesPerPart);

// ---- check -----------------------------------------------------------------

// The checks, in the order a problem of each is listed for an entry.
enum class CheckKind {
  kUntranslated,  // no translation (for a source that is not empty)
  kFuzzy,         // a translation marked as needing review
  kTokens,        // placeholders and tokens differ between source and target
  kTags,          // the target's tags do not pair up where the source's do
  kLineBreaks,    // a different count of line breaks
  kWhitespace,    // leading or trailing whitespace changed
  kLength,        // the target is longer than its limit
  kIdentical,     // the target is the source, unchanged
  kCharacters,    // the target holds what a talk table cannot carry
  kCount
};
inline constexpr std::size_t kCheckKinds = static_cast<std::size_t>(CheckKind::kCount);

// "untranslated", "fuzzy", "tokens", "tags", "line-breaks", "whitespace",
// "length", "identical", "characters": the names of the JSON output and of
// the options that turn a check off.
std::string_view CheckName(CheckKind kind);
// The kind of a name, or false.
bool CheckKindOf(std::string_view name, CheckKind& kind);

// A token pattern of the user's (ECMAScript regular expression syntax),
// matched against the UTF-8 of the texts.
class TokenPattern {
 public:
  // The pattern, or null with the reason in `error`.
  static std::unique_ptr<TokenPattern> Compile(const std::string& pattern, std::string& error);
  ~TokenPattern();
  // Appends every match in `utf8` to `tokens`; false (with the reason) when
  // the regular expression engine gave up on this text.
  bool Find(const std::string& utf8, std::vector<std::string>& tokens, std::string& error) const;
  const std::string& text() const { return text_; }

 private:
  struct Impl;
  TokenPattern(std::string text, std::unique_ptr<Impl> impl);
  std::string text_;
  std::unique_ptr<Impl> impl_;
};

struct CheckOptions {
  std::array<bool, kCheckKinds> enabled = {true, true, true, true, true, true, true, true, true};
  std::vector<const TokenPattern*> tokens;  // besides the built-in ones
  std::size_t maxLength = 0;                // characters; 0: no limit
  // Per ID, a limit that takes the place of maxLength.
  const std::unordered_map<std::uint32_t, std::size_t>* limits = nullptr;
};

struct Problem {
  std::uint32_t id = 0;
  CheckKind kind = CheckKind::kUntranslated;
  std::string message;  // UTF-8, texts in it through ShowText
};

struct CheckReport {
  std::vector<Problem> problems;  // entry by entry, each entry's by kind
  std::size_t entries = 0;        // entries checked (obsolete ones are not)
  std::size_t entriesWithProblems = 0;
  std::array<std::size_t, kCheckKinds> perKind = {};
};

// The built-in tokens of a text, in order: game tokens "<...>" (no "<",
// ">" or line break inside, at most 64 code units), format items "{0}",
// "{1,5}", "{0:N2}", and printf conversions ("%d", "%1$s", "%-5.2f", "%%").
std::vector<std::u16string> BuiltInTokens(std::u16string_view text);

// The characters of a text: code points, a surrogate pair counting once.
std::size_t CharacterCount(std::u16string_view text);

// Checks every entry of `file` that is not obsolete.
CheckReport CheckEntries(const ExchangeFile& file, const CheckOptions& options);

// "ID 67: placeholders differ: ..." lines, one a problem, then nothing
// else; JSON: {"summary": {"entries": N, "with_problems": N, "problems":
// N, "<kind>": N, ...}, "problems": [{"id": 67, "check": "tokens",
// "message": "..."}, ...]}.
bool WriteCheckLines(const CheckReport& report, ByteSink& out);
bool WriteCheckJson(const CheckReport& report, ByteSink& out);
// "2 problems in 2 of 5 entries" (or "no problems in 5 entries").
std::string CheckSummaryLine(const CheckReport& report);

}  // namespace strandel

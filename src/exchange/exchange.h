// strandel exchange: the files translation tools read and write, as pairs
// of source and target strings joined by ID.
//
// A translation team does not edit a talk table: it loads source/target
// pairs into its tool and brings the translation back.  This library holds
// those pairs (`ExchangeFile`) and writes and reads them in each exchange
// format.  It knows no file, console or option: writers put bytes into a
// sink, readers take the bytes of a whole file in memory, and what a format
// cannot carry exactly is named, by ID, in the warnings collector.
//
// Strings are UTF-16 code units, exactly as a talk table holds them: U+0000,
// C0 controls and unpaired surrogates included.  Each format carries them as
// far as it can (JSON's \u escapes, XLIFF 2.0's <cp hex="..."/>, the bytes of
// a CSV or TSV cell) and warns where it cannot (PO, XLIFF 1.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"

namespace strandel {

// One string of the table and its translation.
struct ExchangeEntry {
  // The ID and the entry's flags first, side by side: a long file holds a
  // million entries, and each flag beside a string of its own took a word.
  std::uint32_t id = 0;
  // False for an entry of a structured JSON file without "source": no source
  // text recorded, so none can have changed (the file's hasSources for all).
  bool hasSource = true;
  bool translated = false;  // `target` is meaningful
  bool fuzzy = false;       // a translation that needs review (its source changed)
  bool obsolete = false;    // kept for its translation; the source no longer has the ID
  bool hasPreviousSource = false;  // `previousSource` holds one
  // The translation of an entry with `poLines` is left in its lines alone
  // (`target` is empty) until DropPoLines puts it into `target`.
  bool targetInPoLines = false;
  std::u16string source;  // the original language, as the source table holds it
  std::u16string target;  // the translation; meaningful only when `translated`
  // The source text the translation was made from, when it is known to
  // differ from `source` (PO "#| msgid", an XLIFF note, a CSV column).
  std::u16string previousSource;
  std::string notes;  // for translators, UTF-8 (PO "#.", XLIFF <note>, CSV "notes")
  // A PO file's own: the translators' comments ("# ", a line each, UTF-8)
  // and the flags other than fuzzy ("c-format, no-wrap"), carried through an
  // update as gettext's tools carry them.
  std::string comments;
  std::string flags;
  // The entry's lines in a PO file read with ReadPoKeepingLines, from its
  // "#:" reference to the end of its msgstr, when they are byte for byte what
  // WritePo writes for the entry as it is: WritePo puts them out as they are.
  // A view into the file's bytes; whoever changes the entry drops it
  // (DropPoLines).
  std::string_view poLines;
};

// The entry without the lines it had in a PO file (ExchangeEntry::poLines),
// its translation put into `target` when they held it alone, as ReadPo
// reads it.
void DropPoLines(ExchangeEntry& entry);

// Whether an entry counts as translated for an import: a translation that
// is not fuzzy, or a fuzzy one when fuzzy ones are taken.
inline bool HasTranslation(const ExchangeEntry& entry, bool useFuzzy) {
  return entry.translated && (!entry.fuzzy || useFuzzy);
}

// A whole exchange file: its languages (BCP 47 tags, empty when not known)
// and its entries, in the source's order.
struct ExchangeFile {
  std::string sourceLanguage;
  std::string targetLanguage;
  // In huge pages when large (LargeVector): a long file's entries are
  // tens of megabytes, and a fault for every 4 KiB of them cost more than
  // filling them.
  LargeVector<ExchangeEntry> entries;
  // False for a file that holds one language only (a flat JSON object):
  // its strings are translations, and no entry records a source text.
  bool hasSources = true;
  // Whether the file pairs the sources with translations at all (an export
  // with a target, or a file read that has a target side), whether or not
  // any entry is translated.
  bool hasTargets = false;
  // Read from an XLIFF 2.0 document (XLIFF's two versions share the file
  // names), so that what is written back can be 2.0 again.
  bool xliff20 = false;
  // A PO header's fields other than those the writer derives (Language,
  // X-Source-Language, MIME-Version, Content-Type, Content-Transfer-Encoding,
  // and Plural-Forms, which a table has no use for), in their order: a
  // translator's name, the team, the revision date, a tool's own fields.
  std::vector<std::pair<std::string, std::string>> poHeader;
};

enum class ExchangeFormat {
  kPo,       // gettext PO, UTF-8: msgctxt = ID, msgid = source, msgstr = target
  kPot,      // a PO template: the sources only
  kXliff12,  // XLIFF 1.2
  kXliff20,  // XLIFF 2.0
  kCsv,      // RFC 4180, UTF-8 with a byte-order mark, CR LF between records
  kTsv,      // tab-separated, UTF-16LE with a byte-order mark (spreadsheets); read as UTF-8 without it
  kJson,     // a flat object, ID -> string, of one language
  kJsonStructured,  // an object per entry, by ID: source, target, state, notes
};

// The format of a --format name ("po", "pot", "xliff", "xliff2", "csv",
// "tsv", "json", "json-structured") or of a file name's extension (".po",
// ".pot", ".xlf", ".xliff", ".csv", ".tsv", ".json", in any case).  False
// when neither names one.
bool FormatFromName(std::string_view name, ExchangeFormat& format);
bool FormatFromExtension(std::string_view path, ExchangeFormat& format);
// The --format name of a format.
std::string_view FormatName(ExchangeFormat format);

// ---- Memory -----------------------------------------------------------------
//
// A long file's entries emptied on threads side by side, and the file left
// empty: freeing a million entries' strings one after the other on one
// thread, as the file's destructor does, took a tenth of a run of update.
void ReleaseEntries(ExchangeFile& file);

// ---- IDs --------------------------------------------------------------------
//
// An ID travels as the text layouts write it: the file's 32-bit value as a
// signed decimal number ("-1" for 0xFFFFFFFF), so that an exchange file
// names each string as `-d` does.  Reading takes that form and the unsigned
// one (0 to 4294967295): an optional "-", decimal digits, nothing else.
std::string FormatExchangeId(std::uint32_t id);
bool ParseExchangeId(std::string_view text, std::uint32_t& id);

// ---- Joining a source and a target by ID ------------------------------------

// One string of a talk table or a text, by ID.
struct TableString {
  std::uint32_t id = 0;
  std::u16string text;
};

// What JoinById found besides the entries.
struct JoinReport {
  std::size_t duplicateSourceIds = 0;  // source entries left out: their ID came before
  std::size_t duplicateTargetIds = 0;  // target entries not used: their ID came before
  std::size_t targetOnlyIds = 0;       // target IDs the source lacks
  std::size_t translated = 0;          // entries given a target
};

// The entries of `file`, one per distinct ID of `source`, in its order (an
// ID that comes again is left out, with a warning: an exchange file names
// each string once).  Each takes the target string of the same ID when
// `target` is given and has it (the first, if the target holds the ID more
// than once); an ID the target lacks is untranslated.  Each target ID the
// source lacks is named in a warning.  The strings are moved out of both.
// Linear in the number of entries.
JoinReport JoinById(std::vector<TableString>& source, std::vector<TableString>* target, ExchangeFile& file,
                    Warnings& warnings);

// The warning JoinById gives for a target ID the source lacks, for a join
// made elsewhere (an export that joins two tables range by range).
void WarnTargetIdNotInSource(std::uint32_t id, Warnings& warnings);

// ---- Counting -----------------------------------------------------------------

// Words (runs of characters between white space) and characters (code
// points; a surrogate pair is one, a lone surrogate one) of a string.
struct TextCounts {
  std::uint64_t words = 0;
  std::uint64_t characters = 0;
};
void CountText(std::u16string_view text, TextCounts& counts);

// Where reading stopped: the place of the first fault (line and column
// from 1, counted in the file's own characters; 0 when not known) and why.
struct ExchangeReadStatus {
  bool ok = true;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string reason;  // "unterminated string", "no msgctxt", ...
};

// ---- Writing and reading, one pair of functions per format ---------------
//
// A writer puts the whole file into `out` and answers false once the sink
// failed.  Each string it cannot carry exactly is named in `warnings` by ID
// (the kind of warning says the format), so that --strict can refuse.
// A reader takes the whole file's bytes (a byte-order mark included) and
// fills `file`; it makes one pass, linear in time and memory, and stops at
// the first fault with its place.  Warnings about what it read (an entry it
// skipped, a duplicate ID) go to `warnings`.

// ---- Entries held elsewhere, block by block ---------------------------------
//
// An export of two long tables need not hold either whole: each writer also
// takes its entries as views into memory the caller holds, a block of them
// at a time, formatted with the same code as a whole file's.

// One entry as the writers read it: the fields of ExchangeEntry, its
// strings seen where they are held.
struct EntryView {
  std::uint32_t id = 0;
  std::u16string_view source;
  std::u16string_view target;
  std::u16string_view previousSource;
  std::string_view notes;
  std::string_view comments;
  std::string_view flags;
  bool hasSource = true;
  bool translated = false;
  bool fuzzy = false;
  bool obsolete = false;
  bool hasPreviousSource = false;
  // ExchangeEntry's own: the lines a PO file read held for the entry, and
  // whether its translation is in them alone.
  std::string_view poLines;
  bool targetInPoLines = false;
};
EntryView ViewOf(const ExchangeEntry& entry);

// The entries of a file, in blocks of consecutive entries that several
// threads ask for at the same time, each block once.
class EntryBlocks {
 public:
  virtual std::size_t blocks() const = 0;
  // Before the first Fill: Fill is called on at most `workers` threads at
  // once, each with its number (0 to workers - 1).
  virtual void Start(std::size_t workers) = 0;
  // The entries of `block` into `views` (empty when called), pointing into
  // memory that stays as it is until the next Fill of the same worker.
  virtual void Fill(std::size_t block, std::size_t worker, std::vector<EntryView>& views) = 0;

 protected:
  EntryBlocks() = default;
  ~EntryBlocks() = default;
  EntryBlocks(const EntryBlocks&) = default;
  EntryBlocks& operator=(const EntryBlocks&) = default;
};

// The file `format` writes of the languages and flags of `file` (its
// entries are not read: it holds none) with the entries of `entries`, the
// blocks formatted on up to `threads` threads (0: the writers' default)
// and put out in order: the bytes and the warnings of WriteExchangeFile for
// a file holding those entries.  `written` is the number of entries.
bool WriteExchangeBlocks(ExchangeFormat format, const ExchangeFile& file, EntryBlocks& entries, std::size_t threads,
                         ByteSink& out, Warnings& warnings, std::size_t& written);
// Whether the writer of `format` lays the file out by what all its entries
// hold before it writes the first (CSV and TSV: a column of previous
// sources when any translated entry has one): WriteExchangeBlocks, which
// sees no entry before its block, cannot write such a file of entries that
// may hold one.
bool LayoutFromAllEntries(ExchangeFormat format);
// The writer of `format` for a whole file.
bool WriteExchangeFile(ExchangeFormat format, const ExchangeFile& file, ByteSink& out, Warnings& warnings);

// gettext PO and POT (src/exchange/po.cpp).
bool WritePo(const ExchangeFile& file, bool templateOnly, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadPo(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);
// As ReadPo, and each entry whose lines are the writer's own gets them in
// its poLines: views into `bytes`, which must outlive the entries' writing.
// The translation of such an entry stays in them (targetInPoLines): a file
// read so is for WritePo, through DropPoLines for an entry that changes.
ExchangeReadStatus ReadPoKeepingLines(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file,
                                      Warnings& warnings);

// CSV and TSV (src/exchange/csv.cpp).
bool WriteCsv(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadCsv(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);
bool WriteTsv(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadTsv(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);

// JSON (src/exchange/json.cpp).
// The flat form holds the targets of the translated entries when the file
// has targets (`hasTargets`), else the sources; the structured form every field.
// The reader takes either (by the type of the first value).
bool WriteJson(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
bool WriteJsonStructured(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadJson(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);

// XLIFF 1.2 and 2.0 (src/exchange/xliff_write.cpp, xliff_read.cpp); the
// reader tells the two versions apart by the document's namespace, and
// reads UTF-8 or UTF-16.
bool WriteXliff12(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
bool WriteXliff20(const ExchangeFile& file, ByteSink& out, Warnings& warnings);
ExchangeReadStatus ReadXliff(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, Warnings& warnings);

// ---- Reading into the caller's own entries ----------------------------------
//
// A command that keeps little of each entry (import keeps an ID, a state and
// two strings) need not hold the file's ExchangeEntry list whole, several
// times the size of what it keeps: a reader hands its entries over in
// pieces, each piece the entries of consecutive places of the file, and the
// taker keeps what it needs of them.

class EntryTaker {
 public:
  // The entries of piece `piece`, in the file's order within it.  Pieces are
  // numbered from 0 in the file's order: piece k + 1 holds the entries that
  // follow those of piece k.  Take may be called on several threads at once,
  // each with another piece, and for the pieces in any order; each piece is
  // taken once (until Restart).  The entries are the taker's to move from;
  // the views of poLines are never set.
  virtual void Take(std::size_t piece, std::span<ExchangeEntry> entries) = 0;
  // Everything taken so far is to be forgotten: the reader reads the file
  // again from its start (one pass, after the pieces could not be shown to
  // be exact), numbering its pieces from 0 again.
  virtual void Restart() = 0;

 protected:
  EntryTaker() = default;
  ~EntryTaker() = default;
  EntryTaker(const EntryTaker&) = default;
  EntryTaker& operator=(const EntryTaker&) = default;
};

// What the reader of `format` reads of the bytes (ReadPo, ReadCsv, ReadTsv,
// ReadJson, ReadXliff), its entries handed to `taker` instead of kept in
// `file`, which gets the rest (languages, flags, a PO header) and no
// entries.  The status and the warnings are the reader's; once it answers
// a fault, what was taken is of no use.  Each format reads in pieces where
// it can (ReadPoInto and the others below); the rest read the whole file
// and hand its entries over as one piece.
ExchangeReadStatus ReadExchangeInto(ExchangeFormat format, const std::uint8_t* bytes, std::size_t size,
                                    ExchangeFile& file, EntryTaker& taker, Warnings& warnings);
ExchangeReadStatus ReadPoInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                              Warnings& warnings);
ExchangeReadStatus ReadCsvInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                               Warnings& warnings);
ExchangeReadStatus ReadTsvInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                               Warnings& warnings);
ExchangeReadStatus ReadJsonInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                                Warnings& warnings);
ExchangeReadStatus ReadXliffInto(const std::uint8_t* bytes, std::size_t size, ExchangeFile& file, EntryTaker& taker,
                                 Warnings& warnings);

}  // namespace strandel

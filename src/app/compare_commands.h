// What the commands that compare by ID (diff, update, check) share: one
// version of a table read from any file the program reads.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/exchange_commands.h"
#include "compare/compare.h"
#include "io/io.h"

namespace strandel {

// One version of a table: its entries by ID, as views of texts that the
// other members keep.
struct Version {
  std::vector<IdText> entries;
  bool isExchange = false;          // read from an exchange file (its sources)
  std::vector<TableString> strings;  // a talk table's or a text's strings
  ExchangeFile exchange;            // an exchange file's entries
};

// Reads `path`: an exchange file when its name ends as one does (.po,
// .csv, ...: its sources, obsolete entries left out; the strings of a
// file of one language, a flat JSON object), else a talk table or
// a text, as ReadTableStrings reads them.  False after the reason was
// printed; the warnings about the input go to `warnings`.
bool ReadVersion(const char* path, const OptionFlags& flags, Version& version, Warnings& warnings);

// Both versions of a diff, or a check's source and target: two talk tables
// are decoded side by side (ReadTwoTableStrings), anything else read as
// ReadVersion reads it, the first first.
bool ReadTwoVersions(const char* first, const char* second, const OptionFlags& flags, Version& a, Version& b,
                     Warnings& warnings);

// ---- Two talk tables by digest (table_digests.cpp) ----------------------

// A talk table known by the digest of each record's string (IdDigest), and
// the strings of the records asked for afterwards.
struct DigestedTable {
  std::string path;
  InputFile file;  // mapped: only the records' bytes are ever read
  TalkTableLists lists;
  // The entries, one per record decoded, in order, in `room`.  Once the
  // diff is made, DecodeTextsOf lays the strings asked for out in the same
  // memory where they fit (the entries are then gone): memory the first
  // pass touched already, not fresh pages to clear again.
  LargeBlock room;
  std::span<IdDigest> entries;
  // Each entry's record (its place in the string list); empty when every
  // record was decoded (a table without null records), each entry then
  // standing at its record's place.
  LargeVector<std::uint32_t> records;
  LargeVector<char16_t> units;             // the strings asked for, where they do not fit in `room`
  std::vector<std::u16string_view> asked;  // those strings, in the order they were asked for
};
// Whether the bytes of a file start as a talk table's do ("GFF ").
bool IsTalkTable(const std::uint8_t* bytes, std::size_t size);
inline bool IsTalkTable(const FileBytes& file) { return IsTalkTable(file.data(), file.size()); }
// A key for the digests of one run, drawn from the system's source of
// randomness, so that whoever made the tables cannot know it.
DigestKey DrawDigestKey();
// Opens both tables (with the warnings about their shape) and decodes them
// side by side into their digests under `key`.  False after a note saying
// why.
bool DigestTables(DigestedTable& a, DigestedTable& b, const DigestKey& key, const OptionFlags& flags,
                  Warnings& warnings);
// Decodes both again, side by side, keeping the strings of the entries at
// `placesA` in `a.asked` and `placesB` in `b.asked`, in the order of the
// places.
void DecodeTextsOf(DigestedTable& a, const std::vector<std::size_t>& placesA, DigestedTable& b,
                   const std::vector<std::size_t>& placesB, const OptionFlags& flags);

// ---- update's new source read as a talk table (update_source_table.cpp) ----

enum class SourceTableRead { kRead, kNotATable, kFailed };
// The first half of reading update's new source as a talk table, all that
// needs no exchange file, so that it runs while that file is read: the file
// mapped, its lists opened, the IDs of its records taken and the list of its
// strings made (IDs only).  It prints nothing: what it has to say waits in
// it, in the order it came, for DecodeSourceTableFor.
struct OpenedSourceTable {
  SourceTableRead state = SourceTableRead::kRead;
  InputFile file;
  TalkTableLists lists;
  std::vector<std::uint32_t> entryOf;  // by record: its new entry, or none (a null record)
  std::vector<std::uint32_t> ids;      // by new entry
  std::vector<TableString> strings;    // by new entry, their IDs set
  Warnings warnings;                   // about the table's shape
  int readError = 0;                   // the reason the file could not be read, or 0
  std::string decodeFault;             // the reason it could not be opened, or empty
};
void OpenSourceTable(const char* path, OpenedSourceTable& table);
// When the opened file is a talk table: its strings by record (the null
// records left out) into `strings` with their IDs, each compared, as it is
// decoded, with the source of the entry of `old` that JoinIds matches with
// its ID; one that is the same is marked in `sameAsOld` and left out of
// `strings` (empty there), for UpdateById; `join` is that JoinIds, for
// PlanUpdate.  kNotATable when the file does not start as a talk table
// (nothing printed); kFailed after the reason was printed.  The warnings
// about the table go to `warnings`, after those it holds.
SourceTableRead DecodeSourceTableFor(const char* path, OpenedSourceTable& table, const OptionFlags& flags,
                                     const ExchangeFile& old, std::vector<TableString>& strings,
                                     std::vector<bool>& sameAsOld, IdJoin& join, Warnings& warnings);
// The records of each part the table is decoded in (0: the program's
// choice, by the table's length).  For the tests, which check that parts
// of a few records give one pass's result.
void SetSourceTableParts(std::size_t recordsPerPart);

// import --strict: each problem the checks find in the translations an
// import takes, as a warning ("ID 3: tokens: missing in the target:
// ..."), so that --strict refuses them.  Untranslated and fuzzy entries
// are --untranslated's and --use-fuzzy's business, and a translation the
// same as its source is no fault: those checks do not run.
void WarnAboutCheckedProblems(const ExchangeFile& file, Warnings& warnings);

// Writes what `write` puts into a sink to standard output, as lines or as
// data (`kind`); false after a note when standard output failed.
template <typename Write>
bool ToStandardOutput(StandardOutputKind kind, Write write) {
  StandardOutputSink out(kind);
  if (write(out) && out.Flush()) return true;
  PrintNote("cannot write to standard output");
  return false;
}

}  // namespace strandel

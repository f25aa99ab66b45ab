// strandel diff OLD NEW: what changed between two versions of a table, by
// ID.
//
// Each version is a talk table, a text (in the layout the options name) or
// an exchange file (its sources).  The changes go to standard output, as
// lines for people, JSON or CSV for scripts, or IDs alone; the summary line
// goes to standard error.  The exit status is 1 when the versions differ,
// as diff's is.
#include <cerrno>

#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

// Two talk tables: compared by the keyed digests of their strings, and only the
// strings of the changes decoded again (table_digests.cpp).  False after
// a note.
bool DiffTables(const CommandOptions& options, DigestedTable& before, DigestedTable& after, Diff& diff,
                Warnings& warnings) {
  if (!DigestTables(before, after, DrawDigestKey(), options.flags, warnings)) return false;
  const PlacedDiff placed = DiffByDigest(before.entries, after.entries, warnings);
  std::vector<std::size_t> oldPlaces, newPlaces;
  for (const PlacedChange& change : placed.changes) {
    if (change.oldPlace != PlacedChange::kNone) oldPlaces.push_back(change.oldPlace);
    if (change.newPlace != PlacedChange::kNone) newPlaces.push_back(change.newPlace);
  }
  DecodeTextsOf(before, oldPlaces, after, newPlaces, options.flags);
  diff.summary = placed.summary;
  diff.changes.reserve(placed.changes.size());
  std::size_t nextOld = 0, nextNew = 0;  // the texts come in the order of the places asked for
  for (const PlacedChange& change : placed.changes) {
    diff.changes.push_back(
        {change.kind, change.id,
         change.oldPlace == PlacedChange::kNone ? std::u16string_view() : before.asked[nextOld++],
         change.newPlace == PlacedChange::kNone ? std::u16string_view() : after.asked[nextNew++]});
  }
  return true;
}

}  // namespace

int RunDiff(const CommandOptions& options) {
  Warnings warnings;
  DigestedTable tableA, tableB;
  Version before, after;
  Diff diff;
  // Two talk tables are compared by digest; anything else read whole.
  tableA.path = options.paths[0];
  tableB.path = options.paths[1];
  int error = 0;
  if (!MapWholeFile(options.paths[0], tableA.file, &error)) {
    ReportReadFailure(options.paths[0], error);
    return kCommandError;
  }
  const bool firstIsTable = IsTalkTable(tableA.file.data(), tableA.file.size());
  if (firstIsTable && !MapWholeFile(options.paths[1], tableB.file, &error)) {
    ReportReadFailure(options.paths[1], error);
    return kCommandError;
  }
  ExchangeFormat format{};
  const bool tables = firstIsTable && IsTalkTable(tableB.file.data(), tableB.file.size()) &&
                      !FormatFromExtension(options.paths[0], format) && !FormatFromExtension(options.paths[1], format);
  if (tables) {
    const bool diffed = DiffTables(options, tableA, tableB, diff, warnings);
    // A mapped table cut short while it was read showed zeros in place of
    // its lost pages: refused as a file that shrank while read is.
    for (const DigestedTable* table : {&tableA, &tableB}) {
      if (table->file.Damaged()) {
        ReportReadFailure(table->path.c_str(), EIO);
        return kCommandError;
      }
    }
    if (!diffed) {
      PrintWarnings(warnings);
      return kCommandError;
    }
  } else {
    tableA.file.Release();
    tableB.file.Release();
    if (!ReadTwoVersions(options.paths[0], options.paths[1], options.flags, before, after, warnings)) {
      PrintWarnings(warnings);
      return kCommandError;
    }
    diff = DiffById(before.entries, after.entries, warnings);
  }
  if (EndCommandWarnings(warnings, options)) return kCommandError;

  const bool colour = options.colour == "always" || (options.colour == "auto" && StandardOutputTakesColour());
  // CSV is data: its records end in CR LF everywhere and a cell may hold a
  // lone LF.  Everything else is lines, ended as the system ends them.
  const StandardOutputKind kind =
      !options.idsOnly && options.reportFormat == "csv" ? StandardOutputKind::kData : StandardOutputKind::kLines;
  const bool written = ToStandardOutput(kind, [&](ByteSink& out) {
    if (options.idsOnly) return WriteDiffIds(diff, out);
    if (options.reportFormat == "json") return WriteDiffJson(diff, out);
    if (options.reportFormat == "csv") return WriteDiffCsv(diff, out);
    return WriteDiffLines(diff, colour, out);
  });
  if (!written) return kCommandError;
  if (!options.flags.quiet) PrintNote(DiffSummaryLine(diff.summary));
  return diff.differs() ? kCommandProblems : kCommandDone;
}

}  // namespace strandel

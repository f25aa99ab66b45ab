// strandel diff OLD NEW: what changed between two versions of a table, by
// ID.
//
// Each version is a talk table, a text (in the layout the options name) or
// an exchange file (its sources).  The changes go to standard output, as
// lines for people, JSON or CSV for scripts, or IDs alone; the summary line
// goes to standard error.  The exit status is 1 when the versions differ,
// as diff's is.
#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

int RunDiff(const CommandOptions& options) {
  Warnings warnings;
  Version before;
  Version after;
  if (!ReadTwoVersions(options.paths[0], options.paths[1], options.flags, before, after, warnings)) {
    PrintWarnings(warnings);
    return kCommandError;
  }
  const Diff diff = DiffById(before.entries, after.entries, warnings);
  if (EndCommandWarnings(warnings, options)) return kCommandError;

  const bool colour = options.colour == "always" || (options.colour == "auto" && StandardOutputTakesColour());
  const bool written = ToStandardOutput([&](ByteSink& out) {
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

// strandel diff OLD NEW: what changed between two versions of a table, by
// ID.
//
// Each version is a talk table or a text (in the layout the options name).
// The changes go to standard output, as lines for people, JSON or CSV for
// scripts, or IDs alone; the summary line goes to standard error.  The exit
// status is 1 when the versions differ, as diff's is.
#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

constexpr const char* kDiffUsage =
    "strandel diff [--format text|json|csv] [--ids-only] [--color[=auto|always|never]] [-t | -x [-e]] [-u] [-q] "
    "[--strict] OLD NEW";

enum class DiffFormat { kText, kJson, kCsv };

}  // namespace

int RunDiff(int argc, const char* const* argv) {
  CommandArguments args("diff", kDiffUsage, argc, argv);
  OptionFlags flags;
  DiffFormat format = DiffFormat::kText;
  bool idsOnly = false;
  std::string colour = "auto";
  std::vector<std::string> paths;
  while (args.Next()) {
    const std::string& arg = args.arg();
    if (args.isPath()) {
      paths.push_back(arg);
    } else if (arg == "-h" || arg == "--help") {
      args.Help();
      return kCommandDone;
    } else if (arg == "--format") {
      std::string value;
      if (!args.Value(value)) break;
      if (value == "text") {
        format = DiffFormat::kText;
      } else if (value == "json") {
        format = DiffFormat::kJson;
      } else if (value == "csv") {
        format = DiffFormat::kCsv;
      } else {
        return args.Error("'--format' takes text, json or csv, not '" + value + "'");
      }
    } else if (arg == "--ids-only") {
      if (args.hasValue()) return args.Error("'--ids-only' takes no value");
      idsOnly = true;
    } else if (arg == "--color" || arg == "--colour") {
      // "--color" alone means always; a value only after "=", so that the
      // path after it is never taken for one.
      colour = "always";
      if (args.hasValue() && (!args.Value(colour) || (colour != "auto" && colour != "always" && colour != "never"))) {
        return args.Error("'" + arg + "' takes auto, always or never, not '" + colour + "'");
      }
    } else if (!args.Common(flags)) {
      return args.Error("unknown option '" + arg + "'");
    }
  }
  if (args.failed()) return kCommandError;
  if (paths.size() != 2) {
    return args.Error(paths.size() < 2 ? "needs two versions, OLD and NEW" : "takes two versions, OLD and NEW, not " +
                                                                                  std::to_string(paths.size()));
  }
  if (idsOnly && format != DiffFormat::kText) return args.Error("'--ids-only' is a format of its own: no '--format' with it");

  Warnings warnings;
  Version before;
  Version after;
  if (ReadVersion(paths[0].c_str(), flags, before, warnings) != kCommandDone ||
      ReadVersion(paths[1].c_str(), flags, after, warnings) != kCommandDone) {
    PrintWarnings(warnings);
    return kCommandError;
  }
  const Diff diff = DiffById(before.entries, after.entries, warnings);
  if (EndCommandWarnings(warnings, flags)) return kCommandError;

  StandardOutputSink out;
  bool written = false;
  if (idsOnly) {
    written = WriteDiffIds(diff, out);
  } else if (format == DiffFormat::kJson) {
    written = WriteDiffJson(diff, out);
  } else if (format == DiffFormat::kCsv) {
    written = WriteDiffCsv(diff, out);
  } else {
    written = WriteDiffLines(diff, colour == "always" || (colour == "auto" && StandardOutputTakesColour()), out);
  }
  if (!written || !out.Flush()) {
    PrintNote("cannot write the diff to standard output");
    return kCommandError;
  }
  if (!flags.quiet) PrintNote(DiffSummaryLine(diff.summary));
  return diff.differs() ? kCommandFound : kCommandDone;
}

}  // namespace strandel

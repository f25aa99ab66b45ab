// strandel export SOURCE [TARGET] OUTPUT: a talk table (or a text), and its
// translation if given, joined by ID into one exchange file.
//
// The entries follow the source's order; an ID of the target the source
// lacks is named in a warning, an ID the target lacks is untranslated.  The
// output is staged like every output of the program: a refused or failed
// run leaves an existing file as it was.  With --split ROWS a CSV or TSV
// export is written in parts of at most ROWS entries each, every part with
// its header: OUTPUT's name with "-1", "-2", ... before its extension.
// Parts of an earlier, longer export under the same name would be imported
// with the new ones by a shell pattern (`import de-*.csv ...`): those that
// follow the new ones, numbered on without a gap, are removed once the new
// parts are written, and named; a file of such a name that is not a part
// as this program writes one is left, with a warning.
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/exchange_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

// "table.csv" -> "table-2.csv"; a name without an extension gets the number
// at its end.
std::string PartName(const std::string& output, std::size_t part) {
  const std::size_t slash = output.find_last_of("/\\");
  const std::size_t dot = output.rfind('.');
  std::string number(1, '-');
  number.append(std::to_string(part));
  std::string name(output);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
      (slash != std::string::npos && dot == slash + 1)) {
    name.append(number);
  } else {
    name.insert(dot, number);
  }
  return name;
}

// Whether a file starts as a part of a split export in `format` does: the
// byte-order mark and the header's first cell.
constexpr std::size_t kPartHead = 8;
bool LooksLikePart(const std::vector<std::uint8_t>& head, ExchangeFormat format) {
  static constexpr std::uint8_t kCsv[] = {0xEF, 0xBB, 0xBF, 'i', 'd', ','};
  static constexpr std::uint8_t kTsv[] = {0xFF, 0xFE, 'i', 0, 'd', 0, '\t', 0};
  const std::span<const std::uint8_t> start =
      format == ExchangeFormat::kTsv ? std::span<const std::uint8_t>(kTsv) : std::span<const std::uint8_t>(kCsv);
  return head.size() >= start.size() && std::equal(start.begin(), start.end(), head.begin());
}

// The parts an earlier export left after the `written` ones: each next
// name, while a file of it is a part; a file of the name that is not one
// ends the run of them, named in a warning.
std::vector<std::string> StaleParts(const char* output, std::size_t written, ExchangeFormat format,
                                    Warnings& warnings) {
  std::vector<std::string> stale;
  for (std::size_t part = written + 1;; ++part) {
    std::string name = PartName(output, part);
    const PathInfo info = InspectPath(name.c_str(), kPartHead);
    if (!info.exists) break;
    if (!info.regular || !LooksLikePart(info.head, format)) {
      warnings.Add("files named as parts that are not parts",
                   name + " is named as a part of this export but does not start as one; it is left as it is, "
                          "and so is any part after it");
      break;
    }
    stale.push_back(std::move(name));
  }
  return stale;
}

bool Keep(const ExchangeEntry& entry, const CommandOptions& options) {
  if (options.skipEmpty && entry.source.empty()) return false;
  if (options.skipTranslated && entry.translated) return false;
  if (options.skipUntranslated && !entry.translated) return false;
  return true;
}

int EndExport(const CommandOptions& options, const std::vector<std::string>& names,
              std::vector<std::unique_ptr<OutputFile>>& files, bool written, std::size_t entries, bool hasTargets,
              std::size_t translated, ExchangeFormat format, Warnings& warnings);

}  // namespace

int RunExport(const CommandOptions& options) {
  const char* source = options.paths[0];
  const char* target = options.paths.size() == 3 ? options.paths[1] : nullptr;
  const char* output = options.paths.back();
  if (RefusedAsExchangeFile("export", source) || (target != nullptr && RefusedAsExchangeFile("export", target))) {
    return kCommandError;
  }
  ExchangeFormat format{};
  if (!ExchangeFormatOf(options, output, format)) return kCommandError;
  if (!FormatIsBuilt(format)) {
    return CommandUsageError("export: this build has no " + std::string(FormatName(format)) + " writer");
  }
  if (options.splitRows != 0 && format != ExchangeFormat::kCsv && format != ExchangeFormat::kTsv) {
    return CommandUsageError("export: --split is for csv and tsv, the formats spreadsheets open");
  }
  std::string guard;
  if (CheckOutputGuards(source, output, false, options.flags, guard) != kSuccess) return CommandUsageError(guard);
  if (target != nullptr && IsSameFile(target, output)) {
    return CommandUsageError(std::string("ERROR: Output path is the input file. ") + output);
  }

  Warnings warnings;
  // Two tables (or one), the common case, range by range; anything else as
  // a whole file below.
  {
    auto file = std::make_unique<OutputFile>();
    ExportCounts counts;
    if (ExportInRanges(source, target, format, options, *file, warnings, counts) == RangeExport::kWritten) {
      std::vector<std::unique_ptr<OutputFile>> files;
      files.push_back(std::move(file));
      return EndExport(options, {output}, files, !counts.writeFailed, counts.entries, target != nullptr,
                       counts.translated, format, warnings);
    }
  }
  std::vector<TableString> sourceStrings, targetStrings;
  const bool read = target != nullptr
                        ? ReadTwoTableStrings(source, target, options.flags, sourceStrings, targetStrings, warnings)
                        : ReadTableStrings(source, options.flags, sourceStrings, warnings);
  if (!read) {
    PrintWarnings(warnings);
    return kCommandError;
  }
  ExchangeFile file;
  JoinById(sourceStrings, target != nullptr ? &targetStrings : nullptr, file, warnings);
  std::vector<TableString>().swap(sourceStrings);
  std::vector<TableString>().swap(targetStrings);
  file.sourceLanguage = options.sourceLanguage;
  file.targetLanguage = options.targetLanguage;
  if (options.skipEmpty || options.skipTranslated || options.skipUntranslated) {
    std::erase_if(file.entries, [&](const ExchangeEntry& entry) { return !Keep(entry, options); });
  }
  std::size_t translated = 0;
  for (const ExchangeEntry& entry : file.entries) translated += entry.translated ? 1 : 0;

  // One file, or the parts of a split table.
  std::vector<std::string> names;
  std::vector<std::unique_ptr<OutputFile>> files;
  bool written = true;
  if (options.splitRows == 0) {
    names.emplace_back(output);
    files.push_back(std::make_unique<OutputFile>());
    written = files.back()->Open(output) && WriteExchange(format, file, *files.back(), warnings);
  } else {
    ExchangeFile part;
    part.sourceLanguage = file.sourceLanguage;
    part.targetLanguage = file.targetLanguage;
    part.hasTargets = file.hasTargets;
    const std::size_t count = file.entries.size();
    for (std::size_t start = 0; written && (start < count || start == 0); start += options.splitRows) {
      const std::size_t end = std::min(count, start + options.splitRows);
      part.entries.assign(std::make_move_iterator(file.entries.begin() + static_cast<std::ptrdiff_t>(start)),
                          std::make_move_iterator(file.entries.begin() + static_cast<std::ptrdiff_t>(end)));
      names.push_back(PartName(output, names.size() + 1));
      files.push_back(std::make_unique<OutputFile>());
      written = files.back()->Open(names.back().c_str()) && WriteExchange(format, part, *files.back(), warnings);
      if (count == 0) break;
    }
  }
  return EndExport(options, names, files, written, file.entries.size(), file.hasTargets, translated, format, warnings);
}

namespace {

// After the writing: a failure named, or the parts an earlier export left
// found, the outputs committed, the summary, the stale parts removed.
int EndExport(const CommandOptions& options, const std::vector<std::string>& names,
              std::vector<std::unique_ptr<OutputFile>>& files, bool written, std::size_t entries, bool hasTargets,
              std::size_t translated, ExchangeFormat format, Warnings& warnings) {
  const char* output = options.paths.back();
  if (!written) {
    ReportWriteFailure(names.back(), files.back()->reason());
    PrintWarnings(warnings);
    return kCommandError;
  }
  const std::vector<std::string> stale =
      options.splitRows == 0 ? std::vector<std::string>() : StaleParts(output, names.size(), format, warnings);
  if (EndCommandWarnings(warnings, options)) return kCommandProblems;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->Commit()) {
      ReportWriteFailure(names[i], files[i]->reason());
      return kCommandError;
    }
  }
  if (!options.flags.quiet) {
    std::string line = "exported " + Counted(entries, "entry", "entries");
    if (hasTargets) line += " (" + std::to_string(translated) + " translated)";
    line += " to " + names.front();
    if (names.size() > 1) line += " ... " + names.back() + " (" + std::to_string(names.size()) + " files)";
    PrintNote(line);
  }
  std::size_t removed = 0;
  int error = 0;
  while (removed < stale.size() && RemoveFile(stale[removed].c_str(), &error)) ++removed;
  if (removed != 0 && !options.flags.quiet) {
    PrintNote(removed == 1 ? "removed " + stale.front() + ", a part of a longer export before"
                           : "removed " + stale.front() + " ... " + stale[removed - 1] + ", " +
                                 std::to_string(removed) + " parts of a longer export before");
  }
  if (removed != stale.size()) {
    PrintNote("cannot remove '" + stale[removed] + "', a part of a longer export before: " + DescribeError(error));
    return kCommandError;
  }
  return kCommandDone;
}

}  // namespace

}  // namespace strandel

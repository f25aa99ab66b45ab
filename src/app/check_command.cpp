// strandel check SOURCE TARGET, or check EXCHANGE: the checks of a
// translation, entry by entry, named by ID.
//
// SOURCE and TARGET are talk tables or texts, joined by ID in the source's
// order: an ID the target lacks is untranslated, an ID only the target has
// is named in a warning.  An exchange file holds its pairs already (its
// obsolete entries are not checked).  The problems go to standard output
// (lines, or JSON), the summary line to standard error; the exit status is 1
// when any problem was found.
#include <charconv>
#include <memory>
#include <unordered_map>

#include "app/compare_commands.h"
#include "exchange/exchange.h"
#include "io/io.h"

namespace strandel {

namespace {

bool ReadCount(std::string_view text, std::size_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// One cell of a limits line: as it is, or in double quotes.
std::string_view Unquoted(std::string_view cell) {
  if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') return cell.substr(1, cell.size() - 2);
  return cell;
}

// The per-ID limits of a file whose lines are "ID,LIMIT" (as a spreadsheet
// saves two columns: a byte-order mark, quotes around a cell, CR LF line
// ends and empty lines are all fine); a first line that is not two numbers
// is a header and is skipped.  False after a note naming the line.
bool ReadLimits(const char* path, std::unordered_map<std::uint32_t, std::size_t>& limits) {
  FileBytes file;
  int error = 0;
  if (!ReadWholeFile(path, file, &error)) {
    ReportReadFailure(path, error);
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  std::size_t line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.empty()) continue;
    // The ID as the decoder writes it (signed) or unsigned, the limit a count.
    const std::size_t comma = row.find(',');
    std::uint32_t id = 0;
    std::size_t limit = 0;
    if (comma != std::string_view::npos && ParseExchangeId(Unquoted(row.substr(0, comma)), id) &&
        ReadCount(Unquoted(row.substr(comma + 1)), limit)) {
      limits[id] = limit;
      continue;
    }
    if (line == 1) continue;  // a header
    PrintNote("cannot read the limits in '" + std::string(path) + "': line " + std::to_string(line) +
              ": not \"ID,LIMIT\" (two whole numbers)");
    return false;
  }
  return true;
}

}  // namespace

int RunCheck(const CommandOptions& options) {
  CheckOptions checks;
  std::vector<std::unique_ptr<TokenPattern>> patterns;
  for (const std::string& token : options.tokens) {
    std::string error;
    std::unique_ptr<TokenPattern> pattern = TokenPattern::Compile(token, error);
    if (pattern == nullptr) return CommandUsageError("check: --token: " + error);
    checks.tokens.push_back(pattern.get());
    patterns.push_back(std::move(pattern));
  }
  for (const std::string& name : options.skipped) {
    CheckKind kind = CheckKind::kCount;
    if (!CheckKindOf(name, kind)) {
      std::string names;
      for (std::size_t i = 0; i < kCheckKinds; ++i) {
        names += i == 0 ? "" : ", ";
        names += CheckName(static_cast<CheckKind>(i));
      }
      return CommandUsageError("check: --skip " + name + ": not a check (" + names + ")");
    }
    checks.enabled[static_cast<std::size_t>(kind)] = false;
  }
  checks.maxLength = options.maxLength;
  std::unordered_map<std::uint32_t, std::size_t> limits;
  if (!options.limits.empty()) {
    if (!ReadLimits(options.limits.c_str(), limits)) return kCommandError;
    checks.limits = &limits;
  }

  // One exchange file, or a source and a target joined by ID.
  Warnings warnings;
  ExchangeFile file;
  if (options.paths.size() == 1) {
    const char* path = options.paths[0];
    ExchangeFormat format{};
    if (!FormatFromExtension(path, format)) {
      return CommandUsageError(std::string("check: ") + path +
                               ": one file is an exchange file (.po, .xlf, .xliff, .csv, .tsv, .json); give a "
                               "table or text as SOURCE TARGET");
    }
    if (!ReadExchange(path, format, file, warnings)) return kCommandError;
  } else {
    std::vector<TableString> source;
    std::vector<TableString> target;
    if (!ReadTwoTableStrings(options.paths[0], options.paths[1], options.flags, source, target, warnings)) {
      PrintWarnings(warnings);
      return kCommandError;
    }
    JoinById(source, &target, file, warnings);
  }
  if (EndCommandWarnings(warnings, options)) return kCommandError;
  const CheckReport report = CheckEntries(file, checks);

  const bool json = options.reportFormat == "json";
  const bool written = ToStandardOutput(StandardOutputKind::kLines, [&](ByteSink& out) {
    return json ? WriteCheckJson(report, out) : WriteCheckLines(report, out);
  });
  if (!written) {
    return kCommandError;
  }
  if (!options.flags.quiet) PrintNote(CheckSummaryLine(report));
  return report.problems.empty() ? kCommandDone : kCommandProblems;
}

}  // namespace strandel

// strandel check SOURCE TARGET, or check EXCHANGE: the checks of a
// translation, entry by entry, named by ID.
//
// SOURCE and TARGET are talk tables or texts, joined by ID in the source's
// order: an ID the target lacks is untranslated, an ID only the target has
// is named in a warning.  An exchange file holds its pairs already (its
// obsolete entries are not checked).  The problems go to standard output
// (lines, or JSON), the summary line to standard error; the exit status is 1
// when any problem was found.
#include <cctype>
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

// One cell of a limits line: its blanks around it gone, then the quotes
// around it if it has them.
std::string_view Unquoted(std::string_view cell) {
  while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
  while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
  if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') return cell.substr(1, cell.size() - 2);
  return cell;
}

// The column (from 1, in characters) of byte `at` of a line of UTF-8.
std::size_t ColumnOf(std::string_view row, std::size_t at) {
  std::size_t column = 1;
  for (std::size_t i = 0; i < at && i < row.size(); ++i) column += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  return column;
}

// The per-ID limits of a file of two columns, an ID and its limit, as a
// spreadsheet saves them: cells separated by a comma, a semicolon (the
// spreadsheets of many locales) or a tab, the separator of each line the
// first of those in it; a byte-order mark, quotes and blanks around a cell,
// CR LF line ends and empty lines are all fine.  The first line that is not
// empty is a header exactly when its first cell does not start as a number
// (with a digit, "-" or "+"): "1:4" is a line written wrong, not a
// header, and is refused, as "ID;Max" is a header.  Every other
// line is an ID (as the decoder writes it, signed, or unsigned) and a whole
// number, and an ID comes once.  False after a note naming the line and
// column of the first line that is not.
bool ReadLimits(const char* path, std::unordered_map<std::uint32_t, std::size_t>& limits) {
  FileBytes file;
  int error = 0;
  if (!ReadWholeFile(path, file, &error)) {
    ReportReadFailure(path, error);
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  std::unordered_map<std::uint32_t, std::size_t> lineOf;
  std::size_t line = 0;
  bool first = true;
  auto refuse = [&](std::string_view row, std::size_t at, const std::string& reason) {
    PrintNote("cannot read the limits in '" + std::string(path) + "': line " + std::to_string(line) + ", column " +
              std::to_string(ColumnOf(row, at)) + ": " + reason);
    return false;
  };
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.find_first_not_of(" \t") == std::string_view::npos) continue;
    const bool header = first;
    first = false;
    // A tab before any comma or semicolon may be a blank around a cell;
    // the separator is a tab only where the line has neither of the others.
    std::size_t separator = row.find_first_of(",;");
    if (separator == std::string_view::npos) separator = row.find('\t', row.find_first_not_of(" \t"));
    const std::string_view idCell = Unquoted(row.substr(0, separator == std::string_view::npos ? row.size() : separator));
    std::uint32_t id = 0;
    if (!ParseExchangeId(idCell, id)) {
      // A header names its columns; a cell that starts as a number is an ID
      // written wrong, which is refused as on any other line.
      if (header && (idCell.empty() || (std::isdigit(static_cast<unsigned char>(idCell.front())) == 0 &&
                                        idCell.front() != '-' && idCell.front() != '+'))) {
        continue;
      }
      return refuse(row, 0, "not an ID (a decimal number) in the first cell");
    }
    if (separator == std::string_view::npos) {
      return refuse(row, row.size(), "no limit after the ID (\"ID,LIMIT\": a comma, semicolon or tab between them)");
    }
    const std::string_view rest = row.substr(separator + 1);
    const std::size_t more = rest.find(row[separator]);
    if (more != std::string_view::npos) {
      return refuse(row, separator + 1 + more, "a third cell (\"ID,LIMIT\" has two)");
    }
    std::size_t limit = 0;
    if (!ReadCount(Unquoted(rest), limit)) {
      return refuse(row, separator + 1, "the limit is not a whole number");
    }
    if (const auto [at, added] = lineOf.emplace(id, line); !added) {
      return refuse(row, 0, "ID " + FormatExchangeId(id) + " again (its limit is on line " + std::to_string(at->second) +
                                ")");
    }
    limits[id] = limit;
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

// strandel check SOURCE TARGET: the checks of a translation, entry by
// entry, named by ID.
//
// SOURCE and TARGET are talk tables or texts, joined by ID in the source's
// order: an ID the target lacks is untranslated, an ID only the target has
// is named in a warning.  The problems go to standard output (lines, or
// JSON), the summary line to standard error; the exit status is 1 when any
// problem was found.
#include <charconv>
#include <memory>
#include <unordered_map>

#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

constexpr const char* kCheckUsage =
    "strandel check [--format text|json] [--token REGEX]... [--max-length N] [--limits FILE] "
    "[--skip CHECK[,CHECK]...] [-t | -x [-e]] [-u] [-q] [--strict] SOURCE TARGET";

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
    const std::size_t comma = row.find(',');
    std::size_t id = 0;
    std::size_t limit = 0;
    const bool numbers = comma != std::string_view::npos && ReadCount(Unquoted(row.substr(0, comma)), id) &&
                         ReadCount(Unquoted(row.substr(comma + 1)), limit) && id <= 0xFFFFFFFFu;
    if (numbers) {
      limits[static_cast<std::uint32_t>(id)] = limit;
      continue;
    }
    // A negative ID is the decoder's form of IDs from 2147483648 on.
    std::int64_t negative = 0;
    const std::string_view first = comma == std::string_view::npos ? row : Unquoted(row.substr(0, comma));
    const auto [idEnd, idError] = std::from_chars(first.data(), first.data() + first.size(), negative);
    if (comma != std::string_view::npos && idError == std::errc() && idEnd == first.data() + first.size() &&
        negative < 0 && negative >= -2147483648LL && ReadCount(Unquoted(row.substr(comma + 1)), limit)) {
      limits[static_cast<std::uint32_t>(negative)] = limit;
      continue;
    }
    if (line == 1) continue;  // a header
    PrintNote("cannot read the limits in '" + std::string(path) + "': line " + std::to_string(line) +
              ": not \"ID,LIMIT\" (two whole numbers)");
    return false;
  }
  return true;
}

// The source's entries, each with the target's text of its ID.
ExchangeFile Pair(const Version& source, const Version& target, Warnings& warnings) {
  IdIndex targets(target.entries.size());
  for (std::size_t i = 0; i < target.entries.size(); ++i) targets.Add(target.entries[i].id, i);
  IdIndex sources(source.entries.size());
  ExchangeFile file;
  file.entries.reserve(source.entries.size());
  for (std::size_t i = 0; i < source.entries.size(); ++i) {
    const IdText& entry = source.entries[i];
    if (sources.Add(entry.id, i) != IdIndex::kNone) {
      warnings.Add("IDs found again in the source", "ID " + IdName(entry.id) + " (entry " + std::to_string(i + 1) +
                                                        " of the source) is there before; only the first is checked");
      continue;
    }
    ExchangeEntry& paired = file.entries.emplace_back();
    paired.id = entry.id;
    paired.source = entry.text;
    const std::size_t found = targets.Find(entry.id);
    if (found != IdIndex::kNone) {
      paired.target = target.entries[found].text;
      paired.translated = true;
    }
  }
  for (std::size_t i = 0; i < target.entries.size(); ++i) {
    const std::uint32_t id = target.entries[i].id;
    if (sources.Find(id) == IdIndex::kNone && targets.Find(id) == i) {
      warnings.Add("IDs of the target that the source lacks",
                   "ID " + IdName(id) + " (entry " + std::to_string(i + 1) + " of the target) is not in the source");
    }
  }
  return file;
}

}  // namespace

int RunCheck(int argc, const char* const* argv) {
  CommandArguments args("check", kCheckUsage, argc, argv);
  OptionFlags flags;
  bool json = false;
  std::vector<std::unique_ptr<TokenPattern>> patterns;
  CheckOptions options;
  std::string limitsPath;
  std::vector<std::string> paths;
  while (args.Next()) {
    const std::string& arg = args.arg();
    std::string value;
    if (args.isPath()) {
      paths.push_back(arg);
    } else if (arg == "-h" || arg == "--help") {
      args.Help();
      return kCommandDone;
    } else if (arg == "--format") {
      if (!args.Value(value)) break;
      if (value != "text" && value != "json") return args.Error("'--format' takes text or json, not '" + value + "'");
      json = value == "json";
    } else if (arg == "--token") {
      if (!args.Value(value)) break;
      std::string error;
      std::unique_ptr<TokenPattern> pattern = TokenPattern::Compile(value, error);
      if (pattern == nullptr) return args.Error("'--token': " + error);
      options.tokens.push_back(pattern.get());
      patterns.push_back(std::move(pattern));
    } else if (arg == "--max-length") {
      if (!args.Value(value)) break;
      if (!ReadCount(value, options.maxLength) || options.maxLength == 0) {
        return args.Error("'--max-length' takes a number of characters from 1, not '" + value + "'");
      }
    } else if (arg == "--limits") {
      if (!args.Value(limitsPath)) break;
    } else if (arg == "--skip") {
      if (!args.Value(value)) break;
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        const std::string name = value.substr(at, comma - at);
        CheckKind kind = CheckKind::kCount;
        if (!CheckKindOf(name, kind)) {
          std::string names;
          for (std::size_t i = 0; i < kCheckKinds; ++i) {
            names += (i == 0 ? "" : ", ");
            names += CheckName(static_cast<CheckKind>(i));
          }
          return args.Error("'--skip' takes checks from " + names + "; not '" + name + "'");
        }
        options.enabled[static_cast<std::size_t>(kind)] = false;
        at = comma + 1;
      }
    } else if (!args.Common(flags)) {
      return args.Error("unknown option '" + arg + "'");
    }
  }
  if (args.failed()) return kCommandError;
  if (paths.size() != 2) {
    return args.Error(paths.size() < 2 ? "needs SOURCE and TARGET" : "takes SOURCE and TARGET, not " +
                                                                          std::to_string(paths.size()) + " files");
  }
  std::unordered_map<std::uint32_t, std::size_t> limits;
  if (!limitsPath.empty()) {
    if (!ReadLimits(limitsPath.c_str(), limits)) return kCommandError;
    options.limits = &limits;
  }

  Warnings warnings;
  Version source;
  Version target;
  if (ReadVersion(paths[0].c_str(), flags, source, warnings) != kCommandDone ||
      ReadVersion(paths[1].c_str(), flags, target, warnings) != kCommandDone) {
    PrintWarnings(warnings);
    return kCommandError;
  }
  const ExchangeFile paired = Pair(source, target, warnings);
  if (EndCommandWarnings(warnings, flags)) return kCommandError;
  const CheckReport report = CheckEntries(paired, options);

  StandardOutputSink out;
  const bool written = json ? WriteCheckJson(report, out) : WriteCheckLines(report, out);
  if (!written || !out.Flush()) {
    PrintNote("cannot write the problems to standard output");
    return kCommandError;
  }
  if (!flags.quiet) PrintNote(CheckSummaryLine(report));
  return report.problems.empty() ? kCommandDone : kCommandFound;
}

}  // namespace strandel

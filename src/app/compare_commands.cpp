// Reading one version of a table for the commands that compare by ID.
#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

// Each entry views the text held in `version.strings`, so that vector must stay unchanged while
// the entries are in use. Entries are appended, so they must start out empty.
void ViewStrings(Version& version) {
  version.entries.reserve(version.strings.size());
  for (const TableString& string : version.strings) version.entries.push_back({string.id, string.text});
}

}  // namespace

bool ReadVersion(const char* path, const OptionFlags& flags, Version& version, Warnings& warnings) {
  ExchangeFormat format{};
  // The name alone decides: a talk table named x.csv goes to the exchange reader, whatever its
  // bytes are.
  if (FormatFromExtension(path, format)) {
    if (!ReadExchange(path, format, version.exchange, warnings)) return false;
    version.isExchange = true;
    // A file of one language holds its strings as translations.
    version.entries = version.exchange.hasSources ? SourcesOf(version.exchange) : TargetsOf(version.exchange);
    return true;
  }
  if (!ReadTableStrings(path, flags, version.strings, warnings)) return false;
  ViewStrings(version);
  return true;
}


bool ReadTwoVersions(const char* first, const char* second, const OptionFlags& flags, Version& a, Version& b,
                     Warnings& warnings) {
  ExchangeFormat format{};
  // One exchange name is enough to read both files singly: with a.po and b.tlk, ReadVersion still
  // takes b.tlk as a table.
  if (FormatFromExtension(first, format) || FormatFromExtension(second, format)) {
    // When the first file fails, the second is never opened and `b` stays as it was.
    return ReadVersion(first, flags, a, warnings) && ReadVersion(second, flags, b, warnings);
  }
  if (!ReadTwoTableStrings(first, second, flags, a.strings, b.strings, warnings)) return false;
  ViewStrings(a);
  ViewStrings(b);
  return true;
}

// This only adds warnings; failing the import is left to the caller's handling of --strict.
void WarnAboutCheckedProblems(const ExchangeFile& file, Warnings& warnings) {
  CheckOptions options;
  for (const CheckKind kind : {CheckKind::kUntranslated, CheckKind::kFuzzy, CheckKind::kIdentical}) {
    // `enabled` is indexed by the numeric value of the CheckKind.
    options.enabled[static_cast<std::size_t>(kind)] = false;
  }
  const CheckReport report = CheckEntries(file, options);
  for (const Problem& problem : report.problems) {
    warnings.Add("problems the checks found",
                 "ID " + IdName(problem.id) + ": " + std::string(CheckName(problem.kind)) + ": " + problem.message);
  }
}

}  // namespace strandel

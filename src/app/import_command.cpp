// strandel import EXCHANGE SOURCE OUTPUT: the translation of an exchange
// file brought back as a talk table in SOURCE's order, with SOURCE's IDs.
//
// Each ID of SOURCE takes the exchange file's translation of that ID; an
// untranslated entry (and a fuzzy one, unless --use-fuzzy) takes what
// --untranslated says: the source text (the default), an empty string, or
// nothing at all: the run fails with every such ID named.  Warnings name
// each ID of the exchange file that SOURCE lacks, each translated entry
// whose recorded source text is not SOURCE's (the translation may be
// stale), and each string the table cannot hold as it is.
#include <string>
#include <unordered_map>

#include "app/compare_commands.h"
#include "app/exchange_commands.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool WriteTable(const char* output, const EntryList& entries) {
  const std::unique_ptr<TalkTableEncoder> encoder = MakePackedEncoder(entries);
  encoder->CollectCharacters();
  encoder->BuildTree();
  TableLimit limit = encoder->AssignCodes();
  if (limit == TableLimit::kFits) limit = encoder->CompressStrings();
  if (limit != TableLimit::kFits) {
    PrintNote("cannot write '" + std::string(output) +
              "': the strings are more than a talk table's 32-bit offsets and sizes can hold");
    return false;
  }
  encoder->CreateBinary();
  encoder->SerializeTree();
  OutputFile out;
  if (!out.Open(output) || !encoder->Write(out) || !out.Commit()) {
    ReportWriteFailure(output, out.reason());
    return false;
  }
  return true;
}

}  // namespace

int RunImport(const CommandOptions& options) {
  const char* exchange = options.paths[0];
  const char* source = options.paths[1];
  const char* output = options.paths[2];
  ExchangeFormat format{};
  if (!ExchangeFormatOf(options, exchange, format)) return kCommandError;
  std::string guard;
  if (CheckOutputGuards(source, output, true, options.flags, guard) != kSuccess) return CommandUsageError(guard);
  if (IsSameFile(exchange, output)) {
    return CommandUsageError(std::string("ERROR: Output path is the input file. ") + output);
  }

  Warnings warnings;
  ExchangeFile file;
  if (!ReadExchange(exchange, format, file, warnings)) return kCommandError;
  std::vector<TableString> strings;
  if (!ReadTableStrings(source, options.flags, strings, warnings)) {
    PrintWarnings(warnings);
    return kCommandError;
  }

  // The exchange file's entries by ID: the first of an ID counts.
  std::unordered_map<std::uint32_t, std::size_t> entryOf;
  entryOf.reserve(file.entries.size());
  for (std::size_t i = 0; i < file.entries.size(); ++i) {
    const ExchangeEntry& entry = file.entries[i];
    if (entry.obsolete) continue;
    if (!entryOf.emplace(entry.id, i).second) {
      warnings.Add("IDs that come again in the exchange file",
                   "ID " + FormatExchangeId(entry.id) + " comes again in '" + exchange +
                       "'; only its first entry is used");
    }
  }
  std::unordered_map<std::uint32_t, bool> inSource;
  inSource.reserve(strings.size());
  for (const TableString& string : strings) inSource.emplace(string.id, true);
  for (const ExchangeEntry& entry : file.entries) {
    if (entry.obsolete || inSource.count(entry.id) != 0) continue;
    warnings.Add("IDs the source lacks", "ID " + FormatExchangeId(entry.id) + " of '" + exchange +
                                             "' is not in the source; it is left out");
  }

  EntryList entries;
  ExchangeFile checked;  // under --strict, the translations taken, for the checks
  std::size_t translated = 0, fuzzyLeft = 0, untranslated = 0;
  for (const TableString& string : strings) {
    const auto found = entryOf.find(string.id);
    const ExchangeEntry* entry = found == entryOf.end() ? nullptr : &file.entries[found->second];
    const std::u16string id = Wide(FormatExchangeId(string.id));
    if (entry != nullptr && HasTranslation(*entry, options.useFuzzy)) {
      if (file.hasSources && entry->source != string.text) {
        warnings.Add("translations of another source text",
                     "ID " + FormatExchangeId(string.id) +
                         ": the exchange file's source text is not the source's; the translation may be stale");
      }
      entries.emplace_back(id, entry->target);
      ++translated;
      if (options.flags.strict) {
        // The checks of `check` judge this pair against the source as it is.
        ExchangeEntry& pair = checked.entries.emplace_back();
        pair.id = string.id;
        pair.source = string.text;
        pair.target = entry->target;
        pair.translated = true;
      }
      continue;
    }
    if (entry != nullptr && entry->translated) ++fuzzyLeft;
    ++untranslated;
    if (options.untranslated == Untranslated::kFail) {
      warnings.Add("untranslated IDs", "ID " + FormatExchangeId(string.id) + " is not translated" +
                                           (entry != nullptr && entry->translated ? " (fuzzy; --use-fuzzy takes it)" : ""));
      continue;
    }
    entries.emplace_back(id, options.untranslated == Untranslated::kSource ? std::u16string_view(string.text)
                                                                            : std::u16string_view());
  }
  // A string that the table cannot hold as it is (U+0000 ends a string).
  CheckEntries(entries, true, warnings);

  if (options.untranslated == Untranslated::kFail && untranslated != 0) {
    PrintWarnings(warnings);
    PrintNote("--untranslated=fail: " + std::to_string(untranslated) + " entries are not translated; nothing was written");
    return kCommandProblems;
  }
  if (options.flags.strict) WarnAboutCheckedProblems(checked, warnings);
  if (EndCommandWarnings(warnings, options)) return kCommandProblems;
  if (entries.empty()) {
    PrintNote("cannot write '" + std::string(output) + "': the source has no entry");
    return kCommandError;
  }
  if (!WriteTable(output, entries)) return kCommandError;
  if (!options.flags.quiet) {
    std::string line = "imported " + std::to_string(translated) + " of " + std::to_string(entries.size()) +
                       " entries into " + output;
    if (untranslated != 0) {
      line += "; " + std::to_string(untranslated) + " untranslated " +
              (options.untranslated == Untranslated::kSource ? "kept the source text" : "left empty");
    }
    if (fuzzyLeft != 0) line += " (" + std::to_string(fuzzyLeft) + " fuzzy; --use-fuzzy takes them)";
    PrintNote(line);
  }
  return kCommandDone;
}

}  // namespace strandel

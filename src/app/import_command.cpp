// strandel import EXCHANGE... SOURCE OUTPUT: the translation of an exchange
// file (or of the parts of a split one, read as one) brought back as a talk
// table in SOURCE's order, with SOURCE's IDs.
//
// Each ID of SOURCE takes the exchange file's translation of that ID; an
// untranslated entry (and a fuzzy one, unless --use-fuzzy) takes what
// --untranslated says: the source text (the default), an empty string, or
// nothing at all: the run fails with every such ID named.  Warnings name
// each ID of the exchange file that SOURCE lacks, each translated entry
// whose recorded source text is not SOURCE's (the translation may be
// stale), and each string the table cannot hold as it is.
#include <algorithm>
#include <string>
#include <utility>
#include <unordered_map>

#include "app/compare_commands.h"
#include "app/exchange_commands.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

// The ID as the text layouts write it (FormatExchangeId: the 32-bit value
// as a signed decimal number), as code units in `units`, without a string
// made for it.
std::u16string_view IdUnits(std::uint32_t id, char16_t (&units)[12]) {
  const auto value = static_cast<std::int32_t>(id);
  std::uint32_t magnitude = value < 0 ? 0u - id : id;
  std::size_t at = 12;
  do {
    units[--at] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) units[--at] = u'-';
  return std::u16string_view(units + at, 12 - at);
}

// The table of `entries`, compiled as -c compiles, into `out`.
bool CompileTable(const char* output, const EntryList& entries, ByteSink& out) {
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
  return encoder->Write(out);
}

// The exchange file's entry of each ID of the source.  Tables and the files
// made from them list their IDs rising, as a rule: then each is found by a
// walk along the entries as the source's IDs rise; any other order goes
// through a map (the first entry of an ID counts).  Obsolete entries are
// never found.
class EntryFinder {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  EntryFinder(const ExchangeFile& file, const std::vector<TableString>& strings) : file_(file) {
    bool rising = true;
    std::uint32_t last = 0;
    bool any = false;
    for (const ExchangeEntry& entry : file.entries) {
      if (entry.obsolete) continue;
      if (any && entry.id <= last) rising = false;
      last = entry.id;
      any = true;
    }
    for (std::size_t i = 1; rising && i < strings.size(); ++i) rising = strings[i].id > strings[i - 1].id;
    rising_ = rising;
    if (rising_) return;
    entryOf_.reserve(file.entries.size());
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
      if (file.entries[i].obsolete) continue;
      if (!entryOf_.emplace(file.entries[i].id, i).second) repeated_.emplace_back(file.entries[i].id, i);
    }
  }
  // The IDs that come again, once for each time after their first, with
  // the index of that entry.
  const std::vector<std::pair<std::uint32_t, std::size_t>>& repeated() const { return repeated_; }
  // The index of the entry of `id`, or kNone; with rising IDs, asked for in
  // the source's order.
  std::size_t Find(std::uint32_t id) {
    if (!rising_) {
      const auto found = entryOf_.find(id);
      return found == entryOf_.end() ? kNone : found->second;
    }
    const auto& entries = file_.entries;
    while (at_ < entries.size() && (entries[at_].obsolete || entries[at_].id < id)) ++at_;
    return at_ < entries.size() && entries[at_].id == id ? at_ : kNone;
  }
  // Whether entry `i` is the first of its ID.
  bool IsFirst(std::size_t i) const { return rising_ || entryOf_.find(file_.entries[i].id)->second == i; }

 private:
  const ExchangeFile& file_;
  bool rising_ = false;
  std::size_t at_ = 0;
  std::unordered_map<std::uint32_t, std::size_t> entryOf_;
  std::vector<std::pair<std::uint32_t, std::size_t>> repeated_;
};

// The comparison of each translated entry's source text with the source's,
// made as the source is decoded, so that neither text is kept past it: a
// translated entry takes the translation, and the source's string is not
// needed (unless --strict checks the pair).  Only for an exchange file whose
// IDs rise (the entries found by a search of them); the filter sees each ID
// of the source once a pass (its IDs rise too), and a second pass (a table
// decoded again after its ranges) finds the comparison made.
class SourceComparison final : public StringFilter {
 public:
  enum State : std::uint8_t { kNotCompared, kSame, kDiffers };

  SourceComparison(ExchangeFile& file, const CommandOptions& options)
      : file_(file), options_(options), states_(file.entries.size(), kNotCompared) {
    ids_.reserve(file.entries.size());
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
      if (!file.entries[i].obsolete) ids_.emplace_back(file.entries[i].id, i);
    }
  }
  // Whether the IDs of the exchange file's entries (obsolete ones aside)
  // rise: then each is found by a search.
  bool usable() const {
    for (std::size_t i = 1; i < ids_.size(); ++i) {
      if (ids_[i].first <= ids_[i - 1].first) return false;
    }
    return true;
  }
  // The comparison made of entry `i`, if any.
  State state(std::size_t i) const { return states_[i]; }

  bool Keep(std::uint32_t id, std::u16string_view text) const override {
    const auto found = std::lower_bound(ids_.begin(), ids_.end(), std::make_pair(id, std::size_t{0}));
    if (found == ids_.end() || found->first != id) return true;
    ExchangeEntry& entry = file_.entries[found->second];
    if (!HasTranslation(entry, options_.useFuzzy)) return true;
    State& state = states_[found->second];
    if (state == kNotCompared) {
      state = file_.hasSources && entry.hasSource && entry.source != text ? kDiffers : kSame;
      std::u16string().swap(entry.source);  // not compared again
    }
    return options_.flags.strict;
  }

 private:
  ExchangeFile& file_;
  const CommandOptions& options_;
  std::vector<std::pair<std::uint32_t, std::size_t>> ids_;  // rising
  // Written for distinct entries from several threads at once: one byte
  // each, never shared.
  mutable std::vector<State> states_;
};

bool WriteTable(const char* output, const EntryList& entries) {
  OutputFile out;
  if (!out.Open(output)) {
    ReportWriteFailure(output, out.reason());
    return false;
  }
  if (!CompileTable(output, entries, out)) {
    if (out.error() != 0) ReportWriteFailure(output, out.reason());
    return false;
  }
  if (!out.Commit()) {
    ReportWriteFailure(output, out.reason());
    return false;
  }
  return true;
}

// import -d: the table compiled in memory and decoded by -d's own renderer
// into the text, so the text is exactly what -d would write of the table.
// Its warnings (strings the layout cannot give back) join `warnings` before
// the file is committed.
bool WriteText(const char* output, const EntryList& entries, const CommandOptions& options, Warnings& warnings,
               bool& refused) {
  MemorySink table;
  if (!CompileTable(output, entries, table)) return false;
  TalkTableLists lists;
  if (!OpenTalkTable(table.bytes.data(), table.bytes.size(), lists)) return false;
  OutputFile file;
  BufferedSink buffered(file);
  TextRenderer renderer(ChooseLayout(options.flags.xml, options.flags.nesting), false, buffered, &warnings,
                        TextFormOf(options.flags));
  if (!file.Open(output)) {
    ReportWriteFailure(output, file.reason());
    return false;
  }
  renderer.WriteHead();
  DecodeReport report;
  if (!DecodeTalkTable(lists, renderer, DecodeOptions(), report) || !renderer.WriteTail() || !buffered.Flush()) {
    ReportWriteFailure(output, file.reason());
    return false;
  }
  if (EndCommandWarnings(warnings, options)) {
    refused = true;
    return false;
  }
  if (!file.Commit()) {
    ReportWriteFailure(output, file.reason());
    return false;
  }
  return true;
}

}  // namespace

int RunImport(const CommandOptions& options) {
  // The exchange files (one, or the parts of a split export, in order), the
  // source, the output.
  const std::vector<const char*> exchanges(options.paths.begin(), options.paths.end() - 2);
  const char* source = options.paths[options.paths.size() - 2];
  const char* output = options.paths.back();
  if (RefusedAsExchangeFile("import", source)) return kCommandError;
  std::vector<ExchangeFormat> formats(exchanges.size());
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    if (!ExchangeFormatOf(options, exchanges[i], formats[i])) return kCommandError;
  }
  std::string guard;
  if (CheckOutputGuards(source, output, !options.textOutput, options.flags, guard) != kSuccess) {
    return CommandUsageError(guard);
  }
  for (const char* exchange : exchanges) {
    if (IsSameFile(exchange, output)) {
      return CommandUsageError(std::string("ERROR: Output path is the input file. ") + output);
    }
  }

  Warnings warnings;
  ExchangeFile file;
  // Where each file's entries start, to name the file of an entry.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    ExchangeFile part;
    if (!ReadExchange(exchanges[i], formats[i], part, warnings)) return kCommandError;
    starts.push_back(file.entries.size());
    if (i == 0) {
      file = std::move(part);
      continue;
    }
    file.hasSources = file.hasSources && part.hasSources;
    file.entries.insert(file.entries.end(), std::make_move_iterator(part.entries.begin()),
                        std::make_move_iterator(part.entries.end()));
  }
  auto fileOf = [&](std::size_t entry) {
    std::size_t k = 0;
    while (k + 1 < starts.size() && starts[k + 1] <= entry) ++k;
    return exchanges[k];
  };
  SourceComparison comparison(file, options);
  const bool compareAsDecoded = comparison.usable();
  std::vector<TableString> strings;
  if (!ReadTableStrings(source, options.flags, strings, warnings, compareAsDecoded ? &comparison : nullptr)) {
    PrintWarnings(warnings);
    return kCommandError;
  }

  // The exchange file's entries by ID: the first of an ID counts.
  EntryFinder finder(file, strings);
  for (const auto& [id, at] : finder.repeated()) {
    warnings.Add("IDs that come again in the exchange file",
                 "ID " + FormatExchangeId(id) + " comes again in '" + fileOf(at) + "'; only its first entry is used");
  }
  EntryList entries;
  ExchangeFile checked;  // under --strict, the translations taken, for the checks
  std::size_t translated = 0, fuzzyLeft = 0, untranslated = 0;
  std::vector<bool> named(file.entries.size(), false);  // the entries whose ID the source has
  for (TableString& string : strings) {
    const std::size_t found = finder.Find(string.id);
    ExchangeEntry* entry = found == EntryFinder::kNone ? nullptr : &file.entries[found];
    if (entry != nullptr) named[found] = true;
    char16_t idUnits[12];
    const std::u16string_view id = IdUnits(string.id, idUnits);
    if (entry != nullptr && HasTranslation(*entry, options.useFuzzy)) {
      const SourceComparison::State compared =
          compareAsDecoded ? comparison.state(found) : SourceComparison::kNotCompared;
      const bool differs = compared == SourceComparison::kNotCompared
                               ? file.hasSources && entry->hasSource && entry->source != string.text
                               : compared == SourceComparison::kDiffers;
      if (differs) {
        warnings.Add("translations of another source text",
                     "ID " + FormatExchangeId(string.id) +
                         ": the exchange file's source text is not the source's; the translation may be stale");
      }
      if (options.flags.strict) {
        // The checks of `check` judge this pair against the source as it is.
        ExchangeEntry& pair = checked.entries.emplace_back();
        pair.id = string.id;
        pair.source = std::move(string.text);
        pair.target = entry->target;
        pair.translated = true;
      }
      // The strings stay in `file` and `strings` until the table is written;
      // the source texts compared are not needed again.
      entries.AddBorrowed(entries.StoreCopy(id), entry->target);
      std::u16string().swap(string.text);
      ++translated;
      continue;
    }
    if (entry != nullptr && entry->translated) ++fuzzyLeft;
    ++untranslated;
    if (options.untranslated == Untranslated::kFail) {
      warnings.Add("untranslated IDs", "ID " + FormatExchangeId(string.id) + " is not translated" +
                                           (entry != nullptr && entry->translated ? " (fuzzy; --use-fuzzy takes it)" : ""));
      continue;
    }
    entries.AddBorrowed(entries.StoreCopy(id), options.untranslated == Untranslated::kSource
                                              ? std::u16string_view(string.text)
                                              : std::u16string_view());
  }
  // The IDs of the exchange file that the source lacks, in the file's order.
  for (std::size_t i = 0; i < file.entries.size(); ++i) {
    const ExchangeEntry& entry = file.entries[i];
    // A later entry of an ID that came before was named as such.
    if (entry.obsolete || named[i] || !finder.IsFirst(i)) continue;
    warnings.Add("IDs the source lacks", "ID " + FormatExchangeId(entry.id) + " of '" + fileOf(i) +
                                             "' is not in the source; it is left out");
  }
  // A string that the table cannot hold as it is (U+0000 ends a string).
  CheckEntries(entries, true, warnings);

  if (options.untranslated == Untranslated::kFail && untranslated != 0) {
    PrintWarnings(warnings);
    PrintNote("--untranslated=fail: " + Counted(untranslated, "entry is", "entries are") +
              " not translated; nothing was written");
    return kCommandProblems;
  }
  if (options.flags.strict) WarnAboutCheckedProblems(checked, warnings);
  if (entries.empty()) {
    PrintWarnings(warnings);
    PrintNote("cannot write '" + std::string(output) + "': the source has no entry");
    return kCommandError;
  }
  if (options.textOutput) {
    bool refused = false;
    if (!WriteText(output, entries, options, warnings, refused)) return refused ? kCommandProblems : kCommandError;
  } else {
    if (EndCommandWarnings(warnings, options)) return kCommandProblems;
    if (!WriteTable(output, entries)) return kCommandError;
  }
  if (!options.flags.quiet) {
    std::string line = "imported " + std::to_string(translated) + " of " + Counted(entries.size(), "entry", "entries") +
                       " into " + output;
    if (untranslated != 0) {
      line += "; " + std::to_string(untranslated) + " untranslated " +
              (options.untranslated == Untranslated::kSource ? "kept the source text" : "left empty");
    }
    if (fuzzyLeft != 0) {
      line += " (" + std::to_string(fuzzyLeft) + " fuzzy; --use-fuzzy takes " + (fuzzyLeft == 1 ? "it)" : "them)");
    }
    PrintNote(line);
  }
  return kCommandDone;
}

}  // namespace strandel

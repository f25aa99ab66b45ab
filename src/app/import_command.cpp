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
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <unordered_map>

#include "app/compare_commands.h"
#include "app/exchange_commands.h"
#include "app/import_entries.h"
#include "encode/encode.h"
#include "io/io.h"
#include "text/text.h"

namespace strandel {

namespace {

// The most code units of an ID as the text layouts write it: a sign and
// ten digits.
constexpr std::size_t kIdUnits = 11;

// The ID as the text layouts write it (FormatExchangeId: the 32-bit value
// as a signed decimal number), as code units from `at` on (kIdUnits at
// most), without a string made for it.
std::u16string_view WriteIdUnits(std::uint32_t id, char16_t* at) {
  char16_t units[kIdUnits];
  const auto value = static_cast<std::int32_t>(id);
  std::uint32_t magnitude = value < 0 ? 0u - id : id;
  std::size_t from = kIdUnits;
  do {
    units[--from] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) units[--from] = u'-';
  std::copy(units + from, units + kIdUnits, at);
  return std::u16string_view(at, kIdUnits - from);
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

  EntryFinder(const ImportEntries& entries, const std::vector<TableString>& strings) : entries_(entries) {
    bool rising = true;
    std::uint32_t last = 0;
    bool any = false;
    for (const ImportEntry& entry : entries) {
      if (entry.obsolete) continue;
      if (any && entry.id <= last) rising = false;
      last = entry.id;
      any = true;
    }
    for (std::size_t i = 1; rising && i < strings.size(); ++i) rising = strings[i].id > strings[i - 1].id;
    rising_ = rising;
    if (rising_) return;
    entryOf_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].obsolete) continue;
      if (!entryOf_.emplace(entries[i].id, i).second) repeated_.emplace_back(entries[i].id, i);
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
    while (at_ < entries_.size() && (entries_[at_].obsolete || entries_[at_].id < id)) ++at_;
    return at_ < entries_.size() && entries_[at_].id == id ? at_ : kNone;
  }
  // Whether entry `i` is the first of its ID.
  bool IsFirst(std::size_t i) const { return rising_ || entryOf_.find(entries_[i].id)->second == i; }

 private:
  const ImportEntries& entries_;
  bool rising_ = false;
  std::size_t at_ = 0;
  std::unordered_map<std::uint32_t, std::size_t> entryOf_;
  std::vector<std::pair<std::uint32_t, std::size_t>> repeated_;
};

// The comparison of each translation's recorded source text (as the
// import keeps it: SameSourceText) with the source's, made as the source is
// decoded, so that the source's string of a translated entry is not kept
// past it (unless --strict checks the pair).  Only for exchange files whose
// IDs rise (the entries found by a search of them); the filter sees each ID
// of the source once a pass (its IDs rise too), and a second pass (a table
// decoded again after its ranges) finds the comparison made.  The decoding
// threads only read the entries and each write their own entries' states.
class SourceComparison final : public StringFilter {
 public:
  enum State : std::uint8_t { kNotCompared, kSame, kDiffers };

  SourceComparison(const ImportEntries& entries, const DigestKey& key, bool hasSources, bool strict)
      : entries_(entries),
        key_(key),
        hasSources_(hasSources),
        strict_(strict),
        states_(entries.size(), kNotCompared) {
    ids_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].obsolete) ids_.emplace_back(entries[i].id, static_cast<std::uint32_t>(i));
    }
  }
  // Whether the IDs of the exchange file's entries (obsolete ones aside)
  // rise: then each is found by a search.  A list too long for the 32-bit
  // places of the search is not searched.
  bool usable() const {
    if (entries_.size() > 0xFFFFFFFFu) return false;
    for (std::size_t i = 1; i < ids_.size(); ++i) {
      if (ids_[i].first <= ids_[i - 1].first) return false;
    }
    return true;
  }
  // The comparison made of entry `i`, if any.
  State state(std::size_t i) const { return states_[i]; }

  bool Keep(std::uint32_t id, std::u16string_view text) const override {
    const std::size_t found = Search(id);
    if (found == ids_.size() || ids_[found].first != id) return true;
    const ImportEntry& entry = entries_[ids_[found].second];
    if (!entry.taken) return true;
    State& state = states_[ids_[found].second];
    if (state == kNotCompared) {
      state = hasSources_ && entry.hasSource && !SameSourceText(entry, key_, text) ? kDiffers : kSame;
    }
    return strict_;
  }

 private:
  // The first place in `ids_` whose ID is not below `id`.  Each decoding
  // thread asks for rising IDs, most of them the very next entry's, so the
  // search starts where that thread's last one ended: forward from there in
  // steps that double, then by halves between the last two steps; an ID
  // below the start is searched for from the beginning.  The start is only
  // a guess (any value gives the same answer), kept for each thread.
  std::size_t Search(std::uint32_t id) const {
    thread_local std::size_t start = 0;
    const std::size_t n = ids_.size();
    std::size_t from = 0;
    std::size_t to = start < n ? start : n;
    if (start < n && ids_[start].first <= id) {
      from = start;
      std::size_t step = 1;
      to = from + step;
      while (to < n && ids_[to].first < id) {
        from = to;
        step *= 2;
        to = n - from > step ? from + step : n;
      }
      // The place is now between `from` and `to`: `to` itself when no ID
      // before it is `id` or above.
    }
    const auto found = std::lower_bound(ids_.begin() + static_cast<std::ptrdiff_t>(from),
                                        ids_.begin() + static_cast<std::ptrdiff_t>(to), id,
                                        [](const std::pair<std::uint32_t, std::uint32_t>& a, std::uint32_t b) {
                                          return a.first < b;
                                        });
    start = static_cast<std::size_t>(found - ids_.begin());
    return start;
  }

  const ImportEntries& entries_;
  DigestKey key_;
  bool hasSources_;
  bool strict_;
  LargeVector<std::pair<std::uint32_t, std::uint32_t>> ids_;  // rising; the index of each entry
  // Written for distinct entries from several threads at once: one byte
  // each, never shared.
  mutable LargeVector<State> states_;
};

// Whether CheckEntries may have anything to say of the entries of an
// import, whose IDs are the source's, each written as the decoder writes it
// (WriteIdUnits): then it warns only of the null ID, of an ID given again
// (which only IDs that do not rise can be) and of a string that holds
// U+0000.  The IDs were seen as the entries were made (`idsRise`); the
// strings are looked through here in parts side by side, where
// CheckEntries would go through every entry on one thread to find, as a
// rule, nothing.
bool EntriesNeedChecks(const EntryList& entries, bool idsRise) {
  if (!idsRise) return true;
  // Four code units at a time: a word of four units holds a zero unit
  // exactly when subtracting one from each unit borrows into the top bit of
  // a unit whose own top bit was clear.
  auto holdsNul = [](std::u16string_view text) {
    constexpr std::uint64_t kOnes = 0x0001000100010001ull;
    constexpr std::uint64_t kTops = 0x8000800080008000ull;
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (((word - kOnes) & ~word & kTops) != 0) return true;
    }
    for (; i < text.size(); ++i) {
      if (text[i] == u'\0') return true;
    }
    return false;
  };
  constexpr std::size_t kEntriesPerPart = 16384;
  const std::size_t parts = ThreadsFor(entries.size(), kEntriesPerPart, 4);
  std::vector<char> found(parts, 0);  // a byte a part: never one written by two
  RunInParts(parts, [&](std::size_t part) {
    const std::size_t begin = entries.size() * part / parts, end = entries.size() * (part + 1) / parts;
    for (std::size_t i = begin; i < end && found[part] == 0; ++i) found[part] = holdsNul(entries[i].text) ? 1 : 0;
  });
  return std::find(found.begin(), found.end(), 1) != found.end();
}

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
  // What the import needs of the entries of every file, in order, taken
  // from each reader as it reads (the file's own entries are never held
  // whole), each file's bytes let go of as soon as it is read.
  ImportEntries taken;
  bool hasSources = true;
  // The key of the digests of the recorded source texts, drawn for the run.
  const DigestKey key = DrawDigestKey();
  // Where each file's entries start, to name the file of an entry.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    ExchangeFile part;
    ImportTaker taker(options.useFuzzy, key);
    if (!ReadExchangeTaken(exchanges[i], formats[i], part, taker, warnings)) return kCommandError;
    starts.push_back(taken.size());
    hasSources = hasSources && part.hasSources;
    taker.MoveInto(taken);
  }
  auto fileOf = [&](std::size_t entry) {
    std::size_t k = 0;
    while (k + 1 < starts.size() && starts[k + 1] <= entry) ++k;
    return exchanges[k];
  };
  SourceComparison comparison(taken, key, hasSources, options.flags.strict);
  const bool compareAsDecoded = comparison.usable();
  std::vector<TableString> strings;
  if (!ReadTableStrings(source, options.flags, strings, warnings, compareAsDecoded ? &comparison : nullptr)) {
    PrintWarnings(warnings);
    return kCommandError;
  }

  // The exchange file's entries by ID: the first of an ID counts.
  EntryFinder finder(taken, strings);
  for (const auto& [id, at] : finder.repeated()) {
    warnings.Add("IDs that come again in the exchange file",
                 "ID " + FormatExchangeId(id) + " comes again in '" + fileOf(at) + "'; only its first entry is used");
  }
  EntryList entries;
  ExchangeFile checked;  // under --strict, the translations taken, for the checks
  std::size_t translated = 0, fuzzyLeft = 0, untranslated = 0;
  std::vector<bool> named(taken.size(), false);  // the entries whose ID the source has
  // The entries' ID texts, one after the other, in one block made at once
  // for all of them (so that no view into it moves): not a copy each in the
  // entry list's storage, whose blocks come from the allocator, which would
  // then have to sort out the many small strings let go of before.
  LargeVector<char16_t> idText(kIdUnits * strings.size());
  std::size_t idEnd = 0;
  // Whether the IDs of the entries rise (as signed numbers, the decoder's
  // order), none of them the null ID: the one thing besides U+0000 that
  // CheckEntries could say of them (see EntriesNeedChecks).
  bool idsRise = true;
  std::int64_t lastId = std::numeric_limits<std::int64_t>::min();
  auto add = [&](std::uint32_t value, std::u16string_view id, std::u16string_view text) {
    const std::int64_t signedId = static_cast<std::int32_t>(value);
    idsRise = idsRise && value != 0xFFFFFFFFu && signedId > lastId;
    lastId = signedId;
    entries.AddBorrowed(id, text);
  };
  for (TableString& string : strings) {
    const std::size_t found = finder.Find(string.id);
    ImportEntry* entry = found == EntryFinder::kNone ? nullptr : &taken[found];
    if (entry != nullptr) named[found] = true;
    const std::u16string_view id = WriteIdUnits(string.id, idText.data() + idEnd);
    idEnd += id.size();
    if (entry != nullptr && entry->taken) {
      const SourceComparison::State compared =
          compareAsDecoded ? comparison.state(found) : SourceComparison::kNotCompared;
      const bool differs = compared == SourceComparison::kNotCompared
                               ? hasSources && entry->hasSource && !SameSourceText(*entry, key, string.text)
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
      // The strings stay in `taken` and `strings` until the table is
      // written; the source texts compared are not needed again.
      add(string.id, id, entry->target);
      std::u16string().swap(string.text);
      ++translated;
      continue;
    }
    if (entry != nullptr && entry->fuzzyLeft) ++fuzzyLeft;
    ++untranslated;
    if (options.untranslated == Untranslated::kFail) {
      warnings.Add("untranslated IDs", "ID " + FormatExchangeId(string.id) + " is not translated" +
                                           (entry != nullptr && entry->fuzzyLeft ? " (fuzzy; --use-fuzzy takes it)" : ""));
      continue;
    }
    add(string.id, id,
        options.untranslated == Untranslated::kSource ? std::u16string_view(string.text) : std::u16string_view());
  }
  // The IDs of the exchange file that the source lacks, in the file's order.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const ImportEntry& entry = taken[i];
    // A later entry of an ID that came before was named as such.
    if (entry.obsolete || named[i] || !finder.IsFirst(i)) continue;
    warnings.Add("IDs the source lacks", "ID " + FormatExchangeId(entry.id) + " of '" + fileOf(i) +
                                             "' is not in the source; it is left out");
  }
  // A string that the table cannot hold as it is (U+0000 ends a string).
  if (EntriesNeedChecks(entries, idsRise)) CheckEntries(entries, true, warnings);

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
  // The strings of the exchange files: given back one by one, the hundreds
  // of thousands of a large file took about as long as the check of every
  // entry, for nothing.
  LeaveToProcessEnd(taken);
  return kCommandDone;
}

}  // namespace strandel

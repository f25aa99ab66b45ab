// strandel update EXCHANGE NEW_SOURCE OUTPUT: a translation carried into a
// new version of the source, by ID.
//
// The exchange file holds the translation of the old version; NEW_SOURCE is
// the new version (a talk table, a text, or an exchange file's sources).
// Same ID and same source keeps the translation as it was; same ID and a
// changed source keeps it, marked fuzzy, with the source it was made from
// recorded (PO's "#| msgid"); a new ID is untranslated; an ID the new
// source lacks stays as an obsolete entry (PO's "#~"), or goes with
// --drop-obsolete (one without a translation has nothing to keep and goes
// anyway).  No text is matched by similarity.  OUTPUT is written in
// the format its name (or --format) gives, staged: a failed run leaves an
// existing file as it was.  The counts go to standard error, each entry of
// the output counted once by what it holds.
#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

// Blocks of the writers' usual size (a quarter of a megabyte of PO), on the
// writers' usual threads: with a third one formatting, the thread that
// writes the file (the system's copy into it, most of the work) was slower.
constexpr std::size_t kUpdateEntriesPerBlock = 1024;

}  // namespace

int RunUpdate(const CommandOptions& options) {
  const char* exchange = options.paths[0];
  const char* source = options.paths[1];
  const char* output = options.paths[2];
  ExchangeFormat inFormat{};
  if (!FormatFromExtension(exchange, inFormat)) {
    return CommandUsageError(std::string("update: ") + exchange +
                             ": the format is not known from the name; end it in .po, .pot, .xlf, .xliff, .csv, "
                             ".tsv or .json");
  }
  ExchangeFormat outFormat{};
  if (!ExchangeFormatOf(options, output, outFormat)) return kCommandError;
  if (!FormatIsBuilt(outFormat)) {
    return CommandUsageError("update: this build cannot write " + std::string(FormatName(outFormat)));
  }
  std::string guard;
  if (CheckOutputGuards(source, output, false, options.flags, guard) != kSuccess) return CommandUsageError(guard);
  if (IsSameFile(exchange, output) && !options.flags.force) {
    return CommandUsageError(std::string("update: the output is the exchange file; -f replaces it. ") + output);
  }

  Warnings warnings;
  ExchangeFile old;
  // Written as PO, the kept entries of a PO file go out as the lines they
  // had where those are the writer's own (ExchangeEntry::poLines): the
  // file stays mapped until the output is written.
  InputFile oldInput;
  const bool keepLines = outFormat == ExchangeFormat::kPo;
  // A new source that may be a talk table is opened while the exchange
  // file is read (OpenSourceTable needs nothing of it and prints nothing):
  // what either has to say comes out as when one is read after the other,
  // the exchange file's failure first and alone.  Only a regular file: a
  // pipe's writer may wait for this run to fail first.
  ExchangeFormat sourceFormat{};
  const bool mayBeTable = !FormatFromExtension(source, sourceFormat);
  OpenedSourceTable opened;
  bool haveOld = false;
  if (mayBeTable && InspectPath(source, 0).regular) {
    RunSideBySide([&] { haveOld = ReadExchangeMapped(exchange, inFormat, keepLines, old, oldInput, warnings); },
                  [&] { OpenSourceTable(source, opened); });
  } else {
    haveOld = ReadExchangeMapped(exchange, inFormat, keepLines, old, oldInput, warnings);
    if (haveOld && mayBeTable) OpenSourceTable(source, opened);
  }
  if (!haveOld) return kCommandError;
  // ".json" names two forms.  A translation read from the structured one is
  // written back in it unless --format says otherwise: the flat one has no
  // place for the sources, the fuzzy marks and the obsolete entries that an
  // update records.
  if (!options.hasFormat && inFormat == ExchangeFormat::kJson && outFormat == ExchangeFormat::kJson && old.hasSources) {
    outFormat = ExchangeFormat::kJsonStructured;
  }
  // ".xlf" likewise names both versions of XLIFF: a 2.0 document stays 2.0.
  if (!options.hasFormat && inFormat == ExchangeFormat::kXliff12 && outFormat == ExchangeFormat::kXliff12 && old.xliff20) {
    outFormat = ExchangeFormat::kXliff20;
  }
  // The new source's strings as the update takes them: a table's only
  // where they differ from the old sources (OpenSourceTable, DecodeSourceTableFor), a text's
  // as they were read, an exchange file's sources copied out of it.
  std::vector<TableString> strings;
  std::vector<bool> sameAsOld;
  IdJoin join;
  SourceTableRead table = SourceTableRead::kNotATable;
  if (mayBeTable) {
    table = DecodeSourceTableFor(source, opened, options.flags, old, strings, sameAsOld, join, warnings);
    if (table == SourceTableRead::kFailed) {
      PrintWarnings(warnings);
      return kCommandError;
    }
  }
  if (table == SourceTableRead::kNotATable) {
    Version version;
    if (!ReadVersion(source, options.flags, version, warnings)) {
      PrintWarnings(warnings);
      return kCommandError;
    }
    strings = std::move(version.strings);
    if (version.isExchange) {
      strings.reserve(version.entries.size());
      for (const IdText& entry : version.entries) strings.push_back({entry.id, std::u16string(entry.text)});
    }
  }
  UpdateCounts counts;
  UpdatePlan plan;
  const bool fromTable = table == SourceTableRead::kRead;
  PlanUpdate(old, strings, options.dropObsolete, counts, warnings, plan, fromTable ? &sameAsOld : nullptr,
             fromTable ? &join : nullptr);
  join = IdJoin();

  // The entries go to the writer from where the plan names them, block by
  // block on the writers' threads: the old file's entries are neither moved
  // nor copied.  The blocks go straight to the output file, which holds
  // whole blocks already.  A CSV file's columns depend on every entry
  // (LayoutFromAllEntries): it is written from the file put together.
  OutputFile out;
  bool written = false;
  if (!LayoutFromAllEntries(outFormat)) {
    ExchangeFile head;
    head.sourceLanguage = std::move(old.sourceLanguage);
    head.targetLanguage = std::move(old.targetLanguage);
    head.poHeader = std::move(old.poHeader);
    head.hasTargets = true;
    UpdatedEntries entries(old, strings, plan, kUpdateEntriesPerBlock);
    std::size_t count = 0;
    written = out.Open(output) && WriteExchangeBlocks(outFormat, head, entries, 0, out, warnings, count);
  } else {
    old = UpdatedFile(std::move(old), std::move(strings), plan);
    old.hasTargets = true;
    BufferedSink buffered(out);
    written = out.Open(output) && WriteExchange(outFormat, old, buffered, warnings) && buffered.Flush();
  }
  if (!written) {
    PrintWarnings(warnings);
    ReportWriteFailure(output, out.reason());
    return kCommandError;
  }
  // The kept lines were copied from the mapping as the output was written:
  // the exchange file cut short meanwhile gave zeros in their place.
  if (oldInput.Damaged()) {
    ReportReadFailure(exchange, EIO);
    return kCommandError;
  }
  // Under --strict a warning (a string the format cannot carry) fails the
  // run before the output is committed.
  if (EndCommandWarnings(warnings, options)) return kCommandProblems;
  // Nothing reads the exchange file any more: its mapping is given back
  // while the output is flushed to the disk, not by the process's end.
  bool committed = false;
  RunSideBySide([&] { committed = out.Commit(); }, [&] { oldInput.Release(); });
  if (!committed) {
    ReportWriteFailure(output, out.reason());
    return kCommandError;
  }
  if (!options.flags.quiet) {
    std::string line = UpdateSummaryLine(counts);
    // A flat JSON file has no place for an untranslated, fuzzy or obsolete
    // entry: it holds the translations alone (the warnings named those of
    // the obsolete ones and the fuzzy marks it lost).
    if (outFormat == ExchangeFormat::kJson) {
      line += "; the flat JSON file holds " +
              Counted(counts.kept + counts.fuzzy + counts.stillFuzzy, "translation", "translations") + " alone";
    }
    PrintNote(line);
  }
  // A million entries hold millions of blocks: left to the end of the
  // process when it ends with this command, otherwise given back on threads
  // side by side, not one by one on the way out.
  LeaveToProcessEnd(old);
  LeaveToProcessEnd(strings);
  ReleaseEntries(old);
  return kCommandDone;
}

}  // namespace strandel

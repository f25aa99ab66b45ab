// What the commands share: the one dispatch by format, reading an exchange
// file, usage errors and the end of the warnings, and the command word's
// entry point.
#include <cerrno>
#include <string>

#include "app/exchange_commands.h"
#include "io/io.h"

namespace strandel {

// The writer and the reader of each format.  One reader takes both XLIFF
// versions (by the document's namespace); in a build without the XML
// parser it says that it cannot read XLIFF.
bool WriteExchange(ExchangeFormat format, const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  switch (format) {
    case ExchangeFormat::kPo:
      return WritePo(file, false, out, warnings);
    case ExchangeFormat::kPot:
      return WritePo(file, true, out, warnings);
    case ExchangeFormat::kCsv:
      return WriteCsv(file, out, warnings);
    case ExchangeFormat::kTsv:
      return WriteTsv(file, out, warnings);
    case ExchangeFormat::kJson:
      return WriteJson(file, out, warnings);
    case ExchangeFormat::kJsonStructured:
      return WriteJsonStructured(file, out, warnings);
    case ExchangeFormat::kXliff12:
      return WriteXliff12(file, out, warnings);
    case ExchangeFormat::kXliff20:
      return WriteXliff20(file, out, warnings);
  }
  return false;
}

namespace {

using Reader = ExchangeReadStatus (*)(const std::uint8_t*, std::size_t, ExchangeFile&, Warnings&);

Reader ReaderOf(ExchangeFormat format) {
  switch (format) {
    case ExchangeFormat::kPo:
    case ExchangeFormat::kPot:
      return ReadPo;
    case ExchangeFormat::kCsv:
      return ReadCsv;
    case ExchangeFormat::kTsv:
      return ReadTsv;
    case ExchangeFormat::kJson:
    case ExchangeFormat::kJsonStructured:
      return ReadJson;
    case ExchangeFormat::kXliff12:
    case ExchangeFormat::kXliff20:
      return ReadXliff;
  }
  return nullptr;
}

}  // namespace

bool FormatIsBuilt(ExchangeFormat format) { return ReaderOf(format) != nullptr; }

namespace {

// The reader of `format`, or null after the note that this build has none.
Reader ReaderFor(const char* path, ExchangeFormat format, bool keepLines) {
  Reader reader = ReaderOf(format);
  if (reader == nullptr) {
    PrintNote("cannot read '" + std::string(path) + "': this build has no " + std::string(FormatName(format)) +
              " reader");
    return nullptr;
  }
  if (keepLines && reader == ReadPo) reader = ReadPoKeepingLines;
  return reader;
}

void ReportReadFault(const char* path, const ExchangeReadStatus& status) {
  std::string place;
  if (status.line != 0) place += "line " + std::to_string(status.line) + ", ";
  if (status.column != 0) place += "column " + std::to_string(status.column) + ", ";
  if (!place.empty()) place = place.substr(0, place.size() - 2) + ": ";
  PrintNote("cannot read '" + std::string(path) + "': " + place + status.reason);
}

}  // namespace

bool ReadExchange(const char* path, ExchangeFormat format, ExchangeFile& file, Warnings& warnings) {
  const Reader reader = ReaderFor(path, format, false);
  if (reader == nullptr) return false;
  FileBytes bytes;
  int error = 0;
  if (!ReadWholeFile(path, bytes, &error)) {
    ReportReadFailure(path, error);
    return false;
  }
  const ExchangeReadStatus status = reader(bytes.data(), bytes.size(), file, warnings);
  if (!status.ok) ReportReadFault(path, status);
  return status.ok;
}

bool ReadExchangeMapped(const char* path, ExchangeFormat format, bool keepLines, ExchangeFile& file,
                        InputFile& input, Warnings& warnings) {
  const Reader reader = ReaderFor(path, format, keepLines);
  if (reader == nullptr) return false;
  int error = 0;
  if (!MapWholeFile(path, input, &error)) {
    ReportReadFailure(path, error);
    return false;
  }
  const ExchangeReadStatus status = reader(input.data(), input.size(), file, warnings);
  // A mapped file cut short while it was parsed showed zeros in place of
  // its lost pages: refused as a file that shrank while read is, whatever
  // the parse made of those zeros.
  if (input.Damaged()) {
    ReportReadFailure(path, EIO);
    return false;
  }
  if (!status.ok) ReportReadFault(path, status);
  return status.ok;
}

bool ReadExchangeTaken(const char* path, ExchangeFormat format, ExchangeFile& file, EntryTaker& taker,
                       Warnings& warnings, ReadExchangeIntoFunction reader) {
  if (ReaderFor(path, format, false) == nullptr) return false;
  InputFile input;
  int error = 0;
  if (!MapWholeFile(path, input, &error)) {
    ReportReadFailure(path, error);
    return false;
  }
  const ExchangeReadStatus status = reader(format, input.data(), input.size(), file, taker, warnings);
  // As in ReadExchangeMapped: lost pages read as zeros, whatever the reader
  // made of them.
  const bool damaged = input.Damaged();
  input.Release();
  if (damaged) {
    ReportReadFailure(path, EIO);
    return false;
  }
  if (!status.ok) ReportReadFault(path, status);
  return status.ok;
}

bool RefusedAsExchangeFile(std::string_view command, const char* path) {
  ExchangeFormat format{};
  if (!FormatFromExtension(path, format)) return false;
  CommandUsageError(std::string(command) + ": " + path +
                    " is an exchange file; a talk table or a text is read here (strandel update EXCHANGE SOURCE "
                    "OUTPUT writes an exchange file in another format)");
  return true;
}

bool ExchangeFormatOf(const CommandOptions& options, const char* path, ExchangeFormat& format) {
  if (options.hasFormat) {
    format = options.format;
    return true;
  }
  if (FormatFromExtension(path, format)) return true;
  CommandUsageError(std::string(path) +
                    ": the format is not known from the name; end it in .po, .pot, .xlf, .xliff, .csv, .tsv or "
                    ".json, or give --format NAME");
  return false;
}

int CommandUsageError(const std::string& line) {
  PrintNote(line);
  PrintNote("see strandel --help");
  return kCommandError;
}

bool EndCommandWarnings(Warnings& warnings, const CommandOptions& options) {
  const bool warned = warnings.size() != 0;
  PrintWarnings(warnings);
  if (!options.flags.strict || !warned) return false;
  PrintNote("--strict: the warnings above fail the run; nothing was written");
  return true;
}

int RunCommand(int argc, const char* const* argv) {
  const CommandOptions options = ParseCommandOptions(argc, argv);
  if (options.help) {
    PrintHelp();
    return kCommandDone;
  }
  if (!options.error.empty()) return CommandUsageError(options.error);
  // The commands print nothing on standard output but stats' lines; what the
  // readers they share with -c would print as progress is not printed.
  SetConsoleMode(ConsoleMode{true, false});
  switch (options.word) {
    case CommandWord::kExport:
      return RunExport(options);
    case CommandWord::kImport:
      return RunImport(options);
    case CommandWord::kStats:
      return RunStats(options);
    case CommandWord::kDiff:
      return RunDiff(options);
    case CommandWord::kUpdate:
      return RunUpdate(options);
    case CommandWord::kCheck:
      return RunCheck(options);
    case CommandWord::kNone:
      break;
  }
  return kCommandError;
}

}  // namespace strandel

// What the commands share: the one dispatch by format, reading an exchange
// file, usage errors and the end of the warnings, and the command word's
// entry point.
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

bool ReadExchangeInto(const char* path, ExchangeFormat format, ExchangeFile& file, FileBytes& bytes, bool keepLines,
                      Warnings& warnings) {
  Reader reader = ReaderOf(format);
  if (reader == nullptr) {
    PrintNote("cannot read '" + std::string(path) + "': this build has no " + std::string(FormatName(format)) +
              " reader");
    return false;
  }
  if (keepLines && reader == ReadPo) reader = ReadPoKeepingLines;
  int error = 0;
  if (!ReadWholeFile(path, bytes, &error)) {
    ReportReadFailure(path, error);
    return false;
  }
  const ExchangeReadStatus status = reader(bytes.data(), bytes.size(), file, warnings);
  if (!status.ok) {
    std::string place;
    if (status.line != 0) place += "line " + std::to_string(status.line) + ", ";
    if (status.column != 0) place += "column " + std::to_string(status.column) + ", ";
    if (!place.empty()) place = place.substr(0, place.size() - 2) + ": ";
    PrintNote("cannot read '" + std::string(path) + "': " + place + status.reason);
    return false;
  }
  return true;
}

}  // namespace

bool ReadExchange(const char* path, ExchangeFormat format, ExchangeFile& file, Warnings& warnings) {
  FileBytes bytes;
  return ReadExchangeInto(path, format, file, bytes, false, warnings);
}

bool ReadExchangeKeepingLines(const char* path, ExchangeFormat format, ExchangeFile& file, FileBytes& bytes,
                              Warnings& warnings) {
  return ReadExchangeInto(path, format, file, bytes, true, warnings);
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

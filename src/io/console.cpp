// Progress and result lines on standard output, notes on standard error.
//
// Each line is flushed as soon as it is complete: a conversion of a large
// table takes a while, and the user (or a script reading the pipe) should see
// which stage is running.  Counts are formatted here as plain digits so that
// no locale can group or translate them.
#include <cstring>
#include <iostream>
#include <string>

#include "io/io.h"

namespace strandel {

namespace {

ConsoleMode g_mode;

void WriteLine(std::ostream& stream, std::string_view prefix, std::string_view line) {
  stream.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.put('\n');
  stream.flush();
}

}  // namespace

void SetConsoleMode(const ConsoleMode& mode) { g_mode = mode; }

void PrintLine(std::string_view line) {
  if (g_mode.quiet) return;
  PrintResultLine(line);
}

void PrintResultLine(std::string_view line) { WriteLine(g_mode.toStderr ? std::cerr : std::cout, {}, line); }

bool ResultLinesWritten() {
  const std::ostream& stream = g_mode.toStderr ? std::cerr : std::cout;
  return !stream.fail();
}

void PrintCount(std::string_view label, std::uint64_t count) {
  std::string line(label);
  line += std::to_string(count);
  PrintLine(line);
}

void PrintNote(std::string_view line) {
  // Standard output first: its lines and the note then appear in the order
  // they were made when both streams go to one terminal.
  std::cout.flush();
  WriteLine(std::cerr, "strandel: ", line);
}

void ReportReadFailure(std::string_view path, int error) {
  PrintNote("cannot read '" + std::string(path) + "': " + DescribeError(error));
}

void ReportWriteFailure(std::string_view path, int error) { ReportWriteFailure(path, DescribeError(error)); }

void ReportWriteFailure(std::string_view path, std::string_view reason) {
  PrintNote("cannot write '" + std::string(path) + "': " + std::string(reason));
}

// A command's data on standard output, through the same stream as the
// lines, so the two never overtake each other.
bool StandardOutputSink::Write(const std::uint8_t* data, std::size_t size) {
  std::cout.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(std::cout);
}

bool StandardOutputSink::Flush() {
  std::cout.flush();
  return static_cast<bool>(std::cout);
}

void PrintWarnings(Warnings& warnings) {
  for (const std::string& line : warnings.TakeLines()) PrintNote(line);
}

// ---------------------------------------------------------------------------
// The system's words for an error code.

std::string DescribeError(int error) {
  // strerror's text is copied at once: the buffer it returns may be reused
  // by the next call.
  return std::string(std::strerror(error));
}

}  // namespace strandel

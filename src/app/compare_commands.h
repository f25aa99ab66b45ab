// The commands that compare by ID (diff, update, check): what they share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "compare/compare.h"

namespace strandel {

// Exit statuses of the commands: done (nothing differs, no problem), some
// difference or problem found, a usage or input error.
enum CommandStatus : int { kCommandDone = 0, kCommandFound = 1, kCommandError = 2 };

// One version of a table as a command reads it: its entries by ID, as views
// of texts that the other members keep.
struct Version {
  std::vector<IdText> entries;
  bool table = false;  // a talk table (else a text in a layout)
  FileBytes file;
  std::u16string units;
  EntryList list;
  FileBytes decoded;  // a table's texts, as its decoder wrote them
};

// Reads `path`: a talk table when its bytes start as one does ("GFF "),
// else a text in the layout and encoding `flags` choose, as -c reads it.
// kCommandDone, or kCommandError after a note that says why.
int ReadVersion(const char* path, const OptionFlags& flags, Version& version, Warnings& warnings);

// The arguments of a command, read one by one: options (the command's own,
// and the layout options of the texts it reads) and paths.
class CommandArguments {
 public:
  CommandArguments(std::string_view command, std::string_view usage, int argc, const char* const* argv)
      : command_(command), usage_(usage), argv_(argv, argv + argc) {}
  // The next argument, or false at the end.  A lone "-" and anything not
  // starting with "-" is a path; "--" makes every later argument a path.
  bool Next();
  bool isPath() const { return path_; }
  const std::string& arg() const { return arg_; }
  // The value of an option given as "--name=VALUE" or "--name VALUE" (the
  // next argument); false (after a usage error) when there is none.
  bool Value(std::string& value);
  // Whether the option was given as "--name=VALUE".
  bool hasValue() const { return hasInlineValue_; }
  // Options every command takes: -t, -x, -e, -u (the layout of its texts),
  // -q, --strict, -f.  True when `arg()` was one of them.
  bool Common(OptionFlags& flags);
  // "strandel: diff: REASON", then the usage line; the status to exit with.
  int Error(const std::string& reason) const;
  // -h, --help: the usage line on standard output.
  void Help() const;
  bool failed() const { return failed_; }

 private:
  std::string command_;
  std::string usage_;
  std::vector<std::string> argv_;
  std::size_t next_ = 0;
  std::string arg_;
  std::string inlineValue_;
  bool hasInlineValue_ = false;
  bool path_ = false;
  bool onlyPaths_ = false;
  mutable bool failed_ = false;
};

// Ends a command's warnings: printed, and true (after a note) when
// --strict makes them fail it.
bool EndCommandWarnings(Warnings& warnings, const OptionFlags& flags);

int RunDiff(int argc, const char* const* argv);
int RunCheck(int argc, const char* const* argv);

}  // namespace strandel

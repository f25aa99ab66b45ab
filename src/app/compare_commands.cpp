// The arguments of the commands that compare by ID, and what ends them.
#include "app/compare_commands.h"
#include "io/io.h"

namespace strandel {

bool CommandArguments::Next() {
  hasInlineValue_ = false;
  if (failed_ || next_ >= argv_.size()) return false;
  arg_ = argv_[next_++];
  path_ = onlyPaths_ || arg_.empty() || arg_[0] != '-' || arg_ == "-";
  if (!onlyPaths_ && arg_ == "--") {
    onlyPaths_ = true;
    return Next();
  }
  if (!path_ && arg_.rfind("--", 0) == 0) {
    const std::size_t equals = arg_.find('=');
    if (equals != std::string::npos) {
      inlineValue_ = arg_.substr(equals + 1);
      hasInlineValue_ = true;
      arg_.resize(equals);
    }
  }
  return true;
}

bool CommandArguments::Value(std::string& value) {
  if (hasInlineValue_) {
    value = inlineValue_;
    hasInlineValue_ = false;
    return true;
  }
  if (next_ >= argv_.size()) {
    Error("'" + arg_ + "' needs a value");
    return false;
  }
  value = argv_[next_++];
  return true;
}

bool CommandArguments::Common(OptionFlags& flags) {
  bool* flag = nullptr;
  if (arg_ == "-t") flag = &flags.nesting;
  if (arg_ == "-x") flag = &flags.xml;
  if (arg_ == "-e") flag = &flags.standardXml;
  if (arg_ == "-u") flag = &flags.utf8;
  if (arg_ == "-q") flag = &flags.quiet;
  if (arg_ == "-f") flag = &flags.force;
  if (arg_ == "--strict") flag = &flags.strict;
  if (arg_ == "--no-walk-limit") flag = &flags.noWalkLimit;
  if (flag == nullptr) return false;
  if (hasInlineValue_) {
    Error("'" + arg_ + "' takes no value");
    return true;
  }
  *flag = true;
  return true;
}

int CommandArguments::Error(const std::string& reason) const {
  if (!failed_) {
    PrintNote(command_ + ": " + reason);
    PrintNote("usage: " + usage_);
  }
  failed_ = true;
  return kCommandError;
}

void CommandArguments::Help() const { PrintResultLine("usage: " + usage_); }

bool EndCommandWarnings(Warnings& warnings, const OptionFlags& flags) {
  const std::size_t count = warnings.size();
  PrintWarnings(warnings);
  if (!flags.strict || count == 0) return false;
  PrintNote("--strict: " + std::to_string(count) + (count == 1 ? " warning" : " warnings") + " above");
  return true;
}

bool IsCompareCommand(const char* word) {
  const std::string_view name(word);
  return name == "diff" || name == "check";
}

int RunCompareCommand(int argc, const char* const* argv) {
  const std::string_view name(argv[1]);
  if (name == "diff") return RunDiff(argc - 2, argv + 2);
  return RunCheck(argc - 2, argv + 2);
}

}  // namespace strandel

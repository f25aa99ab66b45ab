// Reading the arguments of a command word.
//
// After the word come options and paths in any order.  The single letters
// of the conversions that make sense here keep their meaning (-q, -f, and
// -t, -x, -u, -e for the texts read and written, -d for an import that
// writes a text); the long options take their value after "=" or as the
// next argument.  The first wrong option ends the reading.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "app/exchange_commands.h"

namespace strandel {

namespace {

// A language tag as BCP 47 spells it: subtags of letters and digits joined
// by "-", the first of 2 to 8 letters ("en", "pt-BR", "zh-Hant-TW").
bool IsLanguageTag(std::string_view tag) {
  // The empty test comes first because front() and back() need at least one character. With a
  // hyphen at either end refused here, the loop has only doubled hyphens left to find.
  if (tag.empty() || tag.front() == '-' || tag.back() == '-') return false;
  std::size_t first = tag.find('-');
  if (first == std::string_view::npos) first = tag.size();
  // first is the length of the leading subtag, or of the whole tag when it has no hyphen: 2 for
  // "pt-BR", while "x-abc" gives 1 and is refused.
  if (first < 2 || first > 8) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char c = tag[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    // Digits are refused in the leading subtag alone: "es-419" passes, "e1-US" does not.
    if (i < first && !letter) return false;
    if (c == '-' && i > 0 && tag[i - 1] == '-') return false;
    if (!letter && !digit && c != '-') return false;
  }
  return true;
}

// The reverse of CommandWordOf, used to put the command's name in front of an error; the spellings
// in both must stay the same.
std::string_view WordName(CommandWord word) {
  switch (word) {
    case CommandWord::kExport:
      return "export";
    case CommandWord::kImport:
      return "import";
    case CommandWord::kStats:
      return "stats";
    case CommandWord::kDiff:
      return "diff";
    case CommandWord::kUpdate:
      return "update";
    case CommandWord::kCheck:
      return "check";
    case CommandWord::kNone:
      break;
  }
  return "";
}

// Reads the arguments straight into the caller's CommandOptions, which must outlive the parser.
// The error and help fields in it double as the stop signals of the reading, so a method ends it
// by setting one of them.
class Parser {
 public:
  Parser(int argc, const char* const* argv, CommandOptions& options) : argc_(argc), argv_(argv), o_(options) {}

  void Run() {
    // Reading starts at 2 because argv[1] is the command word. The index is a member since Value
    // moves it on when an option takes the next argument.
    for (i_ = 2; i_ < argc_ && o_.error.empty() && !o_.help; ++i_) {
      const std::string_view arg = argv_[i_];
      if (arg.size() < 2 || arg[0] != '-') {
        o_.paths.push_back(argv_[i_]);
      } else if (arg[1] == '-') {
        Long(arg);
      } else {
        Letters(arg);
      }
    }
    // The checks on the whole are left out once help is asked for, so "export --help" works
    // without paths.
    if (o_.error.empty() && !o_.help) Check();
  }

 private:
  // The first error wins. Some callers go on for a few statements after reporting one, and a later
  // message must not replace it.
  void Error(std::string line) {
    if (o_.error.empty()) o_.error = std::move(line);
  }

  // The value of a long option: after "=", or the next argument.
  bool Value(std::string_view arg, std::string_view name, std::string& value) {
    // Expects an argument that Named has matched. "--split=500" gives "500", and "--split=" gives
    // an empty value and still succeeds, so judging the content is left to the caller.
    if (arg.size() > name.size() && arg[name.size()] == '=') {
      value = std::string(arg.substr(name.size() + 1));
      return true;
    }
    if (i_ + 1 >= argc_) {
      Error(std::string(name) + " needs a value");
      return false;
    }
    // The next argument is taken whatever it looks like: in "--format -q" the value is "-q".
    // Moving the index keeps Run from reading it again as an option or path.
    value = argv_[++i_];
    return true;
  }

  // The name must end the argument or be followed by "=", so "--skip" does not match
  // "--skip-empty". The size test comes before the index that relies on it.
  static bool Named(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=');
  }

  // Options shared by the commands are tried first, then those tied to one word. The word is part
  // of each condition, so an option of another command, such as --split under stats, falls through
  // to the wrong option error.
  void Long(std::string_view arg) {
    const bool exporting = o_.word == CommandWord::kExport;
    const bool importing = o_.word == CommandWord::kImport;
    std::string value;
    if (arg == "--help") {
      o_.help = true;
    } else if (arg == "--strict") {
      o_.flags.strict = true;
    } else if (arg == "--no-walk-limit") {
      o_.flags.noWalkLimit = true;
    } else if (Named(arg, "--format")) {
      if (!Value(arg, "--format", value)) return;
      // One option name has three meanings: the report's form for diff and check, a switch to JSON
      // for stats, and an exchange format for the remaining words.
      if (o_.word == CommandWord::kDiff || o_.word == CommandWord::kCheck) {
        const bool diff = o_.word == CommandWord::kDiff;
        if (value != "text" && value != "json" && !(diff && value == "csv")) {
          Error("--format " + value + (diff ? ": diff writes text, json or csv" : ": check writes text or json"));
        }
        o_.reportFormat = value;
      } else if (o_.word == CommandWord::kStats) {
        if (value == "json") {
          o_.statsJson = true;
        } else if (value != "text") {
          Error("--format " + value + ": stats writes text or json");
        }
      } else if (!FormatFromName(value, o_.format)) {
        Error("--format " + value + ": not a format (po, pot, xliff, xliff2, csv, tsv, json, json-structured)");
      } else {
        // Set only for a recognised name, which lets a format that was asked for be told from the
        // initial value of the field.
        o_.hasFormat = true;
      }
    } else if (exporting && (Named(arg, "--source-lang") || Named(arg, "--target-lang"))) {
      const bool source = Named(arg, "--source-lang");
      if (!Value(arg, source ? "--source-lang" : "--target-lang", value)) return;
      if (!IsLanguageTag(value)) {
        Error(std::string(source ? "--source-lang " : "--target-lang ") + value +
              ": not a BCP 47 language tag (such as en, fr or pt-BR)");
        return;
      }
      (source ? o_.sourceLanguage : o_.targetLanguage) = value;
    } else if (exporting && arg == "--skip-empty") {
      o_.skipEmpty = true;
    } else if (exporting && arg == "--skip-translated") {
      o_.skipTranslated = true;
    } else if (exporting && arg == "--skip-untranslated") {
      o_.skipUntranslated = true;
    } else if (exporting && Named(arg, "--split")) {
      if (!Value(arg, "--split", value)) return;
      std::size_t rows = 0;
      // from_chars stops at the first character that is no digit, so "12x" reads 12 and is caught
      // by comparing end with the end of the text. Empty, negative and overflowing values fail
      // through ec, and 0 is refused separately.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), rows);
      if (ec != std::errc() || end != value.data() + value.size() || rows == 0) {
        Error("--split " + value + ": the number of rows per file must be a whole number from 1");
        return;
      }
      o_.splitRows = rows;
    } else if (importing && Named(arg, "--untranslated")) {
      if (!Value(arg, "--untranslated", value)) return;
      if (value == "source") {
        o_.untranslated = Untranslated::kSource;
      } else if (value == "empty") {
        o_.untranslated = Untranslated::kEmpty;
      } else if (value == "fail") {
        o_.untranslated = Untranslated::kFail;
      } else {
        Error("--untranslated=" + value + ": choose from source, empty or fail");
      }
    } else if (importing && arg == "--use-fuzzy") {
      o_.useFuzzy = true;
    } else if (o_.word == CommandWord::kDiff || o_.word == CommandWord::kUpdate || o_.word == CommandWord::kCheck) {
      Comparing(arg);
    } else {
      Error("wrong option " + std::string(arg));
    }
  }

  // The options of diff, update and check.
  void Comparing(std::string_view arg) {
    // Long has already tried the shared options, so what arrives here is particular to diff,
    // update or check, or wrong.
    std::string value;
    const CommandWord word = o_.word;
    if (word == CommandWord::kDiff && arg == "--ids-only") {
      o_.idsOnly = true;
    } else if (word == CommandWord::kDiff && (Named(arg, "--color") || Named(arg, "--colour"))) {
      // Alone it means always; a value only after "=", so that the path
      // after it is never taken for one.
      const std::size_t equals = arg.find('=');
      // "--color" gives "always" and "--color=never" gives "never"; "--color=" gives an empty
      // word, which the next test refuses.
      o_.colour = equals == std::string_view::npos ? "always" : std::string(arg.substr(equals + 1));
      if (o_.colour != "auto" && o_.colour != "always" && o_.colour != "never") {
        Error(std::string(arg) + ": choose from auto, always or never");
      }
    } else if (word == CommandWord::kUpdate && arg == "--drop-obsolete") {
      o_.dropObsolete = true;
    } else if (word == CommandWord::kCheck && Named(arg, "--token")) {
      // The option may be repeated: each use adds one more pattern, kept as given.
      if (Value(arg, "--token", value)) o_.tokens.push_back(value);
    } else if (word == CommandWord::kCheck && Named(arg, "--max-length")) {
      if (!Value(arg, "--max-length", value)) return;
      // The number is read straight into the option, so "12x" leaves 12 there; the error recorded
      // below is what marks it as invalid.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o_.maxLength);
      if (ec != std::errc() || end != value.data() + value.size() || o_.maxLength == 0) {
        Error("--max-length " + value + ": the most characters of a translation, a whole number from 1");
      }
    } else if (word == CommandWord::kCheck && Named(arg, "--limits")) {
      // The result can be ignored because Value has recorded the error itself. A second --limits
      // replaces the first.
      Value(arg, "--limits", o_.limits);
    } else if (word == CommandWord::kCheck && Named(arg, "--skip")) {
      if (!Value(arg, "--skip", value)) return;
      // "a,b" gives "a" with at moving to 2, then "b" with at moving to 4, past the size of 3. The
      // test is <= so that the end position is visited too: "a," gives "a" and an empty name.
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        o_.skipped.push_back(value.substr(at, comma - at));
        at = comma + 1;
      }
    } else {
      Error("wrong option " + std::string(arg));
    }
  }

  void Letters(std::string_view arg) {
    // Letters take effect from left to right until one stops the reading: "-hz" shows the help,
    // "-zh" reports the wrong option.
    for (const char letter : arg.substr(1)) {
      switch (letter) {
        case 'q':
          o_.flags.quiet = true;
          break;
        case 'f':
          o_.flags.force = true;
          break;
        case 't':
          o_.flags.nesting = true;
          break;
        case 'x':
          o_.flags.xml = true;
          break;
        case 'u':
          o_.flags.utf8 = true;
          break;
        case 'e':
          o_.flags.standardXml = true;
          break;
        case 'd':
          // -d means text output here and not a direction, so it is accepted for import alone.
          if (o_.word != CommandWord::kImport) {
            Error("wrong option " + std::string(arg));
            return;
          }
          o_.textOutput = true;
          break;
        case 'h':
          o_.help = true;
          return;
        default:
          Error("wrong option " + std::string(arg));
          return;
      }
    }
  }

  // These rules depend on all the arguments together and so wait until the reading is over; "-e
  // -x" is as good as "-xe".
  void Check() {
    if (o_.flags.standardXml && !o_.flags.xml) return Error("-e needs -x");
    const std::size_t paths = o_.paths.size();
    switch (o_.word) {
      case CommandWord::kExport:
        if (paths < 2) return Error("export needs SOURCE [TARGET] OUTPUT");
        // Index 3 is the fourth path, the first one too many, and exists because more than three
        // were counted.
        if (paths > 3) return Error(std::string("too many paths: ") + o_.paths[3]);
        if (o_.skipTranslated && o_.skipUntranslated) {
          return Error("--skip-translated and --skip-untranslated together leave out every entry");
        }
        break;
      case CommandWord::kImport:
        // There is no upper limit, since several exchange files may come before the source and the
        // output.
        if (paths < 3) return Error("import needs EXCHANGE SOURCE OUTPUT");
        break;
      case CommandWord::kStats:
        if (paths < 1) return Error("stats needs at least one FILE");
        break;
      case CommandWord::kDiff:
        // The message for too few paths is chosen first, so index 2 is read only when a third path
        // exists.
        if (paths != 2) return Error(paths < 2 ? "diff needs OLD NEW" : std::string("too many paths: ") + o_.paths[2]);
        // An explicit "--format text" passes. The initial value of reportFormat has to be "text"
        // as well, or --ids-only alone would be refused.
        if (o_.idsOnly && o_.reportFormat != "text") return Error("--ids-only is a format of its own: no --format with it");
        break;
      case CommandWord::kUpdate:
        if (paths < 3) return Error("update needs EXCHANGE NEW_SOURCE OUTPUT");
        if (paths > 3) return Error(std::string("too many paths: ") + o_.paths[3]);
        break;
      case CommandWord::kCheck:
        if (paths < 1) return Error("check needs SOURCE TARGET, or EXCHANGE");
        if (paths > 2) return Error(std::string("too many paths: ") + o_.paths[2]);
        break;
      case CommandWord::kNone:
        break;
    }
  }

  int argc_;
  const char* const* argv_;
  CommandOptions& o_;
  int i_ = 2;
};

}  // namespace

// The match is exact and minds case, so "./export" and "Export" give kNone and RunCommandLine
// treats them as arguments of a conversion. The argument must not be null.
CommandWord CommandWordOf(const char* arg) {
  const std::string_view word = arg;
  if (word == "export") return CommandWord::kExport;
  if (word == "import") return CommandWord::kImport;
  if (word == "stats") return CommandWord::kStats;
  if (word == "diff") return CommandWord::kDiff;
  if (word == "update") return CommandWord::kUpdate;
  if (word == "check") return CommandWord::kCheck;
  return CommandWord::kNone;
}

// Needs argc of at least 2, which RunCommandLine tests before it starts a command. The caller has
// to look at error and help before using the other fields, as reading may have stopped halfway.
CommandOptions ParseCommandOptions(int argc, const char* const* argv) {
  CommandOptions options;
  options.word = CommandWordOf(argv[1]);
  Parser(argc, argv, options).Run();
  // The command's name is added once here, so the messages above leave it out: "export --split 0"
  // reports "export: --split 0: the number of rows...".
  if (!options.error.empty()) options.error = std::string(WordName(options.word)) + ": " + options.error;
  return options;
}

}  // namespace strandel

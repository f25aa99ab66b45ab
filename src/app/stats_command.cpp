// strandel stats FILE...: how much there is to translate, and how much is.
//
// For each file one line on standard output: its entries, the words and
// characters of their source strings, and for an exchange file (known by
// its extension) the translated, fuzzy and untranslated entries with their
// share; then a total line.  --format json writes one JSON object instead.
// Talk tables and texts count their strings; obsolete entries of an
// exchange file are not counted.
#include <cstdio>
#include <string>

#include "app/exchange_commands.h"
#include "io/io.h"

namespace strandel {

namespace {

struct FileStats {
  std::string name;
  bool exchange = false;  // has translated, fuzzy and untranslated counts
  std::uint64_t entries = 0, translated = 0, fuzzy = 0, untranslated = 0;
  std::uint64_t counted = 0;  // the entries the shares are of: those of exchange files
  TextCounts counts;

  void Add(const FileStats& other) {
    entries += other.entries;
    counted += other.counted;
    // A file of one language has no such counts (its strings all count as
    // translations): the shares are of the exchange files' entries only.
    if (other.exchange) {
      translated += other.translated;
      fuzzy += other.fuzzy;
      untranslated += other.untranslated;
    }
    counts.words += other.counts.words;
    counts.characters += other.counts.characters;
    exchange = exchange || other.exchange;
  }
};

std::string Share(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

std::string TextLine(const FileStats& stats) {
  std::string line = stats.name + ": " + std::to_string(stats.entries) + " entries, " +
                     std::to_string(stats.counts.words) + " words, " + std::to_string(stats.counts.characters) +
                     " characters";
  if (stats.exchange) {
    line += "; " + std::to_string(stats.translated) + " translated (" + Share(stats.translated, stats.counted) +
            "), " + std::to_string(stats.fuzzy) + " fuzzy (" + Share(stats.fuzzy, stats.counted) + "), " +
            std::to_string(stats.untranslated) + " untranslated (" + Share(stats.untranslated, stats.counted) + ")";
  }
  return line;
}

void AppendJsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out.append(escape);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

std::string JsonObject(const FileStats& stats, bool withName) {
  std::string out = "{";
  if (withName) {
    out += "\"file\": ";
    AppendJsonString(out, stats.name);
    out += ", ";
  }
  out += "\"entries\": " + std::to_string(stats.entries) + ", \"words\": " + std::to_string(stats.counts.words) +
         ", \"characters\": " + std::to_string(stats.counts.characters);
  if (stats.exchange) {
    out += ", \"translated\": " + std::to_string(stats.translated) + ", \"fuzzy\": " + std::to_string(stats.fuzzy) +
           ", \"untranslated\": " + std::to_string(stats.untranslated);
  }
  return out + "}";
}

bool CountFile(const CommandOptions& options, const char* path, FileStats& stats, Warnings& warnings) {
  stats.name = path;
  ExchangeFormat format{};
  if (!FormatFromExtension(path, format)) {
    std::vector<TableString> strings;
    if (!ReadTableStrings(path, options.flags, strings, warnings)) return false;
    stats.entries = strings.size();
    for (const TableString& string : strings) CountText(string.text, stats.counts);
    return true;
  }
  ExchangeFile file;
  if (!ReadExchange(path, format, file, warnings)) return false;
  // A file of one language holds translations only: nothing to count as
  // translated or not.
  stats.exchange = file.hasSources;
  for (const ExchangeEntry& entry : file.entries) {
    if (entry.obsolete) continue;
    ++stats.entries;
    CountText(file.hasSources ? entry.source : entry.target, stats.counts);
    if (!entry.translated) {
      ++stats.untranslated;
    } else if (entry.fuzzy) {
      ++stats.fuzzy;
    } else {
      ++stats.translated;
    }
  }
  if (stats.exchange) stats.counted = stats.entries;
  return true;
}

}  // namespace

int RunStats(const CommandOptions& options) {
  Warnings warnings;
  std::vector<FileStats> all;
  FileStats total;
  total.name = "total";
  for (const char* path : options.paths) {
    FileStats stats;
    if (!CountFile(options, path, stats, warnings)) {
      PrintWarnings(warnings);
      return kCommandError;
    }
    total.Add(stats);
    all.push_back(std::move(stats));
  }
  if (EndCommandWarnings(warnings, options)) return kCommandProblems;
  if (options.statsJson) {
    std::string out = "{\"files\": [";
    for (std::size_t i = 0; i < all.size(); ++i) out += (i == 0 ? "" : ", ") + JsonObject(all[i], true);
    out += "], \"total\": " + JsonObject(total, false) + "}";
    PrintResultLine(out);
  } else {
    for (const FileStats& stats : all) PrintResultLine(TextLine(stats));
    PrintResultLine(TextLine(total));
  }
  if (!ResultLinesWritten()) {
    PrintNote("cannot write to standard output");
    return kCommandError;
  }
  return kCommandDone;
}

}  // namespace strandel

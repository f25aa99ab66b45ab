// The join of a source and an optional target by ID, in the source's order.
#include <unordered_map>

#include "exchange/exchange.h"

namespace strandel {

namespace {

bool StrictlyRising(const std::vector<TableString>& strings) {
  for (std::size_t i = 1; i < strings.size(); ++i) {
    if (strings[i].id <= strings[i - 1].id) return false;
  }
  return true;
}

void WarnTargetOnly(std::uint32_t id, JoinReport& report, Warnings& warnings) {
  ++report.targetOnlyIds;
  WarnTargetIdNotInSource(id, warnings);
}

}  // namespace

void WarnTargetIdNotInSource(std::uint32_t id, Warnings& warnings) {
  warnings.Add("target IDs the source lacks",
               "ID " + FormatExchangeId(id) + " of the target is not in the source; it is left out");
}

JoinReport JoinById(std::vector<TableString>& source, std::vector<TableString>* target, ExchangeFile& file,
                    Warnings& warnings) {
  JoinReport report;
  file.entries.clear();
  file.entries.reserve(source.size());
  file.hasTargets = target != nullptr;
  // Tables list their IDs rising, as a rule: then no ID comes twice, and the
  // two lists are joined in one walk over both.  Any other order goes
  // through a map of the source's IDs.
  const bool rising = StrictlyRising(source) && (target == nullptr || StrictlyRising(*target));
  if (rising) {
    for (TableString& string : source) {
      ExchangeEntry& entry = file.entries.emplace_back();
      entry.id = string.id;
      entry.source = std::move(string.text);
    }
    if (target == nullptr) return report;
    std::size_t at = 0;
    for (TableString& string : *target) {
      while (at < file.entries.size() && file.entries[at].id < string.id) ++at;
      if (at == file.entries.size() || file.entries[at].id != string.id) {
        WarnTargetOnly(string.id, report, warnings);
        continue;
      }
      ExchangeEntry& entry = file.entries[at];
      entry.target = std::move(string.text);
      entry.translated = true;
      ++report.translated;
    }
    return report;
  }
  // Each ID of the source once: its index among the entries.
  std::unordered_map<std::uint32_t, std::size_t> entryOf;
  entryOf.reserve(source.size());
  for (TableString& string : source) {
    if (!entryOf.emplace(string.id, file.entries.size()).second) {
      ++report.duplicateSourceIds;
      warnings.Add("source IDs that come again",
                   "ID " + FormatExchangeId(string.id) + " comes again in the source; only its first string is used");
      continue;
    }
    ExchangeEntry& entry = file.entries.emplace_back();
    entry.id = string.id;
    entry.source = std::move(string.text);
  }
  if (target == nullptr) return report;
  for (TableString& string : *target) {
    const auto found = entryOf.find(string.id);
    if (found == entryOf.end()) {
      WarnTargetOnly(string.id, report, warnings);
      continue;
    }
    ExchangeEntry& entry = file.entries[found->second];
    if (entry.translated) {
      ++report.duplicateTargetIds;
      warnings.Add("target IDs that come again",
                   "ID " + FormatExchangeId(string.id) + " comes again in the target; only its first string is used");
      continue;
    }
    entry.target = std::move(string.text);
    entry.translated = true;
    ++report.translated;
  }
  return report;
}

void CountText(std::u16string_view text, TextCounts& counts) {
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsLowSurrogate(unit) && i > 0 && IsHighSurrogate(text[i - 1])) continue;  // the pair counted once
    ++counts.characters;
    // White space of Unicode's Zs and the line and paragraph separators.
    const bool space = unit == u' ' || (unit >= u'\t' && unit <= u'\r') || unit == 0x85 || unit == 0xA0 ||
                       unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 ||
                       unit == 0x202F || unit == 0x205F || unit == 0x3000;
    if (!space && !inWord) ++counts.words;
    inWord = !space;
  }
}

}  // namespace strandel

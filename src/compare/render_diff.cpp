// A diff for people (one line a change), for scripts (JSON, CSV) and as
// IDs alone.
#include "compare/compare.h"
#include "compare/text_out.h"

namespace strandel {

namespace {

constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kPlain = "\x1b[0m";

std::string_view ChangeName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kAdded: return "added";
    case ChangeKind::kRemoved: return "removed";
    case ChangeKind::kChanged: return "changed";
  }
  return "";
}

}  // namespace

bool WriteDiffLines(const Diff& diff, bool colour, ByteSink& out) {
  TextOut text(out);
  std::string& line = text.text();
  for (const Change& change : diff.changes) {
    const std::string id = IdName(change.id);
    switch (change.kind) {
      case ChangeKind::kAdded:
        if (colour) line += kGreen;
        line += "+ ";
        line += id;
        line += "  ";
        AppendShownText(line, change.newText);
        break;
      case ChangeKind::kRemoved:
        if (colour) line += kRed;
        line += "- ";
        line += id;
        line += "  ";
        AppendShownText(line, change.oldText);
        break;
      case ChangeKind::kChanged:
        line += "~ ";
        line += id;
        line += "  ";
        if (colour) line += kRed;
        AppendShownText(line, change.oldText);
        if (colour) line += kPlain;
        line += " \u2192 ";
        if (colour) line += kGreen;
        AppendShownText(line, change.newText);
        break;
    }
    if (colour) line += kPlain;
    line.push_back('\n');
    if (!text.Spill()) return false;
  }
  return text.Flush();
}

bool WriteDiffJson(const Diff& diff, ByteSink& out) {
  TextOut text(out);
  std::string& json = text.text();
  const DiffSummary& s = diff.summary;
  json += "{\"summary\": {\"added\": " + std::to_string(s.added) + ", \"removed\": " + std::to_string(s.removed) +
          ", \"changed\": " + std::to_string(s.changed) + ", \"unchanged\": " + std::to_string(s.unchanged) +
          "},\n \"changes\": [";
  bool first = true;
  for (const Change& change : diff.changes) {
    json += first ? "\n  " : ",\n  ";
    first = false;
    json += "{\"change\": \"";
    json += ChangeName(change.kind);
    json += "\", \"id\": " + IdName(change.id);
    if (change.kind != ChangeKind::kAdded) {
      json += ", \"old\": ";
      AppendJsonString(json, change.oldText);
    }
    if (change.kind != ChangeKind::kRemoved) {
      json += ", \"new\": ";
      AppendJsonString(json, change.newText);
    }
    json += "}";
    if (!text.Spill()) return false;
  }
  json += first ? "]}\n" : "\n ]}\n";
  return text.Flush();
}

bool WriteDiffCsv(const Diff& diff, ByteSink& out) {
  TextOut text(out);
  std::string& csv = text.text();
  csv += "change,id,old,new\r\n";
  for (const Change& change : diff.changes) {
    csv += ChangeName(change.kind);
    csv += ',';
    csv += IdName(change.id);
    csv += ',';
    AppendCsvCell(csv, ToUtf8(change.oldText));
    csv += ",";
    AppendCsvCell(csv, ToUtf8(change.newText));
    csv += "\r\n";
    if (!text.Spill()) return false;
  }
  return text.Flush();
}

bool WriteDiffIds(const Diff& diff, ByteSink& out) {
  TextOut text(out);
  for (const Change& change : diff.changes) {
    text.text() += IdName(change.id) + "\n";
    if (!text.Spill()) return false;
  }
  return text.Flush();
}

}  // namespace strandel

// The problems a check found, for people (one line each) and for scripts
// (JSON).
#include "compare/compare.h"
#include "compare/text_out.h"

namespace strandel {

// Each problem becomes one line of the form "ID <id>: <check>: <message>", in the report's order.
// A report without problems adds no lines.
bool WriteCheckLines(const CheckReport& report, ByteSink& out) {
  TextOut text(out);
  for (const Problem& problem : report.problems) {
    text.text() += "ID " + IdName(problem.id) + ": ";
    text.text() += CheckName(problem.kind);
    text.text() += ": " + problem.message + "\n";
    // A failed write ends the loop here, so the problems after it are not formatted.
    if (!text.Spill()) return false;
  }
  return text.Flush();
}

bool WriteCheckJson(const CheckReport& report, ByteSink& out) {
  TextOut text(out);
  std::string& json = text.text();
  json += "{\"summary\": {\"entries\": " + std::to_string(report.entries) +
          ", \"with_problems\": " + std::to_string(report.entriesWithProblems) +
          ", \"problems\": " + std::to_string(report.problems.size());
  // Each kind gets its count, zeros included, so the summary has the same keys for any report.
  // perKind is indexed by the number of the CheckKind.
  for (std::size_t i = 0; i < kCheckKinds; ++i) {
    json += ", \"";
    json += CheckName(static_cast<CheckKind>(i));
    json += "\": " + std::to_string(report.perKind[i]);
  }
  json += "},\n \"problems\": [";
  bool first = true;
  for (const Problem& problem : report.problems) {
    json += first ? "\n  " : ",\n  ";
    first = false;
    json += "{\"id\": " + IdName(problem.id) + ", \"check\": \"";
    json += CheckName(problem.kind);
    json += "\", \"message\": ";
    AppendJsonString(json, std::string_view(problem.message));
    json += "}";
    if (!text.Spill()) return false;
  }
  // `first` still true means the list was empty: the bracket then closes at once, as "[]", and not
  // on a line of its own.
  json += first ? "]}\n" : "\n ]}\n";
  return text.Flush();
}

// With 3 problems spread over 2 of 10 entries this gives "3 problems in 2 of 10 entries".
std::string CheckSummaryLine(const CheckReport& report) {
  if (report.problems.empty()) return "no problems in " + Counted(report.entries, "entry", "entries");
  return Counted(report.problems.size(), "problem", "problems") + " in " + std::to_string(report.entriesWithProblems) +
         " of " + Counted(report.entries, "entry", "entries");
}

}  // namespace strandel

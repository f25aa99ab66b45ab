// A diff for people (one line a change), for scripts (JSON, CSV) and as
// IDs alone; a long one made in blocks on several threads.
#include <atomic>
#include <functional>

#include "compare/compare.h"
#include "compare/text_out.h"

namespace strandel {

namespace {

// Terminal colour sequences: green for new text, red for old text, and the reset that ends either.
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kPlain = "\x1b[0m";

// These names go into the JSON and CSV output as they are, so renaming one changes what scripts
// read.
std::string_view ChangeName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kAdded: return "added";
    case ChangeKind::kRemoved: return "removed";
    case ChangeKind::kChanged: return "changed";
  }
  return "";
}

// A long diff's changes are turned into text in blocks on several threads
// (FormatInBlocks) and written in order: the bytes of one pass.
constexpr std::size_t kChangesPerBlock = 1024;
constexpr std::size_t kMostThreads = 3;  // besides this thread, which writes
// Zero in either of these means not set: WriteChanges then picks the value itself.
std::atomic<std::size_t> gThreads{0};
std::atomic<std::size_t> gChangesPerBlock{0};

// `head`, each change through `one` (with its place in the list), then
// `tail`, into `out`.
bool WriteChanges(const Diff& diff, ByteSink& out, std::string_view head,
                  const std::function<void(const Change&, std::size_t, std::string&)>& one, std::string_view tail) {
  TextOut text(out);
  text.text() += head;
  const std::size_t count = diff.changes.size();
  const std::size_t perBlock = gChangesPerBlock.load() != 0 ? gChangesPerBlock.load() : kChangesPerBlock;
  const std::size_t threads =
      gThreads.load() != 0 ? gThreads.load() : ThreadsFor(count, 4 * kChangesPerBlock, kMostThreads);
  const bool written = FormatInBlocks(
      count, perBlock, threads,
      [&](std::size_t, std::size_t begin, std::size_t end, std::string& block, Warnings&) {
        // Blocks may be formatted at the same time, so `one` must write to nothing but the string
        // it is given. It gets the place in the whole list, not in the block: with blocks of 1024
        // the second block starts at 1024, and only the very first change sees 0.
        for (std::size_t i = begin; i < end; ++i) one(diff.changes[i], i, block);
      },
      [&](std::string& block, Warnings&) {
        // What stands before the block first, then the block as it is.
        return text.Flush() && (block.empty() || out.Write(reinterpret_cast<const std::uint8_t*>(block.data()),
                                                           block.size()));
      });
  if (!written) return false;
  // When there were no changes, the head may still be waiting in `text`; the tail is added behind
  // it and both go out with this flush.
  text.text() += tail;
  return text.Flush();
}

}  // namespace

// Holds for every later diff written by the process, whatever its format. Passing 0 for a value
// brings back the default choice for it.
void SetDiffBlockWriting(std::size_t threads, std::size_t changesPerBlock) {
  gThreads = threads;
  gChangesPerBlock = changesPerBlock;
}

// An added string reads "+ id  text", a removed one "- id  text", a changed one "~ id  old → new".
// AppendShownText escapes line breaks and the arrow inside the texts, so a change stays on one
// line and the bare arrow can only be the separator.
bool WriteDiffLines(const Diff& diff, bool colour, ByteSink& out) {
  return WriteChanges(
      diff, out, "",
      [colour](const Change& change, std::size_t, std::string& line) {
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
            // Red ends before the arrow, which is left uncoloured between the two texts.
            if (colour) line += kPlain;
            line += " \u2192 ";
            if (colour) line += kGreen;
            AppendShownText(line, change.newText);
            break;
        }
        // The reset stands before the line break, so no colour runs on into the next line.
        if (colour) line += kPlain;
        line.push_back('\n');
      },
      "");
}

// The summary is complete before any change is formatted, so it can go in the head, and the
// changes follow as an array.
bool WriteDiffJson(const Diff& diff, ByteSink& out) {
  const DiffSummary& s = diff.summary;
  const std::string head = "{\"summary\": {\"added\": " + std::to_string(s.added) +
                           ", \"removed\": " + std::to_string(s.removed) + ", \"changed\": " +
                           std::to_string(s.changed) + ", \"unchanged\": " + std::to_string(s.unchanged) +
                           "},\n \"changes\": [";
  return WriteChanges(
      diff, out, head,
      [](const Change& change, std::size_t i, std::string& json) {
        // The comma goes before a change, not after it: the place alone decides it, so a block
        // needs to know nothing of its neighbours or of where the list ends.
        json += i == 0 ? "\n  " : ",\n  ";
        json += "{\"change\": \"";
        json += ChangeName(change.kind);
        json += "\", \"id\": " + IdName(change.id);
        // An added string has no "old" key and a removed one no "new" key; a changed one has both.
        if (change.kind != ChangeKind::kAdded) {
          json += ", \"old\": ";
          AppendJsonString(json, change.oldText);
        }
        if (change.kind != ChangeKind::kRemoved) {
          json += ", \"new\": ";
          AppendJsonString(json, change.newText);
        }
        json += "}";
      },
      diff.changes.empty() ? "]}\n" : "\n ]}\n");
}

// Each row has all four cells: the old one is empty for an added string, the new one for a removed
// string, and the first cell tells that apart from a text that is really empty.
bool WriteDiffCsv(const Diff& diff, ByteSink& out) {
  return WriteChanges(
      diff, out, "change,id,old,new\r\n",
      [](const Change& change, std::size_t, std::string& csv) {
        csv += ChangeName(change.kind);
        csv += ',';
        csv += IdName(change.id);
        csv += ',';
        // The text is made UTF-8 first; AppendCsvCell then quotes it only if it holds a comma, a
        // quote or a line break.
        AppendCsvCell(csv, ToUtf8(change.oldText));
        csv += ",";
        AppendCsvCell(csv, ToUtf8(change.newText));
        csv += "\r\n";
      },
      "");
}

// One ID a line in the diff's order, whether added, removed or changed.
bool WriteDiffIds(const Diff& diff, ByteSink& out) {
  return WriteChanges(
      diff, out, "", [](const Change& change, std::size_t, std::string& line) { line += IdName(change.id) + "\n"; },
      "");
}

}  // namespace strandel

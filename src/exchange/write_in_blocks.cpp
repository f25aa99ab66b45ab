// The entries of a long exchange file formatted on several threads at once.
//
// Formatting an entry (UTF-16 to UTF-8, the format's escapes, its markup)
// needs nothing but the entry, so consecutive entries are cut into blocks
// and each block is formatted on whichever thread is free, into a string and
// a warnings collector of its own.  This thread takes the blocks in order,
// hands their bytes to the output and their warnings to the run's collector:
// the bytes and the warnings are those of one pass over the entries.  At
// most two blocks per thread are held at once, so memory does not grow with
// the file, and the output is written while the next blocks are formatted
// (FormatInBlocks, which the diff's output uses too).
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "exchange/exchange_internal.h"

namespace strandel::exchange_internal {

namespace {

// A block is large enough that handing it over costs nothing beside its
// formatting, and small enough that a few of them per thread stay small
// beside the file (a quarter of a megabyte of output, as a rule).
constexpr std::size_t kEntriesPerBlock = 1024;
// Two threads format about as fast as the output is written; more took
// more processor time than they saved (each thread's own memory for its
// strings, the blocks handed over) and on a busy machine made the run
// slower.
constexpr std::size_t kMostThreads = 2;

std::atomic<std::size_t> gThreads{0};
std::atomic<std::size_t> gEntriesPerBlock{0};

std::size_t ThreadsFor(std::size_t blocks) {
  std::size_t threads = gThreads.load();
  if (threads == 0) threads = std::min<std::size_t>(std::thread::hardware_concurrency(), kMostThreads);
  return std::min(threads, blocks);
}

void WriteOnThisThread(std::size_t count, std::size_t perBlock, Output& out, Warnings& warnings,
                       const WorkerBlockWriter& write, const std::function<void(std::string& text)>& ordered) {
  std::string text;
  for (std::size_t begin = 0; begin < count; begin += perBlock) {
    if (!ordered) {
      write(0, begin, std::min(count, begin + perBlock), out.buffer(), warnings);
      out.Check();
      continue;
    }
    write(0, begin, std::min(count, begin + perBlock), text, warnings);
    ordered(text);
    out.Put(text);
    text.clear();
  }
}

std::size_t EntriesPerBlock() { return gEntriesPerBlock.load() != 0 ? gEntriesPerBlock.load() : kEntriesPerBlock; }

}  // namespace

void SetBlockWriting(std::size_t threads, std::size_t entriesPerBlock) {
  gThreads = threads;
  gEntriesPerBlock = entriesPerBlock;
}

std::size_t BlockThreads(std::size_t count) {
  const std::size_t perBlock = EntriesPerBlock();
  return std::max<std::size_t>(1, ThreadsFor((count + perBlock - 1) / perBlock));
}

void WriteInBlocks(std::size_t count, Output& out, Warnings& warnings, const BlockWriter& write) {
  WriteInBlocksOn(
      count, EntriesPerBlock(), BlockThreads(count), out, warnings,
      [&](std::size_t, std::size_t begin, std::size_t end, std::string& text, Warnings& found) {
        write(begin, end, text, found);
      },
      {});
}

void WriteInBlocksOn(std::size_t count, std::size_t perBlock, std::size_t threads, Output& out, Warnings& warnings,
                     const WorkerBlockWriter& write, const std::function<void(std::string& text)>& ordered) {
  const std::size_t blocks = (count + perBlock - 1) / perBlock;
  threads = std::min(threads, blocks);
  if (threads <= 1) {
    WriteOnThisThread(count, perBlock, out, warnings, write, ordered);
    return;
  }

  FormatInBlocks(count, perBlock, threads, write, [&](std::string& text, Warnings& found) {
    if (ordered) ordered(text);
    out.Put(text);
    warnings.Append(std::move(found));
    return true;
  });
}

bool WriteWhole(FormatWriter& writer, const ExchangeFile& file, ByteSink& sink, Warnings& warnings) {
  Output out(sink);
  writer.Head(out.buffer(), warnings);
  const std::size_t count = file.entries.size();
  WriteInBlocksOn(
      count, EntriesPerBlock(), BlockThreads(count), out, warnings,
      [&](std::size_t, std::size_t begin, std::size_t end, std::string& text, Warnings& found) {
        // The entries seen a few dozen at a time, from the stack.
        constexpr std::size_t kViews = 64;
        EntryView views[kViews];
        for (std::size_t from = begin; from < end; from += kViews) {
          const std::size_t n = std::min(kViews, end - from);
          for (std::size_t i = 0; i < n; ++i) views[i] = ViewOf(file.entries[from + i]);
          writer.Entries(std::span<const EntryView>(views, n), text, found);
        }
      },
      [&](std::string& text) { writer.Ordered(text); });
  writer.Tail(count, out.buffer(), warnings);
  return out.Flush();
}

namespace {

std::unique_ptr<FormatWriter> MakeWriter(ExchangeFormat format, const ExchangeFile& file) {
  switch (format) {
    case ExchangeFormat::kPo:
      return MakePoWriter(file, false);
    case ExchangeFormat::kPot:
      return MakePoWriter(file, true);
    case ExchangeFormat::kCsv:
      return MakeCsvWriter(file, false);
    case ExchangeFormat::kTsv:
      return MakeCsvWriter(file, true);
    case ExchangeFormat::kJson:
      return MakeJsonWriter(file, false);
    case ExchangeFormat::kJsonStructured:
      return MakeJsonWriter(file, true);
    case ExchangeFormat::kXliff12:
      return MakeXliffWriter(file, false);
    case ExchangeFormat::kXliff20:
      return MakeXliffWriter(file, true);
  }
  return nullptr;
}

}  // namespace

}  // namespace strandel::exchange_internal

namespace strandel {

EntryView ViewOf(const ExchangeEntry& entry) {
  EntryView view;
  view.id = entry.id;
  view.source = entry.source;
  view.target = entry.target;
  view.previousSource = entry.previousSource;
  view.notes = entry.notes;
  view.comments = entry.comments;
  view.flags = entry.flags;
  view.hasSource = entry.hasSource;
  view.translated = entry.translated;
  view.fuzzy = entry.fuzzy;
  view.obsolete = entry.obsolete;
  view.hasPreviousSource = entry.hasPreviousSource;
  view.poLines = entry.poLines;
  view.targetInPoLines = entry.targetInPoLines;
  return view;
}

bool LayoutFromAllEntries(ExchangeFormat format) {
  return format == ExchangeFormat::kCsv || format == ExchangeFormat::kTsv;
}

bool WriteExchangeFile(ExchangeFormat format, const ExchangeFile& file, ByteSink& out, Warnings& warnings) {
  const std::unique_ptr<exchange_internal::FormatWriter> writer = exchange_internal::MakeWriter(format, file);
  return writer != nullptr && exchange_internal::WriteWhole(*writer, file, out, warnings);
}

bool WriteExchangeBlocks(ExchangeFormat format, const ExchangeFile& file, EntryBlocks& entries, std::size_t threads,
                         ByteSink& sink, Warnings& warnings, std::size_t& written) {
  written = 0;
  const std::unique_ptr<exchange_internal::FormatWriter> writer = exchange_internal::MakeWriter(format, file);
  if (writer == nullptr) return false;
  const std::size_t blocks = entries.blocks();
  if (threads == 0) threads = exchange_internal::BlockThreads(blocks * exchange_internal::EntriesPerBlock());
  threads = std::max<std::size_t>(1, std::min(threads, blocks));
  entries.Start(threads);
  std::vector<std::vector<EntryView>> views(threads);
  std::atomic<std::size_t> count{0};
  exchange_internal::Output out(sink);
  writer->Head(out.buffer(), warnings);
  exchange_internal::WriteInBlocksOn(
      blocks, 1, threads, out, warnings,
      [&](std::size_t worker, std::size_t block, std::size_t, std::string& text, Warnings& found) {
        std::vector<EntryView>& mine = views[worker];
        mine.clear();
        entries.Fill(block, worker, mine);
        count += mine.size();
        writer->Entries(mine, text, found);
      },
      [&](std::string& text) { writer->Ordered(text); });
  written = count.load();
  writer->Tail(written, out.buffer(), warnings);
  return out.Flush();
}

}  // namespace strandel

// Throughput of the conversion stages on generated tables.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRANDEL_BENCH=ON
//   cmake --build build-bench --target strandel_bench && ./build-bench/strandel_bench
//
// The generated table imitates a large localisation: many short and medium
// strings, a share of repeated strings, and an alphabet of a few thousand
// code units (as in Asian languages).
#include <benchmark/benchmark.h>

#include <random>

#include "encode/encode.h"
#include "text/text.h"
#include "tlk/tlk.h"
#include "reference/reference.h"

namespace strandel {
namespace {

EntryList MakeEntries(std::size_t count, char16_t alphabet) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> length(0, 80);
  // A skewed choice of characters so the tree gets codes of many lengths.
  std::geometric_distribution<int> pick(8.0 / alphabet);
  EntryList entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string text;
    if (i % 10 == 3 && i > 0) {
      text = entries[i / 2].text;  // repeated strings are common in real tables
    } else {
      const int n = length(rng);
      for (int k = 0; k < n; ++k) text.push_back(static_cast<char16_t>(0x20 + pick(rng) % (alphabet - 0x20)));
    }
    std::u16string id;
    for (const char c : std::to_string(i)) id.push_back(static_cast<char16_t>(c));
    entries.emplace_back(std::move(id), std::move(text));
  }
  return entries;
}

void BM_BuildTreeAllCodeUnits(benchmark::State& state) {
  CharacterTable table;
  std::mt19937 rng(7);
  for (std::uint32_t c = 0; c < 0x10000; ++c) {
    const auto times = static_cast<std::uint32_t>(1 + rng() % 50);
    for (std::uint32_t k = 0; k < times; ++k) table.Count(static_cast<char16_t>(c));
  }
  for (auto _ : state) benchmark::DoNotOptimize(BuildHuffmanTree(table));
}
BENCHMARK(BM_BuildTreeAllCodeUnits)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  const EntryList source = MakeEntries(static_cast<std::size_t>(state.range(0)), 3000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = EncodeTalkTable(source).size();
  }
  state.counters["table_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Encode)->Arg(200000)->Unit(benchmark::kMillisecond);

// Counts the bytes written to it and keeps none.
class CountingSink final : public ByteSink {
 public:
  bool Write(const std::uint8_t*, std::size_t size) override {
    bytes += size;
    return true;
  }
  std::size_t bytes = 0;
};

// The packed encoder's stages on up to `threads` threads, the file written
// into a sink that keeps nothing: the bytes must be those of one thread.
void BM_Compile(benchmark::State& state) {
  const EntryList entries = MakeEntries(static_cast<std::size_t>(state.range(0)), 3000);
  CompileCuts cuts;
  cuts.threads = static_cast<std::size_t>(state.range(1));
  cuts.textsPerThread = 1;
  CompileCuts one;
  one.threads = 1;
  MemorySink these, ofOne;
  if (RunEncoder(*MakePackedEncoder(entries, cuts), these) != TableLimit::kFits ||
      RunEncoder(*MakePackedEncoder(entries, one), ofOne) != TableLimit::kFits || these.bytes != ofOne.bytes) {
    state.SkipWithError("the threads change the bytes");
    return;
  }
  for (auto _ : state) {
    CountingSink sink;
    RunEncoder(*MakePackedEncoder(entries, cuts), sink);
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.counters["table_bytes"] = static_cast<double>(these.bytes.size());
}
BENCHMARK(BM_Compile)
    ->Args({200000, 1})
    ->Args({200000, 2})
    ->Args({200000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The -d converter's decoding and rendering, into `sink`.
bool DecodeToText(const std::vector<std::uint8_t>& file, TextLayout layout, bool reference, ByteSink& sink) {
  TalkTableLists lists;
  if (!OpenTalkTable(file.data(), file.size(), lists)) return false;
  BufferedSink buffered(sink);
  TextRenderer renderer(layout, false, buffered);
  DecodeOptions options;
  options = DecodeOptionsFor(reference ? CodePath::kReference : CodePath::kFast, options);
  DecodeReport report;
  return renderer.WriteHead() && DecodeTalkTable(lists, renderer, options, report) && renderer.WriteTail() &&
         buffered.Flush();
}

void BM_Decode(benchmark::State& state) {
  EntryList entries = MakeEntries(static_cast<std::size_t>(state.range(0)), 3000);
  const std::vector<std::uint8_t> file = EncodeTalkTable(entries);
  const auto layout = static_cast<TextLayout>(state.range(1));
  // Both decoders must give the same text before one of them is timed.
  MemorySink fast, reference;
  if (!DecodeToText(file, layout, false, fast) || !DecodeToText(file, layout, true, reference) ||
      fast.bytes != reference.bytes) {
    state.SkipWithError("the decoders disagree");
    return;
  }
  std::size_t text = 0;
  for (auto _ : state) {
    CountingSink sink;
    DecodeToText(file, layout, false, sink);
    text = sink.bytes;
  }
  state.counters["text_bytes"] = static_cast<double>(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Decode)
    ->Args({200000, static_cast<int>(TextLayout::kPlain)})
    ->Args({200000, static_cast<int>(TextLayout::kXml)})
    ->Unit(benchmark::kMillisecond);

void BM_FormatAndParse(benchmark::State& state) {
  const EntryList entries = MakeEntries(static_cast<std::size_t>(state.range(0)), 3000);
  const auto layout = static_cast<TextLayout>(state.range(1));
  for (auto _ : state) {
    std::uint32_t ignored = 0;
    std::u16string text = FormatText(entries, layout, false, ignored);
    EntryList parsed;
    ParseText(parsed, layout, text.data(), text.size());
    benchmark::DoNotOptimize(parsed.size());
  }
}
BENCHMARK(BM_FormatAndParse)
    ->Args({200000, static_cast<int>(TextLayout::kPlain)})
    ->Args({200000, static_cast<int>(TextLayout::kNesting)})
    ->Args({200000, static_cast<int>(TextLayout::kXml)})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace strandel

BENCHMARK_MAIN();

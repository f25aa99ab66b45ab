// The packed encoder: the stages of compiling, without one byte per bit.
//
// Each distinct text is found once by hashing views of the texts (its
// characters counted on the way), the codes are (bits, length) pairs, the
// stream's layout is worked out from the code lengths alone, and the texts
// are packed into words only while the file is written.  Each pass over the
// entries or the texts runs on up to four threads (CompileCuts).  Besides
// the entries, it holds one number per entry, two per distinct text and
// tables of fixed size; while the distinct texts are found, two more
// numbers per entry and the tables of the lookup; while the file is
// written, a few of its blocks.
#include <algorithm>
#include <atomic>
#include <optional>

#include "encode/encode.h"

namespace strandel {

namespace {

// The tree list has one pair per internal node: a tree of n leaves has n - 1,
// and a single leaf is still written as one pair.
std::uint64_t TreeValueCount(std::uint32_t characters) {
  return 2 * static_cast<std::uint64_t>(characters > 1 ? characters - 1 : 1);
}

class PackedEncoder final : public TalkTableEncoder {
 public:
  PackedEncoder(const EntryList& entries, const CompileCuts& cuts) : entries_(entries), cuts_(cuts) {}

  // The characters are counted while the distinct texts are found.
  std::uint32_t CollectCharacters() override {
    texts_.emplace(entries_, &table_, cuts_);
    return table_.Size();
  }
  void BuildTree() override { root_ = BuildHuffmanTree(table_); }
  TableLimit AssignCodes() override { return codes_.Assign(*root_) ? TableLimit::kFits : TableLimit::kCodeTooLong; }
  TableLimit CompressStrings() override {
    plan_ = PlanStream(entries_, *texts_, codes_, cuts_);
    return CheckTableSize(entries_.size(), TreeValueCount(table_.Size()), plan_.bits);
  }
  // The records and words are made while the file is written.
  void CreateBinary() override {}
  void SerializeTree() override { treeValues_ = strandel::SerializeTree(*root_); }
  bool Write(ByteSink& out) override {
    return WriteTalkTable(out, entries_, *texts_, plan_, treeValues_, codes_, cuts_);
  }

 private:
  const EntryList& entries_;
  const CompileCuts cuts_;
  std::optional<DistinctTexts> texts_;
  CharacterTable table_;
  std::unique_ptr<HuffmanNode> root_;
  PackedCodes codes_;
  StreamPlan plan_;
  std::vector<std::int32_t> treeValues_;
};

}  // namespace

std::size_t CompileThreads(std::size_t count, const CompileCuts& cuts) {
  return ThreadsFor(count, cuts.textsPerThread == 0 ? 1 : cuts.textsPerThread, cuts.threads == 0 ? 1 : cuts.threads);
}

void RunOverBlocks(std::size_t blocks, std::size_t threads,
                   const std::function<void(std::size_t thread, std::size_t block)>& work) {
  std::atomic<std::size_t> next{0};
  RunInParts(std::min(threads, std::max<std::size_t>(blocks, 1)), [&](std::size_t thread) {
    for (std::size_t block = next++; block < blocks; block = next++) work(thread, block);
  });
}

std::unique_ptr<TalkTableEncoder> MakePackedEncoder(const EntryList& entries, const CompileCuts& cuts) {
  return std::make_unique<PackedEncoder>(entries, cuts);
}

}  // namespace strandel

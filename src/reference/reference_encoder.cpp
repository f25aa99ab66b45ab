// The reference encoder: the stages of compiling, one byte per bit.
//
// Characters are counted with a set of the texts seen, every code and every
// compressed string is a sequence of bytes holding 0 or 1, the bits are
// packed into words one at a time and the file is assembled as its twelve
// pieces in memory.  It needs about eight bytes for every bit of the stream
// and is kept to judge the packed encoder by.
#include "reference/reference.h"

namespace strandel {

namespace {

std::uint64_t TreeValueCount(std::uint32_t characters) {
  return 2 * static_cast<std::uint64_t>(characters > 1 ? characters - 1 : 1);
}

class ReferenceEncoder final : public TalkTableEncoder {
 public:
  explicit ReferenceEncoder(const EntryList& entries) : entries_(entries) {}

  std::uint32_t CollectCharacters() override {
    table_ = strandel::CollectCharacters(entries_);
    return table_.Size();
  }
  void BuildTree() override { root_ = BuildHuffmanTree(table_); }
  TableLimit AssignCodes() override {
    reference::BitSequence path;
    path.reserve(2 * static_cast<std::size_t>(table_.Size()));
    reference::AssignCodes(root_.get(), path, codes_);
    return TableLimit::kFits;
  }
  TableLimit CompressStrings() override {
    compressed_ = reference::CompressStrings(entries_, codes_);
    std::uint64_t bits = 0;
    for (const reference::CompressedEntry& c : compressed_) bits += c.bits.size();
    return CheckTableSize(entries_.size(), TreeValueCount(table_.Size()), bits);
  }
  void CreateBinary() override {
    lists_ = reference::CreateBinary(entries_, compressed_);
    std::vector<reference::CompressedEntry>().swap(compressed_);
  }
  void SerializeTree() override { treeValues_ = strandel::SerializeTree(*root_); }
  bool Write(ByteSink& out) override {
    const reference::TalkTableImage image = reference::AssembleTalkTable(lists_, treeValues_);
    for (const auto& piece : image.pieces) {
      if (!out.Write(piece.data(), piece.size())) return false;
    }
    return true;
  }

 private:
  const EntryList& entries_;
  CharacterTable table_;
  std::unique_ptr<HuffmanNode> root_;
  reference::CodeTable codes_;
  std::vector<reference::CompressedEntry> compressed_;
  reference::BinaryLists lists_;
  std::vector<std::int32_t> treeValues_;
};

}  // namespace

std::unique_ptr<TalkTableEncoder> MakeReferenceEncoder(const EntryList& entries) {
  return std::make_unique<ReferenceEncoder>(entries);
}

}  // namespace strandel

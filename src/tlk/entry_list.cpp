// The entry list and the storage of the texts it owns.
//
// Own copies go into blocks of code units that are filled front to back and
// never reallocated, so a view handed out stays valid as long as the list,
// also when the list is moved.  A copy that does not fit the rest of the
// current block starts a new one; the rest is left unused.
#include <algorithm>
#include <cstring>
#include <memory>

#include "tlk/tlk.h"

namespace strandel {

namespace {
// Large enough that the blocks cost nothing per text, small enough that a
// list holding a few own texts stays small.
constexpr std::size_t kBlockUnits = std::size_t{1} << 15;
}  // namespace

EntryList::EntryList(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) AddBorrowed({}, {});
}

EntryList::EntryList(std::initializer_list<TalkEntry> entries) {
  for (const TalkEntry& entry : entries) push_back(entry);
}

EntryList::EntryList(const EntryList& other) {
  for (const TalkEntry& entry : other) push_back(entry);
}

EntryList& EntryList::operator=(const EntryList& other) {
  if (this != &other) {
    EntryList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

char16_t* EntryList::Allocate(std::size_t count) {
  if (count > room_) {
    const std::size_t size = std::max(count, kBlockUnits);
    blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
    free_ = blocks_.back().get();
    room_ = size;
  }
  char16_t* units = free_;
  free_ += count;
  room_ -= count;
  return units;
}

std::u16string_view EntryList::StoreCopy(std::u16string_view units) {
  if (units.empty()) return {};
  char16_t* copy = Allocate(units.size());
  std::memcpy(copy, units.data(), units.size() * sizeof(char16_t));
  return {copy, units.size()};
}

void EntryList::AddChunk() {
  if (chunks_.size() == chunks_.capacity()) chunks_.reserve(2 * chunks_.size() + 16);
  if (slabRoom_ == 0) {
    // A short list takes one chunk; from the second chunk on, whole slabs.
    const std::size_t chunks = chunks_.empty() ? 1 : kSlabChunks;
    slabs_.emplace_back(chunks * kChunkSize * sizeof(TalkEntry));
    slabRoom_ = chunks;
  }
  auto* slab = static_cast<TalkEntry*>(slabs_.back().data());
  const std::size_t used = slabs_.back().size() / (kChunkSize * sizeof(TalkEntry)) - slabRoom_;
  // The entries are made as they are appended (AddBorrowed), not here: a
  // short list would otherwise pay for 2048 of them.
  TalkEntry* chunk = slab + used * kChunkSize;
  --slabRoom_;
  chunks_.push_back(chunk);
}

void EntryList::swap(EntryList& other) noexcept {
  chunks_.swap(other.chunks_);
  slabs_.swap(other.slabs_);
  std::swap(slabRoom_, other.slabRoom_);
  std::swap(size_, other.size_);
  blocks_.swap(other.blocks_);
  std::swap(free_, other.free_);
  std::swap(room_, other.room_);
}

void EntryList::clear() {
  chunks_.clear();
  slabs_.clear();
  slabRoom_ = 0;
  size_ = 0;
  blocks_.clear();
  free_ = nullptr;
  room_ = 0;
}

}  // namespace strandel

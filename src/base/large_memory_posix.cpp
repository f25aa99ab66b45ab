// Large blocks from anonymous mappings the kernel may back with huge pages.
//
// A mapping is made one huge page longer than asked, so that a start on a
// huge-page boundary lies inside it; the unaligned head and the tail beyond
// the rounded-up length are unmapped again.  MADV_HUGEPAGE is advice: where
// transparent huge pages are off, or the system has none free, the block is
// ordinary pages and works the same.  Builds with AddressSanitizer use
// operator new instead, so that its checks see every buffer.
//
// Tables (AllocateTable) come from operator new, but a large one given back
// is kept for the next table of the same size on the same thread instead of
// being freed at once.  A program that converts many small tables one after the
// other (the test suite, the fuzz targets) makes and drops the same few
// tables of 65,536 entries every time, and each block the allocator maps
// anew (under the sanitizers, every one this large) costs system calls and a
// fault for every page touched again; a block kept costs nothing until it is
// taken again.  Few are kept, and only small ones (kSpareBlocks
// of at most kSpareBytes), and only tables, which a conversion drops at its
// end: the buffers that grow with the input are given back at once, so the
// peak memory of a conversion stays what it was.  The kept blocks go when
// the thread ends.  Under AddressSanitizer a kept block is poisoned, so that
// a use of it after it was given back is still reported.
#include "base/base.h"

#include <array>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace strandel {

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define STRANDEL_PLAIN_LARGE_BLOCKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define STRANDEL_PLAIN_LARGE_BLOCKS 1
#endif
#if defined(STRANDEL_PLAIN_LARGE_BLOCKS) && __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#if !defined(ASAN_POISON_MEMORY_REGION)
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#if !defined(STRANDEL_PLAIN_LARGE_BLOCKS)
// The huge page size of x86-64 and of most arm64 kernels; on a system with
// another size the block is still correct, only aligned differently.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
static_assert(kLargeAllocation * 8 >= kHugePage, "a large block should fill most of a huge page");

std::size_t RoundUp(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
#endif

void* MapLarge(std::size_t bytes) {
#if defined(STRANDEL_PLAIN_LARGE_BLOCKS)
  return ::operator new(bytes);
#else
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t length = RoundUp(bytes);
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned != start) ::munmap(mapped, aligned - start);
  const std::size_t tail = kHugePage - (aligned - start);
  if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* block = reinterpret_cast<void*>(aligned);
  ::madvise(block, length, MADV_HUGEPAGE);
  return block;
#endif
}

void UnmapLarge(void* data, std::size_t bytes) noexcept {
#if defined(STRANDEL_PLAIN_LARGE_BLOCKS)
  (void)bytes;
  ::operator delete(data);
#else
  ::munmap(data, RoundUp(bytes));
#endif
}

// Blocks kept for reuse, and the largest block kept.  Four: the tables a
// small conversion makes of 65,536 entries (two counts of characters, the
// codes and their lookup table) are taken again by the next one.
constexpr std::size_t kSpareBlocks = 4;
constexpr std::size_t kSpareBytes = std::size_t{1} << 20;

// The kept blocks of this thread.  Plain data that lives as long as the
// thread, so that a block given back by an object destroyed late (after the
// blocks were released, when the thread or the program ends) still finds it:
// `closed` then sends the block straight back.
struct SpareBlocks {
  struct Block {
    void* data;
    std::size_t bytes;
  };
  std::array<Block, kSpareBlocks> blocks;
  // The slot whose block makes room when every slot is taken.
  std::size_t next_out;
  bool closed;
};
thread_local constinit SpareBlocks spare{};

// Releases the kept blocks when the thread ends.  Made by the first block
// kept on the thread, so that its end is known from then on.
struct SpareRelease {
  SpareRelease() = default;
  SpareRelease(const SpareRelease&) = delete;
  SpareRelease& operator=(const SpareRelease&) = delete;
  ~SpareRelease() {
    spare.closed = true;
    for (SpareBlocks::Block& block : spare.blocks) {
      if (block.data == nullptr) continue;
      ASAN_UNPOISON_MEMORY_REGION(block.data, block.bytes);
      ::operator delete(block.data);
      block.data = nullptr;
    }
  }
};

// A kept block of exactly `bytes`, or null.
void* TakeSpare(std::size_t bytes) noexcept {
  for (SpareBlocks::Block& block : spare.blocks) {
    if (block.data == nullptr || block.bytes != bytes) continue;
    void* data = block.data;
    block.data = nullptr;
    ASAN_UNPOISON_MEMORY_REGION(data, bytes);
    return data;
  }
  return nullptr;
}

// Whether the block was kept (otherwise the caller gives it back).  The
// block given back last is always kept: when every slot is taken, the slots
// give up their blocks in turn, so the tables of the conversion that ran last
// are the ones the next conversion finds, whatever sizes came before it.
bool KeepSpare(void* data, std::size_t bytes) noexcept {
  if (bytes > kSpareBytes || spare.closed) return false;
  static thread_local SpareRelease release;
  SpareBlocks::Block* slot = nullptr;
  for (SpareBlocks::Block& block : spare.blocks) {
    if (block.data == nullptr) {
      slot = &block;
      break;
    }
  }
  if (slot == nullptr) {
    slot = &spare.blocks[spare.next_out];
    spare.next_out = (spare.next_out + 1) % kSpareBlocks;
    ASAN_UNPOISON_MEMORY_REGION(slot->data, slot->bytes);
    ::operator delete(slot->data);
  }
  slot->data = data;
  slot->bytes = bytes;
  ASAN_POISON_MEMORY_REGION(data, bytes);
  return true;
}

}  // namespace

void* AllocateLarge(std::size_t bytes) { return MapLarge(bytes); }

void FreeLarge(void* data, std::size_t bytes) noexcept {
  if (data != nullptr) UnmapLarge(data, bytes);
}

// A table is operator new's, not a huge-page mapping: it is zeroed whole at
// once, and a mapping rounded up to a huge page would hold up to 2 MB of
// memory for a table of 256 KiB.
void* AllocateTable(std::size_t bytes) {
  if (bytes >= kLargeAllocation) {
    if (void* kept = TakeSpare(bytes)) return kept;
  }
  return ::operator new(bytes);
}

void FreeTable(void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return;
  if (bytes < kLargeAllocation || !KeepSpare(data, bytes)) ::operator delete(data);
}

}  // namespace strandel

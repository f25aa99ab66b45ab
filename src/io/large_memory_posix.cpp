// Large blocks from anonymous mappings the kernel may back with huge pages.
//
// A mapping is made one huge page longer than asked, so that a start on a
// huge-page boundary lies inside it; the unaligned head and the tail beyond
// the rounded-up length are unmapped again.  MADV_HUGEPAGE is advice: where
// transparent huge pages are off, or the system has none free, the block is
// ordinary pages and works the same.  Builds with AddressSanitizer use
// operator new instead, so that its checks see every buffer.
#include "io/io.h"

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

#if !defined(STRANDEL_PLAIN_LARGE_BLOCKS)
// The huge page size of x86-64 and of most arm64 kernels; on a system with
// another size the block is still correct, only aligned differently.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
static_assert(kLargeAllocation * 8 >= kHugePage, "a large block should fill most of a huge page");

std::size_t RoundUp(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
#endif

}  // namespace

void* AllocateLarge(std::size_t bytes) {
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

void FreeLarge(void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return;
#if defined(STRANDEL_PLAIN_LARGE_BLOCKS)
  (void)bytes;
  ::operator delete(data);
#else
  ::munmap(data, RoundUp(bytes));
#endif
}

}  // namespace strandel

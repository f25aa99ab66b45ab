// The test programs' own operator new and delete on Windows: blocks from
// 64 KiB to 4 MiB that are given back are kept for the next request of the
// same size instead of going back to the heap.
//
// The tests make and drop many entry lists (each takes a chunk of 64 KiB)
// and output buffers (a megabyte).  Under wine, a heap block of more than
// about 64 KiB costs a tenth of a millisecond or more each time it is taken
// and given back (a few microseconds on Linux), which made single tests take
// minutes instead of seconds.  Keeping the blocks changes nothing else, like
// keeping freed memory in glibc's heap (round_trip_test); the program
// itself keeps the ordinary operator new.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Room in front of each block for its size, a multiple of the alignment
// operator new promises.
constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__ < 16 ? 16 : __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr std::size_t kKeptFrom = std::size_t{64} << 10;
constexpr std::size_t kKeptUpTo = std::size_t{4} << 20;
constexpr std::size_t kSlots = 16;

struct Kept {
  void* raw = nullptr;
  std::size_t size = 0;
};

// A lock that needs no constructor: operator new may run before main.
SRWLOCK keptLock = SRWLOCK_INIT;
constinit Kept kept[kSlots];

class Locked {
 public:
  Locked() { ::AcquireSRWLockExclusive(&keptLock); }
  ~Locked() { ::ReleaseSRWLockExclusive(&keptLock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

bool KeptSize(std::size_t size) { return size >= kKeptFrom && size <= kKeptUpTo; }

void* TakeKept(std::size_t size) {
  const Locked lock;
  for (Kept& slot : kept) {
    if (slot.raw != nullptr && slot.size == size) {
      void* raw = slot.raw;
      slot.raw = nullptr;
      return raw;
    }
  }
  return nullptr;
}

bool Keep(void* raw, std::size_t size) {
  const Locked lock;
  for (Kept& slot : kept) {
    if (slot.raw == nullptr) {
      slot.raw = raw;
      slot.size = size;
      return true;
    }
  }
  return false;
}

void* Allocate(std::size_t size) {
  void* raw = KeptSize(size) ? TakeKept(size) : nullptr;
  while (raw == nullptr) {
    if (size <= SIZE_MAX - kHeader) raw = std::malloc(size + kHeader);
    if (raw != nullptr) break;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  *static_cast<std::size_t*>(raw) = size;
  return static_cast<unsigned char*>(raw) + kHeader;
}

void Release(void* data) noexcept {
  if (data == nullptr) return;
  void* raw = static_cast<unsigned char*>(data) - kHeader;
  const std::size_t size = *static_cast<std::size_t*>(raw);
  if (KeptSize(size) && Keep(raw, size)) return;
  std::free(raw);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* data) noexcept { Release(data); }
void operator delete[](void* data) noexcept { Release(data); }
void operator delete(void* data, std::size_t) noexcept { Release(data); }
void operator delete[](void* data, std::size_t) noexcept { Release(data); }

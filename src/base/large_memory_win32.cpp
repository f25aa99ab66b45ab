// Large blocks on Windows: operator new.  Large pages there need a privilege
// ordinary users do not hold (SeLockMemoryPrivilege), so there is nothing to
// ask for beyond what the heap gives.
#include "base/base.h"

#include <new>

namespace strandel {

void* AllocateLarge(std::size_t bytes) { return ::operator new(bytes); }

void FreeLarge(void* data, std::size_t bytes) noexcept {
  (void)bytes;
  ::operator delete(data);
}

// Tables as well: the heap keeps a block given back for the next request
// itself, which is what the POSIX side does by hand for its mappings.
void* AllocateTable(std::size_t bytes) { return ::operator new(bytes); }
void FreeTable(void* data, std::size_t bytes) noexcept {
  (void)bytes;
  ::operator delete(data);
}

}  // namespace strandel

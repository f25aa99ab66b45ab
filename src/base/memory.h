// Memory for data that grows with the input: large blocks the kernel may
// back with huge pages, vectors that leave new bytes unset, and the fixed
// tables every conversion makes, kept for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace strandel {

// Large blocks of memory.  Every page a process touches for the first time
// costs a page fault, and on virtual machines a fault is expensive: reading a
// 50 MB file into fresh memory took several times as long as copying it with
// cp, almost all of it in faults.  AllocateLarge asks the system for memory
// the kernel may back with huge pages (2 MB on x86-64: one fault where there
// were 512), and gives it back whole on FreeLarge.  Where that is not
// available it is operator new.  AllocateLarge throws std::bad_alloc when no
// memory is left, as operator new does.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* data, std::size_t bytes) noexcept;

// Fresh memory (of a large block, or the room a large vector reserved)
// touched in `parts` ranges side by side before it is filled: the kernel
// clears each page the first time it is touched, and a large block's first
// touch otherwise costs as much as filling it, on the one thread that fills
// it.  Writes zeros over the bytes; below a few huge pages, on this thread.
void TouchInParts(void* data, std::size_t bytes, std::size_t parts);

// One block from AllocateLarge, given back when it goes.  Smaller than
// kLargeAllocation it comes from operator new.
class LargeBlock {
 public:
  LargeBlock() = default;
  explicit LargeBlock(std::size_t bytes);
  ~LargeBlock();
  LargeBlock(LargeBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    LargeBlock taken(std::move(other));
    std::swap(data_, taken.data_);
    std::swap(bytes_, taken.bytes_);
    return *this;
  }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// From this size on, containers of bytes and numbers that may grow with the
// input take their memory from AllocateLarge.  Such a block is rounded up to
// whole huge pages: a block of 256 KiB may hold 2 MB of memory instead of
// 256 KiB, and costs one fault instead of 64.  Below this, the faults saved
// are too few for the memory.
inline constexpr std::size_t kLargeAllocation = std::size_t{256} << 10;

// An allocator whose elements are default-initialised when a container
// creates them without a value: a resize() of a vector of bytes then leaves
// the new bytes as they are instead of writing zeros into them.  Reading a
// whole file fills every byte anyway, and zero-filling first cost as much
// time as the read itself (touching every page twice).  Blocks of
// kLargeAllocation bytes and more come from AllocateLarge, smaller ones from
// operator new, as with std::allocator.
template <class T>
class DefaultInitAllocator {
 public:
  using value_type = T;

  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (count * sizeof(T) >= kLargeAllocation) return static_cast<T*>(AllocateLarge(count * sizeof(T)));
    return std::allocator<T>().allocate(count);
  }
  // Containers give back the count they asked for, so the same test finds
  // where the block came from.
  void deallocate(T* data, std::size_t count) noexcept {
    if (count * sizeof(T) >= kLargeAllocation) {
      FreeLarge(data, count * sizeof(T));
      return;
    }
    std::allocator<T>().deallocate(data, count);
  }

  // Without arguments: default-initialised (for bytes, left as they are).
  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  // With arguments: as std::allocator does it.
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    std::construct_at(place, std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const DefaultInitAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector that may grow with the input: large ones in huge pages, elements
// made without a value left unset.
template <class T>
using LargeVector = std::vector<T, DefaultInitAllocator<T>>;

// Tables of a fixed size that every conversion makes (a count or a code for
// each of the 65,536 code units): from operator new, and one of
// kLargeAllocation bytes or more that is given back is kept for the next
// table of the same size on the same thread (a few of them, of at most a
// megabyte),
// so that converting many small tables one after the other does not pay for
// new memory each time.  AllocateTable throws std::bad_alloc as operator new
// does.
void* AllocateTable(std::size_t bytes);
void FreeTable(void* data, std::size_t bytes) noexcept;

// A table of a fixed number of numbers, all zero when made, from
// AllocateTable.  Unlike a vector it has no loop over its elements to make
// or drop them: an optimised build removes such a loop, but a build
// instrumented for coverage keeps it, and the tables of 65,536 entries each
// conversion makes would then cost more than converting a small table.
// Zeroing is one memset.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivial_v<T>, "the elements are bytes set to zero");

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t count) : data_(static_cast<T*>(AllocateTable(Bytes(count)))), count_(count) {
    Clear();
  }
  ~ZeroedArray() { FreeTable(data_, count_ * sizeof(T)); }
  ZeroedArray(ZeroedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    ZeroedArray taken(std::move(other));
    std::swap(data_, taken.data_);
    std::swap(count_, taken.count_);
    return *this;
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;

  T* data() const { return data_; }
  std::size_t size() const { return count_; }
  bool empty() const { return data_ == nullptr; }
  T& operator[](std::size_t i) const { return data_[i]; }
  // Every element back to zero.
  void Clear() {
    if (data_ != nullptr) std::memset(data_, 0, count_ * sizeof(T));
  }

 private:
  static std::size_t Bytes(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return count * sizeof(T);
  }

  T* data_ = nullptr;
  std::size_t count_ = 0;
};

// The bytes of a whole input file.
using FileBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace strandel

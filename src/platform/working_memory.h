// Working memory: what a call needs for itself and gives back before it
// returns (path strings, the loader's scratch, the writer's string lengths,
// the merge's index, file state). It never holds a block of a tree, so it is kept apart from the
// tree's heap, whose numbered allocations the stored-file and merge rules fix.
//
// A request that cannot be met throws std::bad_alloc. RAII gives back what
// was taken, and each exported function turns the exception into its failure
// result with "Out of memory!!", as for a failed file or image buffer.
#ifndef CVCDB_PLATFORM_WORKING_MEMORY_H
#define CVCDB_PLATFORM_WORKING_MEMORY_H

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"

namespace cvcdb::platform {

inline void* WorkingAllocate(std::size_t bytes) {
  if (fault::WorkingAllocationFails()) throw std::bad_alloc();
  return ::operator new(bytes);
}

inline void WorkingRelease(void* block) noexcept { ::operator delete(block); }

// A large table of working memory, straight from the system's pages where
// there are pages to have, so that it leaves the heap as it was: a large
// request to the heap can make the allocator rearrange every free block
// (glibc merges its fast bins), which slows the many small allocations of
// the tree that follow. Every byte is zero. The caller gives the size back
// with the block.
void* WorkingAllocatePages(std::size_t bytes);
void WorkingReleasePages(void* block, std::size_t bytes) noexcept;

template <class T>
struct WorkingAllocator {
  using value_type = T;
  WorkingAllocator() noexcept = default;
  template <class U>
  WorkingAllocator(const WorkingAllocator<U>& /*other*/) noexcept {}  // NOLINT: rebinding
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(WorkingAllocate(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t /*n*/) noexcept { WorkingRelease(block); }
  template <class U>
  bool operator==(const WorkingAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

template <class T>
using WorkingVector = std::vector<T, WorkingAllocator<T>>;

template <class Unit>
using WorkingBasicString = std::basic_string<Unit, std::char_traits<Unit>, WorkingAllocator<Unit>>;
using WorkingString = WorkingBasicString<char>;

struct WorkingDeleter {
  template <class T>
  void operator()(T* object) const noexcept {
    object->~T();
    WorkingRelease(object);
  }
};

template <class T>
using WorkingPtr = std::unique_ptr<T, WorkingDeleter>;

// One object in working memory.
template <class T, class... Args>
WorkingPtr<T> MakeWorking(Args&&... args) {
  void* block = WorkingAllocate(sizeof(T));
  try {
    return WorkingPtr<T>(new (block) T(std::forward<Args>(args)...));
  } catch (...) {
    WorkingRelease(block);
    throw;
  }
}

}  // namespace cvcdb::platform

#endif  // CVCDB_PLATFORM_WORKING_MEMORY_H

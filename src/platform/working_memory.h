// Working memory: what a call needs for itself and gives back before it
// returns (path strings, the loader's scratch, the writer's string lengths,
// file state). It never holds a block of a tree, so it is kept apart from the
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

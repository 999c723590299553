/*
 * Hands out zeroed tables, from mmap or from operator new, and takes them back;
 * CVCDB_WORKING_PAGES selects the source in both functions, because a block must be released the
 * way it was obtained.
 */
#include "platform/working_memory.h"

#include <cstring>

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define CVCDB_WORKING_PAGES 1
#endif

// Under AddressSanitizer the tables come from operator new, where the
// sanitizer sees the bounds of each.
#if defined(__SANITIZE_ADDRESS__)
#undef CVCDB_WORKING_PAGES
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef CVCDB_WORKING_PAGES
#endif
#endif

namespace cvcdb::platform {

void* WorkingAllocatePages(std::size_t bytes) {
  if (fault::WorkingAllocationFails()) throw std::bad_alloc();
#if defined(CVCDB_WORKING_PAGES)
  // Anonymous pages arrive filled with zeros, so only the other branch needs a memset.
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
#else
  void* block = ::operator new(bytes);
  std::memset(block, 0, bytes);
  return block;
#endif
}

void WorkingReleasePages(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
#if defined(CVCDB_WORKING_PAGES)
  ::munmap(block, bytes);
#else
  static_cast<void>(bytes);
  ::operator delete(block);
#endif
}

}  // namespace cvcdb::platform

#include "tree_heap.h"

#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace cvcdb::tool {

void* AllocateTreeBlock(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) throw std::bad_alloc();
  const std::size_t bytes = count * size != 0 ? count * size : 1;
#if defined(_WIN32)
  void* block = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
#else
  void* block = std::calloc(1, bytes);
#endif
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void ReleaseTreeBlock(void* block) noexcept {
#if defined(_WIN32)
  if (block != nullptr) ::HeapFree(::GetProcessHeap(), 0, block);
#else
  std::free(block);
#endif
}

}  // namespace cvcdb::tool

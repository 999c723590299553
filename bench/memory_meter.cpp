/*
 * Keeps a running total of heap bytes and its highest value by standing between the program and
 * the real allocator. The wrappers call the real function and adjust the total, and the operators
 * new and delete go through malloc and free to be counted as well.
 */
#include "memory_meter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// The benchmarks run on one thread; plain counters keep the meter's own cost
// small, and the same in every benchmark.
std::size_t live = 0;
std::size_t peak = 0;

void Add(void* block) {
  if (block == nullptr) return;
  // The usable size can exceed the size asked for; Remove reads the same figure from the block, so
  // the two cancel out.
  live += malloc_usable_size(block);
  if (live > peak) peak = live;
}

void Remove(void* block) {
  if (block != nullptr) live -= malloc_usable_size(block);
}

}  // namespace

extern "C" {
void* __real_malloc(std::size_t bytes);
void* __real_calloc(std::size_t count, std::size_t bytes);
void* __real_realloc(void* block, std::size_t bytes);
void __real_free(void* block);

void* __wrap_malloc(std::size_t bytes) {
  void* block = __real_malloc(bytes);
  Add(block);
  return block;
}
void* __wrap_calloc(std::size_t count, std::size_t bytes) {
  void* block = __real_calloc(count, bytes);
  Add(block);
  return block;
}
void* __wrap_realloc(void* block, std::size_t bytes) {
  // The old block must be measured before the call, which may release it. If realloc fails for a
  // nonzero size, the old block is still live and is added back.
  Remove(block);
  void* moved = __real_realloc(block, bytes);
  Add(moved != nullptr ? moved : (bytes != 0 ? block : nullptr));
  return moved;
}
void __wrap_free(void* block) {
  Remove(block);
  __real_free(block);
}
}

void* operator new(std::size_t bytes) {
  // Zero bytes become 1, since malloc(0) may return null, which would be taken for exhausted
  // memory.
  if (void* block = std::malloc(bytes != 0 ? bytes : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace cvcdb::bench {

std::size_t LiveHeapBytes() { return live; }
std::size_t PeakHeapBytes() { return peak; }
void ResetPeakHeapBytes() { peak = live; }

}  // namespace cvcdb::bench

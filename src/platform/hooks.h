// The state behind the host hooks of cvcdb_host.h, shared by every platform:
// the device root, the error-box sink, and the failures that tests inject
// into the heap and into writes. Each is safe to use from any thread.
#ifndef CVCDB_PLATFORM_HOOKS_H
#define CVCDB_PLATFORM_HOOKS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cvcdb.h"

namespace cvcdb::platform::hooks {

// The folder set with SetDeviceRoot, without trailing separators; "" when
// none is set.
std::string DeviceRoot();

// Hands an error box to the sink; false when no sink is set.
bool SendToSink(const WideChar* caption, const WideChar* text);

// Counts one allocation of the heap and tells whether it is to fail.
bool AllocationFails();

// Live blocks are counted per thread, so that the allocation path needs no
// locked instruction; CountLiveBlocks adds the counts of all slots up. A
// thread takes a free slot when it first counts and gives it back when it
// ends; the slot keeps its count, since blocks outlive the thread that made
// them.
struct CountSlot {
  std::atomic<std::int64_t> value{0};
  std::atomic<bool> inUse{false};
  CountSlot* next = nullptr;
};
CountSlot* AcquireThreadSlot();
inline thread_local CountSlot* threadSlot = nullptr;

inline void AddToThreadCount(std::int64_t delta) {
  CountSlot* slot = threadSlot;
  if (slot == nullptr) slot = AcquireThreadSlot();
  slot->value.store(slot->value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}
inline void NoteReleased() { AddToThreadCount(-1); }

// Counts a block that the platform's allocator has just handed out (none
// when it is null) and scribbles over it when that is on; returns it.
void* NoteAllocated(void* block, std::size_t bytes);

bool WritesFail();

// While on, every new heap block is filled with 0xA5 before it is handed
// out, so that a test sees any byte that the library forgets to write.
void SetScribble(bool on);

}  // namespace cvcdb::platform::hooks

#endif  // CVCDB_PLATFORM_HOOKS_H

/*
 * Keeps process-wide settings that the C functions at the end change and the platform code
 * consults. The device root and the error sink each sit behind a mutex of their own, while the
 * failure switches are atomics. Live blocks are tallied in per-thread slots, linked into a list
 * that CountLiveBlocks adds up.
 */
#include "platform/hooks.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "cvcdb_host.h"

namespace cvcdb::platform::hooks {
namespace {

std::mutex rootMutex;
std::string deviceRoot;

std::mutex sinkMutex;
ErrorBoxSink errorSink = nullptr;
void* errorSinkContext = nullptr;

// The allocation numbered failAt (counted from the last FailAllocation call)
// fails, and with failPersistent every later one too.
std::atomic<std::int64_t> allocationsSinceArm{0};
std::atomic<std::int64_t> failAt{0};
std::atomic<bool> failPersistent{false};
std::atomic<bool> writesFail{false};
std::atomic<bool> scribble{false};

std::atomic<CountSlot*> countSlots{nullptr};  // only ever grows

// Gives the thread's slot back when the thread ends.
struct SlotRelease {
  ~SlotRelease() {
    if (threadSlot == nullptr) return;
    // The release order pairs with the exchange in AcquireThreadSlot, so the slot's next owner
    // continues from the count this thread left.
    threadSlot->inUse.store(false, std::memory_order_release);
    threadSlot = nullptr;
  }
};

}  // namespace

std::string DeviceRoot() {
  std::lock_guard<std::mutex> lock(rootMutex);
  return deviceRoot;
}

bool SendToSink(const WideChar* caption, const WideChar* text) {
  ErrorBoxSink sink;
  void* context;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = errorSink;
    context = errorSinkContext;
  }
  if (sink == nullptr) return false;
  // Called with the lock released, so a sink may itself call SetErrorBoxSink without deadlock. A
  // sink that another thread has just replaced can therefore still run once with its old context.
  sink(caption, text, context);
  return true;
}

// Allocations are numbered only while a failure is armed: the count starts
// anew with every FailAllocation call, and nothing reads it otherwise.
bool AllocationFails() {
  const std::int64_t target = failAt.load(std::memory_order_relaxed);
  if (target <= 0) return false;
  // With failAt 3, requests 1 and 2 pass and 3 fails; 4 fails only when failPersistent is set.
  const std::int64_t number = ++allocationsSinceArm;
  return number == target || (failPersistent.load() && number > target);
}

CountSlot* AcquireThreadSlot() {
  thread_local SlotRelease release;
  for (CountSlot* slot = countSlots.load(); slot != nullptr; slot = slot->next) {
    bool expected = false;
    if (slot->inUse.compare_exchange_strong(expected, true)) return threadSlot = slot;
  }
  auto* slot = new CountSlot;
  slot->inUse = true;
  slot->next = countSlots.load();
  // A failed exchange reloads slot->next with the current head, so the loop needs no body.
  while (!countSlots.compare_exchange_weak(slot->next, slot)) {
  }
  return threadSlot = slot;
}
bool WritesFail() { return writesFail.load(); }
void SetScribble(bool on) { scribble = on; }

void* NoteAllocated(void* block, std::size_t bytes) {
  if (block == nullptr) return nullptr;
  AddToThreadCount(1);
  if (scribble.load(std::memory_order_relaxed)) std::memset(block, 0xA5, bytes);
  return block;
}

}  // namespace cvcdb::platform::hooks

extern "C" {

void SetDeviceRoot(const char* hostFolder) {
  // Trailing separators go because device paths bring their own leading one: "/srv/dev//" becomes
  // "/srv/dev", and "/" becomes empty.
  std::string root = hostFolder != nullptr ? hostFolder : "";
  while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  std::lock_guard<std::mutex> lock(cvcdb::platform::hooks::rootMutex);
  cvcdb::platform::hooks::deviceRoot = std::move(root);
}

void SetErrorBoxSink(ErrorBoxSink sink, void* context) {
  using namespace cvcdb::platform::hooks;
  std::lock_guard<std::mutex> lock(sinkMutex);
  errorSink = sink;
  errorSinkContext = sink != nullptr ? context : nullptr;
}

void FailAllocation(int64_t nth, int32_t persistent) {
  using namespace cvcdb::platform::hooks;
  // Disarmed first and armed last, so a request that starts in between is not numbered against
  // half-changed settings.
  failAt = 0;
  allocationsSinceArm = 0;
  failPersistent = persistent != 0;
  failAt = nth > 0 ? nth : 0;
}

void FailWrites(int32_t on) { cvcdb::platform::hooks::writesFail = on != 0; }

int64_t CountLiveBlocks(void) {
  std::int64_t live = 0;
  for (auto* slot = cvcdb::platform::hooks::countSlots.load(); slot != nullptr; slot = slot->next) {
    // One slot may be negative, as when a thread releases blocks another made: 5 and -5 give 0.
    live += slot->value.load(std::memory_order_acquire);
  }
  return live;
}

}  // extern "C"

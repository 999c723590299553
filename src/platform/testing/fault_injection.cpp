// The state behind cvcdb_testing.h. Only the test variant of the library is
// built with this file; every counter is atomic so that tests may drive the
// library from several threads.
#include "platform/fault_injection.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "cvcdb_testing.h"

namespace cvcdb::platform::fault {
namespace {

// Requests of one kind are numbered from the call that armed the kind: the
// request numbered failAt fails, and with persistent every later one too.
struct Trigger {
  std::atomic<std::int64_t> seen{0};
  std::atomic<std::int64_t> failAt{0};
  std::atomic<bool> persistent{false};

  // With nth 3 the next two requests succeed and the third fails; with fromThenOn the fourth and
  // later ones fail too.
  void Arm(std::int64_t nth, bool fromThenOn) {
    // Disarm first: a request that reads failAt while the other two fields change finds 0, so it
    // is neither counted nor failed.
    failAt = 0;
    seen = 0;
    persistent = fromThenOn;
    // Stored last, because a positive value switches the counting on. An nth of zero or less
    // leaves the kind disarmed.
    failAt = nth > 0 ? nth : 0;
  }
  bool Fires() {
    const std::int64_t target = failAt.load(std::memory_order_relaxed);
    if (target <= 0) return false;
    // One atomic step, so between two calls of Arm no two threads get the same number and a target
    // without persistent fails one request at most.
    const std::int64_t number = ++seen;
    return number == target || (persistent.load() && number > target);
  }
};

Trigger heapTrigger;
Trigger workingTrigger;
std::atomic<std::int64_t> fired{0};
std::atomic<std::int64_t> liveBlocks{0};
std::atomic<bool> writesFail{false};
std::atomic<bool> syncsFail{false};
std::atomic<bool> replacesFail{false};
std::atomic<bool> unnamedFail{false};
std::atomic<bool> folderSyncsFail{false};
std::atomic<bool> scribble{false};
std::atomic<CvcdbFileStepHook> stepHook{nullptr};
std::atomic<void*> stepContext{nullptr};

// Passes the answer through and adds each failure to the total behind CvcdbFaultsFired. Only the
// two allocation kinds come this way; the on/off switches below are not counted.
bool Count(bool fails) {
  if (fails) ++fired;
  return fails;
}

}  // namespace

bool HeapAllocationFails() { return Count(heapTrigger.Fires()); }
bool WorkingAllocationFails() { return Count(workingTrigger.Fires()); }
bool WriteFails() { return writesFail.load(); }
bool SyncFails() { return syncsFail.load(); }
bool ReplaceFails() { return replacesFail.load(); }
bool UnnamedFails() { return unnamedFail.load(); }
bool FolderSyncFails() { return folderSyncsFail.load(); }

void NoteStep(const char* step) {
  // Loaded once, so that the null test and the call use the same pointer even if another thread
  // changes the hook in between.
  const CvcdbFileStepHook hook = stepHook.load();
  if (hook != nullptr) hook(step, stepContext.load());
}

void* NoteAllocated(void* block, std::size_t bytes) {
  // A failed allocation is not counted, since no release will follow it.
  if (block == nullptr) return nullptr;
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  if (scribble.load(std::memory_order_relaxed)) std::memset(block, 0xA5, bytes);
  return block;
}

void NoteReleased() { liveBlocks.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace cvcdb::platform::fault

extern "C" {

void CvcdbFailAllocation(int64_t nth, int32_t persistent) {
  // The total is shared by both allocation kinds: arming either one restarts it, while the other
  // kind stays armed and keeps adding to it.
  cvcdb::platform::fault::fired = 0;
  cvcdb::platform::fault::heapTrigger.Arm(nth, persistent != 0);
}

void CvcdbFailWorkingMemory(int64_t nth, int32_t persistent) {
  cvcdb::platform::fault::fired = 0;
  cvcdb::platform::fault::workingTrigger.Arm(nth, persistent != 0);
}

void CvcdbFailWrites(int32_t on) { cvcdb::platform::fault::writesFail = on != 0; }
void CvcdbFailSyncs(int32_t on) { cvcdb::platform::fault::syncsFail = on != 0; }
void CvcdbFailReplaces(int32_t on) { cvcdb::platform::fault::replacesFail = on != 0; }
void CvcdbFailUnnamedFiles(int32_t on) { cvcdb::platform::fault::unnamedFail = on != 0; }
void CvcdbFailFolderSyncs(int32_t on) { cvcdb::platform::fault::folderSyncsFail = on != 0; }

void CvcdbOnFileStep(CvcdbFileStepHook hook, void* context) {
  // Cleared before the context changes, so that a step which loads the hook in between finds none,
  // instead of the old hook paired with the new context.
  cvcdb::platform::fault::stepHook = nullptr;
  cvcdb::platform::fault::stepContext = context;
  cvcdb::platform::fault::stepHook = hook;
}
int64_t CvcdbFaultsFired(void) { return cvcdb::platform::fault::fired.load(); }
int64_t CvcdbCountLiveBlocks(void) { return cvcdb::platform::fault::liveBlocks.load(); }
void CvcdbScribble(int32_t on) { cvcdb::platform::fault::scribble = on != 0; }

}  // extern "C"

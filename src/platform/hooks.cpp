#include "platform/hooks.h"

#include <atomic>
#include <cstdint>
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
std::atomic<std::int64_t> liveBlocks{0};
std::atomic<bool> writesFail{false};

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
  sink(caption, text, context);
  return true;
}

bool AllocationFails() {
  const std::int64_t number = ++allocationsSinceArm;
  const std::int64_t target = failAt.load();
  if (target <= 0) return false;
  return number == target || (failPersistent.load() && number > target);
}

void NoteAllocated() { ++liveBlocks; }
void NoteReleased() { --liveBlocks; }
bool WritesFail() { return writesFail.load(); }

}  // namespace cvcdb::platform::hooks

extern "C" {

void SetDeviceRoot(const char* hostFolder) {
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
  failAt = 0;
  allocationsSinceArm = 0;
  failPersistent = persistent != 0;
  failAt = nth > 0 ? nth : 0;
}

void FailWrites(int32_t on) { cvcdb::platform::hooks::writesFail = on != 0; }

int64_t CountLiveBlocks(void) { return cvcdb::platform::hooks::liveBlocks.load(); }

}  // extern "C"

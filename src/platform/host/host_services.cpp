// The host's storage probe, message box and heap, with the hooks that let
// tests route messages and make allocations fail.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cvcdb_host.h"
#include "platform/device_services.h"
#include "platform/host/device_root.h"
#include "platform/host/utf8.h"
#include "platform/wide_string.h"

namespace cvcdb::platform {
namespace {

std::mutex sinkMutex;
ErrorBoxSink errorSink = nullptr;
void* errorSinkContext = nullptr;

// Allocation failures: the allocation numbered failAt (counted from the last
// FailAllocation call) fails, and with failPersistent every later one too.
std::atomic<std::int64_t> allocationsSinceArm{0};
std::atomic<std::int64_t> failAt{0};
std::atomic<bool> failPersistent{false};
std::atomic<std::int64_t> liveBlocks{0};

bool ShouldFailAllocation() {
  const std::int64_t number = ++allocationsSinceArm;
  const std::int64_t target = failAt.load();
  if (target <= 0) return false;
  return number == target || (failPersistent.load() && number > target);
}

}  // namespace

bool FolderExists(const WideChar* path) {
  struct stat info;
  return ::stat(host::ResolvePath(path).c_str(), &info) == 0;
}

void ShowErrorBox(const WideChar* text) {
  static const WideChar caption[] = CVCDB_WIDE("Error");
  ErrorBoxSink sink;
  void* context;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = errorSink;
    context = errorSinkContext;
  }
  if (sink != nullptr) {
    sink(caption, text, context);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", host::ToUtf8(caption).c_str(), host::ToUtf8(text).c_str());
}

void* HeapAllocate(std::size_t bytes) {
  if (ShouldFailAllocation()) return nullptr;
  void* block = std::malloc(bytes != 0 ? bytes : 1);
  if (block != nullptr) ++liveBlocks;
  return block;
}

void HeapRelease(void* block) {
  if (block == nullptr) return;
  std::free(block);
  --liveBlocks;
}

void CopyBytes(void* destination, const void* source, std::size_t bytes) {
  if (bytes != 0) std::memcpy(destination, source, bytes);
}

}  // namespace cvcdb::platform

extern "C" {

void SetErrorBoxSink(ErrorBoxSink sink, void* context) {
  std::lock_guard<std::mutex> lock(cvcdb::platform::sinkMutex);
  cvcdb::platform::errorSink = sink;
  cvcdb::platform::errorSinkContext = sink != nullptr ? context : nullptr;
}

void FailAllocation(int64_t nth, int32_t persistent) {
  using namespace cvcdb::platform;
  failAt = 0;
  allocationsSinceArm = 0;
  failPersistent = persistent != 0;
  failAt = nth > 0 ? nth : 0;
}

int64_t CountLiveBlocks(void) { return cvcdb::platform::liveBlocks.load(); }

}  // extern "C"

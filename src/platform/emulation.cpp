/*
 * Holds the process-wide device root and error-box sink, which the exported setters replace and
 * AppendDeviceRoot and SendToSink read. Each setting has its own mutex, so work on one does not
 * block the other.
 */
#include "platform/emulation.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "cvcdb_host.h"
#include "platform/allocation_failures.h"

namespace cvcdb::platform::emulation {
namespace {

// The settings are read on every device path and error box and may be
// changed from any thread, so each is read and written under its lock.
std::mutex rootMutex;
std::string deviceRoot;
bool rootStored = true;

std::mutex sinkMutex;
CvcdbErrorBoxSink errorSink = nullptr;
void* errorSinkContext = nullptr;

}  // namespace

bool AppendDeviceRoot(WorkingString& out) {
  std::lock_guard<std::mutex> lock(rootMutex);
  out.append(deviceRoot.data(), deviceRoot.size());
  return rootStored;
}

bool SendToSink(const WideChar* caption, const WideChar* text) {
  CvcdbErrorBoxSink sink;
  void* context;
  {
    // Both are copied as a pair and the lock ends before the call, so a sink may itself call
    // CvcdbSetErrorBoxSink without deadlock.
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = errorSink;
    context = errorSinkContext;
  }
  if (sink == nullptr) return false;
  sink(caption, text, context);
  return true;
}

}  // namespace cvcdb::platform::emulation

extern "C" {

void CvcdbSetDeviceRoot(const char* hostFolder) CVCDB_NOEXCEPT {
  using namespace cvcdb::platform::emulation;
  std::lock_guard<std::mutex> lock(rootMutex);
  try {
    deviceRoot.assign(hostFolder != nullptr ? hostFolder : "");
    rootStored = true;
  } catch (...) {
    // An exception must not leave this noexcept function; rootStored tells this empty root from
    // one set empty on purpose.
    deviceRoot.clear();
    rootStored = false;
  }
  // A device path brings its own leading separator, so "/data/dev//" is kept as "/data/dev" and
  // "/" as "".
  while (!deviceRoot.empty() && (deviceRoot.back() == '/' || deviceRoot.back() == '\\')) {
    deviceRoot.pop_back();
  }
}

void CvcdbSetErrorBoxSink(CvcdbErrorBoxSink sink, void* context) CVCDB_NOEXCEPT {
  using namespace cvcdb::platform::emulation;
  std::lock_guard<std::mutex> lock(sinkMutex);
  errorSink = sink;
  errorSinkContext = sink != nullptr ? context : nullptr;
}

int64_t CvcdbTakeAllocationFailures(void) CVCDB_NOEXCEPT {
  return cvcdb::platform::TakeAllocationFailures();
}

}  // extern "C"

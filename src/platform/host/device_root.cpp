#include "platform/host/device_root.h"

#include <mutex>

#include "cvcdb_host.h"
#include "platform/host/utf8.h"

namespace cvcdb::platform::host {
namespace {

std::mutex rootMutex;
std::string deviceRoot;  // without a trailing slash; "" is the host's root

std::string CurrentRoot() {
  std::lock_guard<std::mutex> lock(rootMutex);
  return deviceRoot;
}

}  // namespace

std::string ResolvePath(const WideChar* path) {
  std::string converted = ToUtf8(path);
  if (path == nullptr || path[0] != u'\\') return converted;
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return CurrentRoot() + converted;
}

}  // namespace cvcdb::platform::host

extern "C" void SetDeviceRoot(const char* hostFolder) {
  std::string root = hostFolder != nullptr ? hostFolder : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::lock_guard<std::mutex> lock(cvcdb::platform::host::rootMutex);
  cvcdb::platform::host::deviceRoot = std::move(root);
}

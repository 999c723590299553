/*
 * Converts to UTF-8 first and swaps separators before prefixing the root, so backslashes within
 * the root itself stay untouched.
 */
#include "platform/host/device_root.h"

#include "platform/hooks.h"
#include "platform/host/utf8.h"

namespace cvcdb::platform::host {

std::string ResolvePath(const WideChar* path) {
  std::string converted = ToUtf8(path);
  if (path == nullptr || path[0] != u'\\') return converted;
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return hooks::DeviceRoot() + converted;
}

}  // namespace cvcdb::platform::host

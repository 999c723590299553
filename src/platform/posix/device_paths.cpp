/*
 * Builds device paths by appending the converted path to the stored root, checking the root first
 * so that a failed setting yields an empty name.
 */
#include "platform/posix/device_paths.h"

#include "platform/emulation.h"
#include "platform/posix/utf8.h"

namespace cvcdb::platform::posix {

WorkingString ResolvePath(const WideChar* path) {
  if (path == nullptr) return WorkingString();
  if (path[0] != u'\\') return ToHostName(path);
  WorkingString resolved;
  if (!emulation::AppendDeviceRoot(resolved)) return WorkingString();
  WorkingString rest = ToHostName(path);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  resolved += rest;
  return resolved;
}

}  // namespace cvcdb::platform::posix

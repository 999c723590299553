/*
 * Turns a library path into one for the Win32 file calls, held in working memory. Under host
 * emulation, a path that begins with a backslash gets the device root in front.
 */
#include "platform/win32/device_paths.h"

#include <windows.h>

#include "platform/emulation.h"

namespace cvcdb::platform::win32 {
namespace {

using WidePath = WorkingBasicString<wchar_t>;

#if defined(CVCDB_HOST_EMULATION)
// The device root, a UTF-8 host folder, in front of a device path.
bool PrependDeviceRoot(WidePath& path) {
  WorkingString root;
  if (!emulation::AppendDeviceRoot(root)) return false;
  if (root.empty()) return true;
  const int size = static_cast<int>(root.size());
  // This call only measures. The size leaves out the terminator, so units does too.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, root.data(), size, nullptr, 0);
  WidePath wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, root.data(), size, wide.data(), units);
  path.insert(0, wide);
  return true;
}
#else
bool PrependDeviceRoot(WidePath& /*path*/) { return true; }
#endif

}  // namespace

WidePath ResolvePath(const WideChar* path) {
  if (path == nullptr) return WidePath();
  WidePath resolved(path);
  // Other paths, such as a drive path or a relative one, never get the root.
  if (path[0] == L'\\' && !PrependDeviceRoot(resolved)) return WidePath();
  return resolved;
}

}  // namespace cvcdb::platform::win32

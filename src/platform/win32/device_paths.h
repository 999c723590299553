// Where the library's paths lie on Windows. The shipped library uses every
// path as it stands (a backslash path is then a path on the current drive);
// the test variant puts device paths below the folder set with
// CvcdbSetDeviceRoot.
#ifndef CVCDB_PLATFORM_WIN32_DEVICE_PATHS_H
#define CVCDB_PLATFORM_WIN32_DEVICE_PATHS_H

#include "cvcdb.h"
#include "platform/working_memory.h"

namespace cvcdb::platform::win32 {

// "" names no file: a null path, or a device root that could not be stored.
WorkingBasicString<wchar_t> ResolvePath(const WideChar* path);

}  // namespace cvcdb::platform::win32

#endif  // CVCDB_PLATFORM_WIN32_DEVICE_PATHS_H

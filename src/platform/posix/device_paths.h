// Where the library's paths lie on a POSIX host: device paths below the
// folder set with CvcdbSetDeviceRoot, other paths as they stand.
#ifndef CVCDB_PLATFORM_POSIX_DEVICE_PATHS_H
#define CVCDB_PLATFORM_POSIX_DEVICE_PATHS_H

#include "cvcdb.h"
#include "platform/working_memory.h"

namespace cvcdb::platform::posix {

// The host path for a library path: a device path (one that begins with a
// backslash) lies below the device root with its backslashes turned into
// slashes; any other path is used as it stands. "" names no file: a null
// path, or a device root that could not be stored.
WorkingString ResolvePath(const WideChar* path);

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_DEVICE_PATHS_H

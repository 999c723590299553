// Where device paths lie on the host: below the folder set with SetDeviceRoot.
#ifndef CVCDB_PLATFORM_HOST_DEVICE_ROOT_H
#define CVCDB_PLATFORM_HOST_DEVICE_ROOT_H

#include <string>

#include "cvcdb.h"

namespace cvcdb::platform::host {

// The host path for a library path: a device path (one that begins with a
// backslash) lies below the device root with its backslashes turned into
// slashes; any other path is used as it stands.
std::string ResolvePath(const WideChar* path);

}  // namespace cvcdb::platform::host

#endif  // CVCDB_PLATFORM_HOST_DEVICE_ROOT_H

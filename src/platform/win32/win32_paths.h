// Where device paths lie on Windows: below the folder set with SetDeviceRoot,
// or, with none set, as they stand (a backslash path is then a path on the
// current drive).
#ifndef CVCDB_PLATFORM_WIN32_WIN32_PATHS_H
#define CVCDB_PLATFORM_WIN32_WIN32_PATHS_H

#include <string>

#include "cvcdb.h"

namespace cvcdb::platform::win32 {

std::wstring ResolvePath(const WideChar* path);

}  // namespace cvcdb::platform::win32

#endif  // CVCDB_PLATFORM_WIN32_WIN32_PATHS_H

// What the POSIX files rely on beyond POSIX itself. Linux gives descriptors
// that only name a file (O_PATH), unnamed files (O_TMPFILE), the path of an
// open file (/proc/self/fd), extended attributes and syncfs; WebAssembly's
// file system under node, which also builds these files, has none of them.
#ifndef CVCDB_PLATFORM_POSIX_HOST_SYSTEM_H
#define CVCDB_PLATFORM_POSIX_HOST_SYSTEM_H

#include <fcntl.h>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define CVCDB_LINUX_FILES 1
#else
#define CVCDB_LINUX_FILES 0
#endif

namespace cvcdb::platform::posix {

// A descriptor of a folder for the *at calls, which needs no permission to
// read the folder where the system offers that.
inline int OpenFolder(const char* path) {
#if CVCDB_LINUX_FILES
  return ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_HOST_SYSTEM_H

// What the POSIX files rely on beyond POSIX itself. Linux gives descriptors
// that only name a file (O_PATH), unnamed files (O_TMPFILE), the path of an
// open file (/proc/self/fd), extended attributes and syncfs; WebAssembly's
// file system under node, which also builds these files, has none of them,
// nor file locks.
#ifndef CVCDB_PLATFORM_POSIX_HOST_SYSTEM_H
#define CVCDB_PLATFORM_POSIX_HOST_SYSTEM_H

#include <fcntl.h>

#include <cerrno>

#if !defined(__EMSCRIPTEN__)
#include <sys/file.h>
#endif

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

// Takes an exclusive lock on an open file without waiting: 0, or -1 with
// EWOULDBLOCK while another holds it, and ENOSYS where the system has no
// file locks (WebAssembly under node, where one process alone runs).
inline int LockFile(int fd) {
#if defined(__EMSCRIPTEN__)
  static_cast<void>(fd);
  errno = ENOSYS;
  return -1;
#else
  return ::flock(fd, LOCK_EX | LOCK_NB);
#endif
}

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_HOST_SYSTEM_H

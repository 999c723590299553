// The file that a save on a POSIX host replaces, found as the kernel finds
// it when it opens the path, so that a save follows the same links as a load
// and is refused the same ones.
#ifndef CVCDB_PLATFORM_POSIX_SAVE_TARGET_H
#define CVCDB_PLATFORM_POSIX_SAVE_TARGET_H

#include <sys/stat.h>

#include "platform/working_memory.h"

namespace cvcdb::platform::posix {

// Where the new content goes: the real folder (a descriptor for the *at
// calls, and its path) and the name in it that no link stands at.
struct SaveTarget {
  SaveTarget() = default;
  ~SaveTarget();
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  int folder = -1;
  WorkingString folderPath;
  WorkingString name;
  bool exists = false;  // a file stands there; `old` describes it
  struct stat old {};
  // The save created the file, empty, at the end of a dangling link (the
  // kernel follows such a link only when it creates the file it names).
  bool createdEmpty = false;

  // The path of the file for calls that take no descriptor.
  WorkingString FilePath() const;
  // Removes the empty file that the save created, while it is still that.
  void RemoveCreated() const;
};

// Follows `path` as an open does: symbolic links to the file that the last
// one names, with the kernel's limit of links and its rules on whose links
// are followed. False, with errno set, when what stands there may not be
// replaced:
//   EISDIR  a directory;
//   EINVAL  any other file that is not a regular one (FIFO, socket, device);
//   EMLINK  a file with several hard links, whose other names would keep
//           the old content;
//   ELOOP   a loop of links, or more links than the kernel follows;
//   EACCES  a file that the saver may not write (or a link the kernel will
//           not follow for the saver);
// and otherwise the reason that the failing system call gave.
bool FindSaveTarget(const WorkingString& path, SaveTarget& target);

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_SAVE_TARGET_H

// The fresh file of a save on a POSIX host, beside the file it replaces.
//
// Where Linux offers it, the fresh file has no name while it is written
// (O_TMPFILE), so that a process that dies then leaves nothing. It is named
// only for the rename that puts it in place, and elsewhere it is named from
// the start. Its name is one of a few fixed for each database: ".cvcdb-", a
// hash of the database's name and a digit. The save that holds a name holds
// an exclusive lock (flock) on its file from before the file bears the name
// until after the rename, so a save can tell the file of a save at work
// (locked) from one that a dead save left (the system dropped its lock with
// the process). A save takes the first name that is free or that a dead
// save left, removing what that one left; it waits, for a while, only when
// saves at work hold every name. After its rename it removes what dead saves
// left under the other names. So after any death the next save of that
// database leaves the folder with the database alone.
#ifndef CVCDB_PLATFORM_POSIX_FRESH_FILE_H
#define CVCDB_PLATFORM_POSIX_FRESH_FILE_H

#include "platform/working_memory.h"

namespace cvcdb::platform::posix {

class FreshFile {
 public:
  // In `folder` (a descriptor), for the database named `target` there.
  FreshFile(int folder, const WorkingString& target);
  // Closes the file, dropping the lock. A name that did not replace the
  // target is removed first, and the folder flushed after the removal.
  ~FreshFile();
  FreshFile(const FreshFile&) = delete;
  FreshFile& operator=(const FreshFile&) = delete;

  // Creates the file, without a name where the system offers that, else
  // under one of the fixed names. False, with errno set, when neither can be
  // had (EWOULDBLOCK when saves at work held every name for ten seconds).
  bool Open();
  int Descriptor() const { return fd_; }

  // Gives an unnamed file one of the fixed names (nothing for a named one),
  // then renames it over the target and removes what dead saves left under
  // the other names. False, with the failing call's errno, when the name or
  // the rename is refused; the name is then removed and the folder flushed.
  bool Replace();

  // Flushes the folder's entries to disk, so that the rename or removal in
  // it survives a power cut: through the folder where the saver may open
  // it, else by flushing its whole file system through the fresh file (a
  // folder that may be written but not read). True when the entries are on
  // disk, or when nothing could put them there; false, with errno, when the
  // flush failed.
  bool FlushFolder() const;

  static constexpr int kNames = 4;

 private:
  enum class Holder { kNone, kAtWork, kUnknown };

  bool OpenUnnamed();
  bool Claim();
  bool Take(int name);
  bool LockedAndStillNamed(int name) const;
  Holder ReclaimIfLeft(int name) const;
  void RemoveLeftFiles() const;
  void RemoveName();

  int folder_;
  const WorkingString& target_;
  char names_[kNames][32];
  int name_ = -1;  // the fixed name that is this file's, and still to be removed
  int fd_ = -1;
  bool unnamed_ = false;
};

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_FRESH_FILE_H

// The fresh file of a save on a POSIX host, beside the file it replaces.
//
// Where Linux offers it, the fresh file has no name while it is written
// (O_TMPFILE), so that a process that dies then leaves nothing. It is named
// only for the rename that puts it in place, and elsewhere it is named from
// the start. That name is fixed for each database: ".cvcdb-" and a hash of
// the database's name. The save that holds the name holds an exclusive lock
// (flock) on its file from before the file bears the name until after the
// rename, so a save that finds the name taken can tell a save at work (whose
// lock it waits for, for a while) from one that died (whose lock the system
// dropped with the process): it removes what the dead one left and takes the
// name. So after any death the next save of that database leaves the folder
// with the database alone.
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
  // under the fixed name. False, with errno set, when neither can be had.
  bool Open();
  int Descriptor() const { return fd_; }

  // Gives an unnamed file the fixed name (nothing for a named one), then
  // renames it over the target. False, with the failing call's errno, when
  // either is refused; the name is then removed and the folder flushed.
  bool Replace();

  // Flushes the folder's entries to disk, so that the rename or removal in
  // it survives a power cut: through the folder where the saver may open
  // it, else by flushing its whole file system through the fresh file (a
  // folder that may be written but not read). True when the entries are on
  // disk, or when nothing could put them there; false, with errno, when the
  // flush failed.
  bool FlushFolder() const;

 private:
  bool OpenUnnamed();
  bool Claim();
  bool ClaimByCreating();
  bool ClaimByLinking();
  bool LockedAndStillNamed() const;
  bool ReclaimTakenName() const;
  void RemoveName();

  int folder_;
  const WorkingString& target_;
  char name_[32];
  int fd_ = -1;
  bool unnamed_ = false;
  bool named_ = false;  // the fixed name is this file's, and still to be removed
};

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_FRESH_FILE_H

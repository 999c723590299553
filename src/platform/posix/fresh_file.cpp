#include "platform/posix/fresh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/fault_injection.h"
#include "platform/posix/host_system.h"

namespace cvcdb::platform::posix {
namespace {

// How often a save tries to take the name (a save that took it back from a
// dead one may be taking it just then), and how long it waits for a save at
// work to be done with it.
constexpr int kClaimAttempts = 20;
constexpr long kLockWaitMilliseconds = 10000;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// FNV-1a: the same name gives the same fresh name in every process.
std::uint64_t NameHash(const WorkingString& name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

void Pause(long milliseconds) {
  struct timespec delay = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

// Takes the lock on `fd`, waiting a while for another holder to let go.
// False with EWOULDBLOCK when it would not, or the call's reason. A system
// without file locks (WebAssembly, one process) has nobody else to wait for.
bool WaitForLock(int fd) {
  long waited = 0;
  for (long delay = 1;;) {
    if (LockFile(fd) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == ENOSYS) return true;
    if (errno != EWOULDBLOCK || waited >= kLockWaitMilliseconds) return false;
    Pause(delay);
    waited += delay;
    delay = delay < 64 ? delay * 2 : 64;
  }
}

// Keeps errno across a cleanup step.
template <class Step>
void KeepingErrno(Step step) {
  const int reason = errno;
  step();
  errno = reason;
}

}  // namespace

FreshFile::FreshFile(int folder, const WorkingString& target) : folder_(folder), target_(target) {
  std::snprintf(name_, sizeof name_, ".cvcdb-%016llx",
                static_cast<unsigned long long>(NameHash(target)));
}

FreshFile::~FreshFile() {
  KeepingErrno([&] {
    if (named_) {
      RemoveName();
      FlushFolder();
    }
    if (fd_ >= 0) ::close(fd_);
  });
}

bool FreshFile::Open() { return OpenUnnamed() || Claim(); }

// The unnamed file is named later through /proc, so both must be there. Its
// lock is taken before it can ever bear the name.
bool FreshFile::OpenUnnamed() {
#if CVCDB_LINUX_FILES && defined(O_TMPFILE)
  if (fault::UnnamedFails() || ::access("/proc/self/fd", X_OK) != 0) return false;
  fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  LockFile(fd_);  // nobody else can hold it yet; a system without locks has none to give
  unnamed_ = true;
  fault::NoteStep("create-unnamed");
  return true;
#else
  return false;
#endif
}

// Takes the fixed name, reclaiming it from a save that died; a save at work
// is waited for.
bool FreshFile::Claim() {
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    if (unnamed_ ? ClaimByLinking() : ClaimByCreating()) return true;
    if (errno != EEXIST || !ReclaimTakenName()) return false;
  }
  errno = EEXIST;
  return false;
}

// Created under the name, then locked: between the two another save may
// have taken the name for a dead one's and removed it, and then it is tried
// again. (Not removed here: the name is no longer this file's.)
bool FreshFile::ClaimByCreating() {
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    fd_ = ::openat(folder_, name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    fault::NoteStep("create");
    if (LockedAndStillNamed()) {
      named_ = true;
      return true;
    }
    ::close(fd_);
    fd_ = -1;
  }
  errno = EEXIST;
  return false;
}

bool FreshFile::ClaimByLinking() {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  if (::linkat(AT_FDCWD, self, folder_, name_, AT_SYMLINK_FOLLOW) != 0) return false;
  named_ = true;
  fault::NoteStep("link");
  return true;
}

bool FreshFile::LockedAndStillNamed() const {
  if (LockFile(fd_) != 0 && errno == EWOULDBLOCK) return false;
  struct stat mine;
  struct stat named;
  return ::fstat(fd_, &mine) == 0 &&
         ::fstatat(folder_, name_, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, named);
}

// The name is taken. Its file is locked while a save is at work on it: that
// save is waited for, and once done it has renamed the file away. A file
// that is unlocked and still bears the name is what a save that died left,
// and is removed. True when the name may be tried again.
bool FreshFile::ReclaimTakenName() const {
  int other = ::openat(folder_, name_, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (other < 0 && errno == EACCES) {
    other = ::openat(folder_, name_, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (other < 0) return errno == ENOENT;
  bool reclaimed = WaitForLock(other);
  struct stat held;
  struct stat named;
  if (reclaimed && ::fstat(other, &held) == 0 &&
      ::fstatat(folder_, name_, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
    if (!S_ISREG(held.st_mode)) {
      errno = EEXIST;  // something that no save made
      reclaimed = false;
    } else if (::unlinkat(folder_, name_, 0) == 0) {
      fault::NoteStep("reclaim");
    } else {
      reclaimed = errno == ENOENT;
    }
  }
  KeepingErrno([&] { ::close(other); });
  return reclaimed;
}

void FreshFile::RemoveName() {
  struct stat mine;
  struct stat named;
  if (::fstat(fd_, &mine) == 0 && ::fstatat(folder_, name_, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(mine, named) && ::unlinkat(folder_, name_, 0) == 0) {
    fault::NoteStep("unlink");
  }
  named_ = false;
}

bool FreshFile::Replace() {
  if (unnamed_ && !Claim()) return false;
  if (fault::ReplaceFails() || ::renameat(folder_, name_, folder_, target_.c_str()) != 0) {
    KeepingErrno([&] {
      RemoveName();
      FlushFolder();
    });
    return false;
  }
  named_ = false;
  fault::NoteStep("rename");
  return true;
}

bool FreshFile::FlushFolder() const {
  if (fault::FolderSyncFails()) {
    errno = EIO;
    return false;
  }
  const int folder = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    const bool flushed = ::fsync(folder) == 0;
    ::close(folder);
    if (flushed) {
      fault::NoteStep("flush-folder");
      return true;
    }
  }
#if CVCDB_LINUX_FILES
  if (::syncfs(fd_) != 0) return false;
  fault::NoteStep("flush-filesystem");
  return true;
#else
  return true;  // no other way to flush it
#endif
}

}  // namespace cvcdb::platform::posix

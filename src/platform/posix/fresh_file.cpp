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

// How often a save tries one name in a row (a save that took it back from
// a dead one may take it again just then), and how long it waits while
// saves at work hold every name.
constexpr int kTakeAttempts = 20;
constexpr long kWaitMilliseconds = 10000;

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

// Keeps errno across a cleanup step.
template <class Step>
void KeepingErrno(Step step) {
  const int reason = errno;
  step();
  errno = reason;
}

}  // namespace

FreshFile::FreshFile(int folder, const WorkingString& target) : folder_(folder), target_(target) {
  const auto hash = static_cast<unsigned long long>(NameHash(target));
  for (int name = 0; name < kNames; ++name) {
    std::snprintf(names_[name], sizeof names_[name], ".cvcdb-%016llx-%d", hash, name);
  }
}

FreshFile::~FreshFile() {
  KeepingErrno([&] {
    if (name_ >= 0) {
      RemoveName();
      FlushFolder();
    }
    if (fd_ >= 0) ::close(fd_);
  });
}

bool FreshFile::Open() { return OpenUnnamed() || Claim(); }

// The unnamed file is named later through /proc, so both must be there. Its
// lock is taken before it can ever bear a name.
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

// Takes the first name that is free or that a dead save left; waits only
// while saves at work hold every name.
bool FreshFile::Claim() {
  long waited = 0;
  for (long delay = 1;;) {
    for (int name = 0; name < kNames; ++name) {
      for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        if (Take(name)) return true;
        if (errno != EEXIST) return false;
        const Holder holder = ReclaimIfLeft(name);
        if (holder == Holder::kUnknown) return false;
        if (holder == Holder::kAtWork) break;
      }
    }
    if (waited >= kWaitMilliseconds) {
      errno = EWOULDBLOCK;
      return false;
    }
    Pause(delay);
    waited += delay;
    delay = delay < 64 ? delay * 2 : 64;
  }
}

// Links the unnamed file under the name, or creates the file under it and
// locks it. Between the create and the lock another save may have found
// the file unlocked, taken it for a dead one's and removed it: then it is
// no longer this file's name, and EEXIST sends the caller round again.
bool FreshFile::Take(int name) {
  if (unnamed_) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, self, folder_, names_[name], AT_SYMLINK_FOLLOW) != 0) return false;
    name_ = name;
    fault::NoteStep("link");
    return true;
  }
  fd_ = ::openat(folder_, names_[name], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  if (LockedAndStillNamed(name)) {
    name_ = name;
    fault::NoteStep("create");
    return true;
  }
  ::close(fd_);
  fd_ = -1;
  errno = EEXIST;
  return false;
}

bool FreshFile::LockedAndStillNamed(int name) const {
  if (LockFile(fd_) != 0 && errno == EWOULDBLOCK) return false;
  struct stat mine;
  struct stat named;
  return ::fstat(fd_, &mine) == 0 &&
         ::fstatat(folder_, names_[name], &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(mine, named);
}

// Who holds the file under the name: a save at work, whose lock is on it;
// or nobody, and then it is what a dead save left, and is removed (or the
// name was freed meanwhile). kUnknown, with errno, when it cannot be told or
// the file is none that a save makes.
FreshFile::Holder FreshFile::ReclaimIfLeft(int name) const {
  const char* path = names_[name];
  int other = ::openat(folder_, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (other < 0 && errno == EACCES) {
    other = ::openat(folder_, path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (other < 0) return errno == ENOENT ? Holder::kNone : Holder::kUnknown;
  Holder holder = Holder::kNone;
  struct stat held;
  struct stat named;
  if (LockFile(other) != 0 && errno != ENOSYS) {
    holder = errno == EWOULDBLOCK ? Holder::kAtWork : Holder::kUnknown;
  } else if (::fstat(other, &held) == 0 &&
             ::fstatat(folder_, path, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
    if (!S_ISREG(held.st_mode)) {
      errno = EEXIST;
      holder = Holder::kUnknown;
    } else if (::unlinkat(folder_, path, 0) == 0) {
      fault::NoteStep("reclaim");
    } else if (errno != ENOENT) {
      holder = Holder::kUnknown;
    }
  }
  KeepingErrno([&] { ::close(other); });
  return holder;
}

void FreshFile::RemoveLeftFiles() const {
  KeepingErrno([&] {
    for (int name = 0; name < kNames; ++name) ReclaimIfLeft(name);
  });
}

void FreshFile::RemoveName() {
  struct stat mine;
  struct stat named;
  if (::fstat(fd_, &mine) == 0 &&
      ::fstatat(folder_, names_[name_], &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(mine, named) && ::unlinkat(folder_, names_[name_], 0) == 0) {
    fault::NoteStep("unlink");
  }
  name_ = -1;
}

bool FreshFile::Replace() {
  if (unnamed_ && !Claim()) return false;
  if (fault::ReplaceFails() ||
      ::renameat(folder_, names_[name_], folder_, target_.c_str()) != 0) {
    KeepingErrno([&] {
      RemoveName();
      FlushFolder();
    });
    return false;
  }
  name_ = -1;
  fault::NoteStep("rename");
  RemoveLeftFiles();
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

#include "platform/posix/save_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/posix/host_system.h"

namespace cvcdb::platform::posix {
namespace {

// Opens what a path names, through every link, without opening it for
// reading or writing: an O_PATH descriptor where Linux offers one.
#if CVCDB_LINUX_FILES
constexpr int kLookupFlags = O_PATH | O_CLOEXEC;
#else
constexpr int kLookupFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

// The links that Linux follows in one lookup, and no more.
constexpr int kMaxLinks = 40;

void Split(const WorkingString& path, WorkingString& folder, WorkingString& name) {
  const auto slash = path.find_last_of('/');
  if (slash == WorkingString::npos) {
    folder = ".";
    name = path;
    return;
  }
  folder.assign(path, 0, slash == 0 ? 1 : slash);
  name.assign(path, slash + 1);
}

// The path under which the kernel opened `fd` (Linux's /proc); false where
// it cannot tell.
bool KernelPathOf(int fd, WorkingString& path) {
#if CVCDB_LINUX_FILES
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  path.assign(static_cast<std::size_t>(PATH_MAX), '\0');
  const ssize_t length = ::readlink(self, path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') {
    return false;
  }
  path.resize(static_cast<std::size_t>(length));
  return true;
#else
  static_cast<void>(fd);
  static_cast<void>(path);
  return false;
#endif
}

// Follows the links of the last name of `path` by hand, for a system that
// does not tell where an open file lies. The kernel has already opened the
// path, so its rules have been applied; this only finds the name again.
// `link` is scratch.
bool FollowLinks(WorkingString& path, WorkingString& link) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISLNK(info.st_mode)) return true;
    link.assign(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return false;
    link.resize(static_cast<std::size_t>(length));
    if (link[0] == '/') {
      path = link;
    } else {
      path.resize(path.find_last_of('/') + 1);  // the link's folder, or "" for the current one
      path += link;
    }
  }
  errno = ELOOP;
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the folder of `path` and checks that its last name is the file
// `opened` itself, no link and no other file.
bool TakeFolder(const WorkingString& path, const struct stat& opened, SaveTarget& target) {
  Split(path, target.folderPath, target.name);
  if (target.folder >= 0) ::close(target.folder);
  target.folder = OpenFolder(target.folderPath.c_str());
  struct stat named;
  return target.folder >= 0 && !target.name.empty() &&
         ::fstatat(target.folder, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(named, opened);
}

// Where the open file lies: the kernel's word for it, else the links
// followed by hand; either is taken only when it names that very file.
// `real` and `link` are scratch whose room is taken beforehand.
bool LocateOpenFile(int fd, const WorkingString& path, WorkingString& real, WorkingString& link,
                    SaveTarget& target) {
  if (KernelPathOf(fd, real) && TakeFolder(real, target.old, target)) return true;
  real = path;
  if (FollowLinks(real, link) && TakeFolder(real, target.old, target)) return true;
  errno = ESTALE;  // another file took its place meanwhile (another save's)
  return false;
}

// Nothing stands at the path, or a dangling link: where the new file goes.
bool FindMissingTarget(const WorkingString& path, SaveTarget& target, int& fd) {
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // The kernel follows a dangling link only to create the file that it
    // names, and only where it would follow it for any other opener.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    target.createdEmpty = true;
    return true;
  }
  Split(path, target.folderPath, target.name);
  if (target.name.empty()) {
    errno = ENOENT;
    return false;
  }
  target.folder = OpenFolder(target.folderPath.c_str());
  return target.folder >= 0;
}

// What stands at the target may be replaced by this saver.
bool MayReplace(const SaveTarget& target) {
  if (S_ISDIR(target.old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!S_ISREG(target.old.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (target.old.st_nlink > 1) {
    errno = EMLINK;
    return false;
  }
  return true;
}

bool MayWrite(const SaveTarget& target) {
  if (::faccessat(target.folder, target.name.c_str(), W_OK, AT_EACCESS) == 0) return true;
  if (errno == EPERM) errno = EACCES;
  return false;
}

class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd = -1;
};

}  // namespace

SaveTarget::~SaveTarget() {
  if (folder >= 0) ::close(folder);
}

WorkingString SaveTarget::FilePath() const {
  WorkingString path = folderPath;
  path += '/';
  path += name;
  return path;
}

void SaveTarget::RemoveCreated() const {
  struct stat now;
  if (!createdEmpty || folder < 0) return;
  if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, old) &&
      now.st_size == 0) {
    ::unlinkat(folder, name.c_str(), 0);
  }
}

namespace {

bool FindOnce(const WorkingString& path, SaveTarget& target) {
  // The room that finding the file takes (for paths of up to PATH_MAX),
  // taken before a dangling link's file is created, so that running out of
  // memory leaves no such file behind.
  WorkingString real;
  WorkingString link;
  real.reserve(PATH_MAX);
  link.reserve(PATH_MAX);
  target.folderPath.reserve(PATH_MAX);
  target.name.reserve(PATH_MAX);
  Descriptor file;
  file.fd = ::open(path.c_str(), kLookupFlags);
  if (file.fd < 0) {
    if (errno != ENOENT || !FindMissingTarget(path, target, file.fd)) return false;
    if (file.fd < 0) return true;  // nothing there: the save creates it
  }
  if (::fstat(file.fd, &target.old) != 0 || !MayReplace(target)) return false;
  // Created through a dangling link: the empty file that this save made.
  target.createdEmpty = target.createdEmpty && target.old.st_size == 0 &&
                        target.old.st_uid == ::geteuid();
  if (!LocateOpenFile(file.fd, path, real, link, target)) return false;
  target.exists = true;
  if (!MayWrite(target)) {
    const int reason = errno;
    target.RemoveCreated();
    errno = reason;
    return false;
  }
  return true;
}

}  // namespace

// Another save may put its file in the target's place between the open and
// the check that the name still holds the file opened: then the path is
// followed again.
bool FindSaveTarget(const WorkingString& path, SaveTarget& target) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (FindOnce(path, target)) return true;
    if (errno != ESTALE || target.createdEmpty) break;
    if (target.folder >= 0) ::close(target.folder);
    target.folder = -1;
    target.exists = false;
  }
  if (errno == ESTALE) errno = ENOENT;
  return false;
}

}  // namespace cvcdb::platform::posix

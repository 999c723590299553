// Files on a POSIX host: a reader that opens regular files only, and a
// replacer that writes a fresh file beside the file that the path finally
// names and renames it into place.
//
// What a save does with what stands at the path:
// - a symbolic link is followed to the file it names (a dangling one to the
//   file it would name); that file is replaced, and the link stays;
// - a directory, FIFO, socket or device is never touched: the save fails;
// - a file with more than one hard link is not replaced either, since its
//   other names would keep the old content;
// - a file that the saving user may not write is not replaced, as an open
//   for writing would be refused; its owner, group and mode carry over to the
//   new file where the system allows it.
// The fresh file has no name while it is written, where the system offers
// that (O_TMPFILE), so that a process that dies while saving leaves nothing
// behind; elsewhere it has a short name of its own, so that every path that
// loads can also be saved.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/device_services.h"
#include "platform/fault_injection.h"
#include "platform/posix/device_paths.h"

namespace cvcdb::platform {
namespace {

std::atomic<unsigned> freshCounter{0};

// A short name for a fresh file, "/.cvcdb-<pid>-<n>", to follow a folder.
struct FreshName {
  FreshName() {
    std::snprintf(text, sizeof text, "/.cvcdb-%lx-%x", static_cast<unsigned long>(::getpid()),
                  freshCounter++);
  }
  char text[40];
};

WorkingString FolderOf(const WorkingString& path) {
  const auto slash = path.find_last_of('/');
  if (slash == WorkingString::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes a folder's entries, so that a rename in it survives a crash. A
// failure is not reported: the file is already in its place for every
// reader, and some file systems cannot flush a folder at all.
void SyncFolder(const WorkingString& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Follows symbolic links from `path` to the name that is finally no link
// (one that may not exist yet). False for a loop or a broken folder.
bool FollowLinks(WorkingString& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    WorkingString link(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return false;
    link.resize(static_cast<std::size_t>(length));
    if (link.empty()) return false;
    if (link[0] == '/') {
      path = link;
    } else {
      WorkingString folder = FolderOf(path);
      folder += '/';
      folder += link;
      path = folder;
    }
  }
  return false;
}

// Blocks every signal that can be blocked while a rename completes, so that
// a process ended by SIGTERM or SIGINT leaves either the old file or the new
// one, and no fresh file beside it.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    held_ = ::pthread_sigmask(SIG_BLOCK, &all, &previous_) == 0;
  }
  ~SignalsHeld() {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
  bool held_ = false;
};

}  // namespace

struct FileReader::State {
  std::FILE* file = nullptr;
};

// Opens without blocking (a FIFO would wait for a writer), takes regular
// files only, then reads as usual.
FileReader::FileReader(const WideChar* path) : state_(MakeWorking<State>()) {
  const WorkingString hostPath = posix::ResolvePath(path);
  if (hostPath.empty()) return;
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return;
  }
  state_->file = ::fdopen(fd, "rb");
  if (state_->file == nullptr) ::close(fd);
}

FileReader::~FileReader() {
  if (state_->file != nullptr) std::fclose(state_->file);
}

bool FileReader::IsOpen() const { return state_->file != nullptr; }

bool FileReader::TellSize(std::uint64_t& size) {
  std::FILE* file = state_->file;
  if (::fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ::ftello(file);
  if (end < 0 || ::fseeko(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool FileReader::ReadAll(void* buffer, std::size_t bytes) {
  return std::fread(buffer, 1, bytes, state_->file) == bytes;
}

struct FileReplacer::State {
  WorkingString target;  // the name that no link stands at
  WorkingString folder;
  WorkingString fresh;  // the fresh file's name; "" while it has none
  int fd = -1;
  bool unnamed = false;  // written through O_TMPFILE
  bool replaced = false;

  // False when what stands at the target may not be replaced; `old` then
  // tells whether a file stands there, and its owner and mode.
  bool MayReplace(struct stat& old, bool& exists) const {
    exists = ::stat(target.c_str(), &old) == 0;
    if (!exists) return errno == ENOENT;
    if (!S_ISREG(old.st_mode) || old.st_nlink > 1) return false;
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
  }

  // The unnamed file is named later through /proc, so both must be there.
  bool OpenUnnamed() {
#if defined(O_TMPFILE)
    if (::access("/proc/self/fd", X_OK) != 0) return false;
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed = fd >= 0;
#endif
    return unnamed;
  }

  // A short name of its own in the target's folder, whatever the length of
  // the target's name.
  bool OpenNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fresh = folder;
      fresh += FreshName().text;
      fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) return true;
      if (errno != EEXIST) break;
    }
    fresh.clear();
    return false;
  }

  // Gives the unnamed file a name beside the target, then renames it over
  // the target. The name's memory is taken before the link is made, so that
  // no failure can leave a named file that nothing removes.
  bool PutInPlace() {
    if (unnamed) fresh.reserve(folder.size() + 40);
    SignalsHeld held;
    if (unnamed) {
      char self[40];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      for (int attempt = 0; attempt < 100; ++attempt) {
        fresh.assign(folder);
        fresh += FreshName().text;
        if (::linkat(AT_FDCWD, self, AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        fresh.clear();  // a name of someone else's, or none at all
        if (errno != EEXIST) return false;
      }
      if (fresh.empty()) return false;
    }
    if (fault::ReplaceFails() || ::rename(fresh.c_str(), target.c_str()) != 0) {
      ::unlink(fresh.c_str());
      fresh.clear();
      return false;
    }
    replaced = true;
    return true;
  }
};

FileReplacer::FileReplacer(const WideChar* path) : state_(MakeWorking<State>()) {
  State& s = *state_;
  s.target = posix::ResolvePath(path);
  if (s.target.empty() || !FollowLinks(s.target)) return;
  struct stat old;
  bool exists = false;
  if (!s.MayReplace(old, exists)) return;
  s.folder = FolderOf(s.target);
  if (!s.OpenUnnamed() && !s.OpenNamed()) return;
  if (!exists) return;
  // Owner and group first: changing them may clear the set-id bits of the mode.
  if (::fchown(s.fd, old.st_uid, old.st_gid) != 0) {
    // Only a privileged saver may give the file away; others keep their own.
  }
  ::fchmod(s.fd, old.st_mode & 07777);
}

// Cleaning up keeps errno as the step that failed left it, so that the
// caller of a failed save can still learn the system's reason.
FileReplacer::~FileReplacer() {
  const int reason = errno;
  State& s = *state_;
  if (s.fd >= 0) ::close(s.fd);
  if (!s.replaced && !s.fresh.empty()) ::unlink(s.fresh.c_str());
  errno = reason;
}

bool FileReplacer::IsOpen() const { return state_->fd >= 0; }

bool FileReplacer::Write(const void* data, std::size_t bytes) {
  if (fault::WriteFails()) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = ::write(state_->fd, p, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

FileReplacer::CommitResult FileReplacer::Commit() {
  State& s = *state_;
  if (::fsync(s.fd) != 0 || fault::SyncFails()) return CommitResult::kWriteFailed;
  if (!s.PutInPlace()) return CommitResult::kReplaceFailed;
  // The data reached the disk with the fsync, and the file is in its place:
  // what the close reports changes nothing that a reader sees.
  ::close(s.fd);
  s.fd = -1;
  SyncFolder(s.folder);
  return CommitResult::kDone;
}

}  // namespace cvcdb::platform

// Files on a POSIX host: a reader that opens regular files only, and a
// replacer that writes a fresh file beside the file that the path finally
// names and renames it into place.
//
// What a save does with what stands at the path (save_target.h):
// - a symbolic link is followed as the kernel follows it for a load, with the
//   same limit of links and the same rules on whose links are followed; the
//   file that it names is replaced, and the link stays (a dangling link
//   gets the file that it names);
// - a directory, FIFO, socket or device is never touched: the save fails;
// - a file with more than one hard link is not replaced either, since its
//   other names would keep the old content;
// - a file that the saving user may not write is not replaced, as an open
//   for writing would be refused.
// The new file takes over the old one's owner, group, extended attributes
// and mode where the system allows it (file_attributes.h), and its fresh
// file leaves nothing behind that the next save does not remove
// (fresh_file.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/device_services.h"
#include "platform/fault_injection.h"
#include "platform/posix/device_paths.h"
#include "platform/posix/file_attributes.h"
#include "platform/posix/fresh_file.h"
#include "platform/posix/save_target.h"

namespace cvcdb::platform {
namespace {

// Blocks every signal that can be blocked while the fresh file bears its
// name and is renamed (which may wait for another save of the same
// database), so that a single-threaded process ended by SIGTERM or SIGINT
// leaves either the old file or the new one, and no fresh file beside it. (In
// a process with other threads a signal may still end it there; the next
// save removes what stays.)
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

// Cleaning up keeps errno as the step that failed left it, so that the
// caller of a failed save can still learn the system's reason: the fresh
// file goes (fresh_file.h), and so does a file that the save created empty
// at the end of a dangling link.
struct FileReplacer::State {
  State() = default;
  ~State() {
    const int reason = errno;
    fresh.reset();
    if (!replaced) target.RemoveCreated();
    errno = reason;
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  posix::SaveTarget target;
  WorkingPtr<posix::FreshFile> fresh;
  bool replaced = false;
};

FileReplacer::FileReplacer(const WideChar* path) : state_(MakeWorking<State>()) {
  State& s = *state_;
  if (!posix::FindSaveTarget(posix::ResolvePath(path), s.target)) return;
  auto fresh = MakeWorking<posix::FreshFile>(s.target.folder, s.target.name);
  if (!fresh->Open()) return;
  s.fresh = std::move(fresh);
  if (s.target.exists) posix::CarryOver(s.fresh->Descriptor(), s.target);
}

FileReplacer::~FileReplacer() = default;

bool FileReplacer::IsOpen() const { return state_->fresh != nullptr; }

bool FileReplacer::Write(const void* data, std::size_t bytes) {
  if (fault::WriteFails()) return false;
  const int fd = state_->fresh->Descriptor();
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = ::write(fd, p, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    bytes -= static_cast<std::size_t>(written);
  }
  fault::NoteStep("write");
  return true;
}

// The data reaches the disk before the rename, and the rename before the
// save reports success: the folder is flushed, or its whole file system.
FileReplacer::CommitResult FileReplacer::Commit() {
  State& s = *state_;
  if (::fsync(s.fresh->Descriptor()) != 0 || fault::SyncFails()) return CommitResult::kWriteFailed;
  fault::NoteStep("flush");
  {
    SignalsHeld held;
    if (!s.fresh->Replace()) return CommitResult::kReplaceFailed;
    s.replaced = true;
  }
  return s.fresh->FlushFolder() ? CommitResult::kDone : CommitResult::kNotDurable;
}

}  // namespace cvcdb::platform

// Files on the host: a reader over stdio, and a replacer that writes a fresh
// file beside the target and renames it into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/device_services.h"
#include "platform/hooks.h"
#include "platform/host/device_root.h"

namespace cvcdb::platform {
namespace {

// Together with the process id, keeps the fresh names of simultaneous savers apart.
std::atomic<unsigned> replacementCounter{0};

std::FILE* AsFile(void* stream) { return static_cast<std::FILE*>(stream); }

// "a/b.dat" gives "a", "/b.dat" gives "/", and a bare "b.dat" gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes a folder's entries, so that a rename in it survives a crash.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileReader::FileReader(const WideChar* path) {
  const std::string hostPath = host::ResolvePath(path);
  if (!hostPath.empty()) stream_ = std::fopen(hostPath.c_str(), "rb");
}

FileReader::~FileReader() {
  if (stream_ != nullptr) std::fclose(AsFile(stream_));
}

bool FileReader::IsOpen() const { return stream_ != nullptr; }

bool FileReader::TellSize(std::uint64_t& size) {
  std::FILE* file = AsFile(stream_);
  // The size is the offset of the end; the second seek goes back to the start so that ReadAll
  // begins at byte 0.
  if (::fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ::ftello(file);
  if (end < 0 || ::fseeko(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool FileReader::ReadAll(void* buffer, std::size_t bytes) {
  return std::fread(buffer, 1, bytes, AsFile(stream_)) == bytes;
}

struct FileReplacer::State {
  std::string target;
  std::string fresh;  // the new file beside the target
  int fd = -1;
  bool replaced = false;
};

FileReplacer::FileReplacer(const WideChar* path) : state_(new State) {
  State& s = *state_;
  s.target = host::ResolvePath(path);
  // Leaves fd at -1 and fresh empty, so IsOpen is false and the destructor has nothing to remove.
  if (s.target.empty()) return;
  struct stat old;
  const bool keepMode = ::stat(s.target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
    s.fresh = s.target + ".new-" + std::to_string(::getpid()) + "-" +
              std::to_string(replacementCounter++);
    s.fd = ::open(s.fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL refuses a name already in use, which is worth another try with the next counter
    // value; other errors would only repeat.
    if (s.fd < 0 && errno != EEXIST) break;
  }
  // The mode given to open is cut down by the umask, but fchmod is not, so the old file's
  // permission bits carry over exactly. The mask drops the file type bits.
  if (s.fd >= 0 && keepMode) ::fchmod(s.fd, old.st_mode & 07777);
}

FileReplacer::~FileReplacer() {
  State& s = *state_;
  if (s.fd >= 0) ::close(s.fd);
  if (!s.replaced && !s.fresh.empty()) ::unlink(s.fresh.c_str());
}

bool FileReplacer::IsOpen() const { return state_->fd >= 0; }

bool FileReplacer::Write(const void* data, std::size_t bytes) {
  if (hooks::WritesFail()) return false;
  const char* p = static_cast<const char*>(data);
  // One write may take only part of the buffer, so the loop moves on by what was taken. An
  // interrupted call is repeated, and a result of 0 counts as failure rather than looping forever.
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
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on incomplete content. Needs an open file.
  const bool synced = ::fsync(s.fd) == 0;
  const bool closed = ::close(s.fd) == 0;
  // Cleared even after a failed close, so that the destructor does not close a descriptor number
  // that may since have been reused.
  s.fd = -1;
  if (!synced || !closed) return CommitResult::kWriteFailed;
  if (::rename(s.fresh.c_str(), s.target.c_str()) != 0) return CommitResult::kReplaceFailed;
  // The fresh name no longer exists after the rename, so the destructor must not unlink it.
  s.replaced = true;
  SyncFolder(FolderOf(s.target));
  return CommitResult::kDone;
}

}  // namespace cvcdb::platform

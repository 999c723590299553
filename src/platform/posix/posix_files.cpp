// Files on the host: a reader over stdio, and a replacer that writes a fresh
// file beside the target and renames it into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/device_services.h"
#include "platform/fault_injection.h"
#include "platform/posix/device_paths.h"

namespace cvcdb::platform {
namespace {

std::atomic<unsigned> replacementCounter{0};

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

}  // namespace

struct FileReader::State {
  std::FILE* file = nullptr;
};

FileReader::FileReader(const WideChar* path) : state_(MakeWorking<State>()) {
  const WorkingString hostPath = posix::ResolvePath(path);
  if (!hostPath.empty()) state_->file = std::fopen(hostPath.c_str(), "rb");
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
  WorkingString target;
  WorkingString fresh;  // the new file beside the target
  int fd = -1;
  bool replaced = false;
};

FileReplacer::FileReplacer(const WideChar* path) : state_(MakeWorking<State>()) {
  State& s = *state_;
  s.target = posix::ResolvePath(path);
  if (s.target.empty()) return;
  struct stat old;
  const bool keepMode = ::stat(s.target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".new-%ld-%u", static_cast<long>(::getpid()),
                  replacementCounter++);
    s.fresh = s.target;
    s.fresh += suffix;
    s.fd = ::open(s.fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (s.fd < 0 && errno != EEXIST) break;
  }
  if (s.fd >= 0 && keepMode) ::fchmod(s.fd, old.st_mode & 07777);
}

FileReplacer::~FileReplacer() {
  State& s = *state_;
  if (s.fd >= 0) ::close(s.fd);
  if (!s.replaced && !s.fresh.empty()) ::unlink(s.fresh.c_str());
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
  const bool synced = ::fsync(s.fd) == 0 && !fault::SyncFails();
  const bool closed = ::close(s.fd) == 0;
  s.fd = -1;
  if (!synced || !closed) return CommitResult::kWriteFailed;
  if (fault::ReplaceFails() || ::rename(s.fresh.c_str(), s.target.c_str()) != 0) {
    return CommitResult::kReplaceFailed;
  }
  s.replaced = true;
  SyncFolder(FolderOf(s.target));
  return CommitResult::kDone;
}

}  // namespace cvcdb::platform

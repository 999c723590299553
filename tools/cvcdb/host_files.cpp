/*
 * Gives the tool its POSIX access to files: bounded reads, file identities, deletion and the edit
 * lock. Files opened by name for reading pass through OpenImage, whose probe supplies both the
 * descriptor and the size, so what was checked is what is read. Standard input skips that probe
 * and is held to the limit while it is read. Identities are device and inode pairs, which also let
 * a lock tell whether it covers a given file.
 */
#include "host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "command_error.h"
#include "cvcdb_host.h"
#include "read_limits.h"
#include "refusals.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

// Reads to the end of `fd`, refusing more than the limit.
std::vector<std::uint8_t> ReadToEnd(int fd, const std::string& shown, const ReadLimit& limit,
                                    std::uint64_t expected) {
  std::vector<std::uint8_t> bytes;
  // The expected size only saves reallocations; the loop reads until the end whatever it was.
  // Standard input passes 0.
  bytes.reserve(static_cast<std::size_t>(expected));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CommandError(shown + ": cannot be read: " + SystemReason(errno));
    if (got == 0) return bytes;
    // Checked before the chunk is added, so the vector never holds more than the limit, even when
    // a file grows after it was probed.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit.bytes) {
      throw CommandError(TooLarge(shown, limit));
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

// Owns one descriptor. A move leaves -1 behind, so that one owner closes it; a second close could
// hit an unrelated file that had since been given the same number.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

}  // namespace

std::filesystem::path HostPath(const std::string& name) { return name; }

std::string HostText(const std::filesystem::path& path) { return path.native(); }

WideString LibraryName(const std::string& name) {
  // The "./" keeps a relative name from beginning with a backslash, which would make it a device
  // path: \dev\db becomes ./\dev\db. An absolute name already begins with a slash and stays as it
  // is.
  return FromHostName(!name.empty() && name[0] == '/' ? name : "./" + name);
}

void SetLibraryDeviceRoot(const std::filesystem::path& root) { CvcdbSetDeviceRoot(root.c_str()); }

namespace {

// Opens `path` as a load takes a file (ProbeFile). Throws CommandError
// naming `shown` otherwise; `size` is the file's.
Descriptor OpenImage(const char* path, const std::string& shown, const ReadLimit& limit,
                     std::uint64_t& size) {
  const FileProbe probe = ProbeFile(path, limit.bytes);
  // The probe reports its refusal as a value; here it becomes the message, with the limit and its
  // taker.
  if (probe.refusal != LoadRefusal::kNone) {
    throw CommandError(LoadRefusalText(shown, probe, limit.bytes, limit.taker));
  }
  size = probe.size;
  return Descriptor(probe.fd);
}

std::vector<std::uint8_t> ReadWhole(const std::string& name, const ReadLimit& limit) {
  if (name == "-") return ReadToEnd(STDIN_FILENO, "standard input", limit, 0);
  std::uint64_t size = 0;
  const Descriptor file = OpenImage(name.c_str(), ShowName(name), limit, size);
  return ReadToEnd(file.fd, ShowName(name), limit, size);
}

FileIdentity IdentityFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::vector<std::uint8_t> ReadImage(const std::string& name) {
  return ReadWhole(name, kImageLimit);
}

JsonInput::JsonInput(const std::string& name)
    : shown_(name == "-" ? "standard input" : ShowName(name)) {
  if (name == "-") {
    fd_ = STDIN_FILENO;
  } else {
    std::uint64_t size = 0;
    Descriptor file = OpenImage(name.c_str(), shown_, kJsonLimit, size);
    const int flags = ::fcntl(file.fd, F_GETFL);
    // Without O_NONBLOCK a read waits for data instead of failing with EAGAIN, which Read would
    // report as an error.
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    // The swap hands the descriptor to this object and leaves -1 in the local one, whose
    // destructor then closes nothing.
    std::swap(fd_, file.fd);
    owned_ = true;
  }
  struct stat info;
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    // The current offset, not 0, is kept: standard input may be a file that was partly read before
    // the tool got it. A pipe leaves start_ at -1, and CanRewind false.
    start_ = static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR));
  }
}

void JsonInput::Rewind() {
  if (start_ < 0 || ::lseek(fd_, static_cast<off_t>(start_), SEEK_SET) != start_) {
    throw CommandError(shown_ + ": cannot be read again: " + SystemReason(errno));
  }
  // The limit is for one pass. Without the reset, a text of 600 MiB read twice would count as 1200
  // MiB and be refused.
  read_ = 0;
}

JsonInput::~JsonInput() {
  if (owned_) ::close(fd_);
}

std::size_t JsonInput::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CommandError(shown_ + ": cannot be read: " + SystemReason(errno));
    // The count runs across calls, since no single piece would show that the whole text is too
    // long.
    read_ += static_cast<std::uint64_t>(got);
    if (read_ > kJsonLimit.bytes) throw CommandError(TooLarge(shown_, kJsonLimit));
    return static_cast<std::size_t>(got);
  }
}

void CheckImageFile(const std::filesystem::path& path, const std::string& shown) {
  std::uint64_t size = 0;
  // The returned descriptor is a temporary, closed at the end of this statement.
  OpenImage(path.c_str(), shown, kImageLimit, size);
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return IdentityFrom(info);
}

std::optional<FileIdentity> IdentityOfInput(const std::string& name) {
  if (name != "-") return IdentityOf(HostPath(name));
  struct stat info;
  // A pipe or a terminal has no identity here, so it never compares equal to an output file.
  if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return IdentityFrom(info);
}

std::optional<Entry> EntryAt(const std::filesystem::path& file) {
  struct stat info;
  // lstat looks at the link itself, where IdentityOf and LinkCount follow it with stat.
  if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
  return Entry{IdentityFrom(info), static_cast<std::uint64_t>(info.st_nlink)};
}

std::optional<std::uint64_t> LinkCount(const std::filesystem::path& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_nlink);
}

bool NothingAt(const std::filesystem::path& file) {
  struct stat info;
  // Only ENOENT counts as nothing there. Another failure, such as a folder that may not be
  // searched, gives false, because a file may still stand behind it.
  return ::stat(file.c_str(), &info) != 0 && errno == ENOENT;
}

std::string RemoveFile(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return SystemReason(errno);
  // A bare name such as "db" has no parent path; its folder is the current one. Syncing the folder
  // is what makes the removal of the name durable.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return "";
}

EditLock::EditLock(const fs::path& file, std::chrono::milliseconds wait)
    : folder_(LockedFolder(file)) {
  const std::string shown = ShowName(HostText(folder_));
  fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    throw CommandError(shown +
                       ": the folder cannot be locked for the edit: " + SystemReason(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // flock has no timeout, so the wait is a series of attempts that do not block, 20 ms apart. With
  // a wait of 0 there is one attempt, unless a signal interrupts it.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Kept at once, since the calls below may change errno. On failure the descriptor is closed by
    // hand, because the destructor does not run for a constructor that throws.
    const int reason = errno;
    if (reason == EINTR) continue;
    if (reason == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    ::close(fd_);
    if (reason == EWOULDBLOCK) {
      throw CommandError(
          shown + ": another edit holds this folder's lock" +
          (wait.count() > 0 ? "; gave up after waiting " + Seconds(wait) : std::string()) +
          " (--wait sets how long to wait)");
    }
    throw CommandError(shown +
                       ": the folder cannot be locked for the edit: " + SystemReason(reason));
  }
}

// Closing the descriptor releases the lock; the folder keeps no trace of it.
EditLock::~EditLock() { ::close(fd_); }

bool EditLock::Covers(const fs::path& file) const {
  struct stat held;
  struct stat wanted;
  // Compares the folder that was opened with the one the path leads to now, so a folder replaced
  // under the same name since the lock was taken is not covered.
  return ::fstat(fd_, &held) == 0 && ::stat(LockedFolder(file).c_str(), &wanted) == 0 &&
         held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino;
}

}  // namespace cvcdb::tool

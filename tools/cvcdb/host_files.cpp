#include "host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "command_error.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

// How much a reader takes, and who it is for messages.
struct Limit {
  std::uint64_t bytes;
  const char* taker;
};
constexpr Limit kImageLimit{kLargestImage, "a load"};
constexpr Limit kJsonLimit{kLargestJson, "an import"};

std::string TooLarge(const std::string& shown, const Limit& limit) {
  return shown + ": larger than the " + std::to_string(limit.bytes) + " bytes that " + limit.taker +
         " accepts";
}

// Reads to the end of `fd`, refusing more than the limit.
std::vector<std::uint8_t> ReadToEnd(int fd, const std::string& shown, const Limit& limit,
                                    std::uint64_t expected) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(expected));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CommandError(shown + ": cannot be read: " + SystemReason(errno));
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit.bytes) {
      throw CommandError(TooLarge(shown, limit));
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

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

std::string SystemReason(int error) {
  return error != 0 ? std::strerror(error) : "no reason given";
}

WideString LibraryName(const std::string& name) {
  return FromHostName(!name.empty() && name[0] == '/' ? name : "./" + name);
}

namespace {

// Opens `path` as a load takes a file: without blocking (a FIFO would wait
// for a writer), a regular file within the load's limit. Throws
// CommandError naming `shown` otherwise; `size` is the file's.
Descriptor OpenImage(const char* path, const std::string& shown, const Limit& limit,
                     std::uint64_t& size) {
  Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ENOENT) throw CommandError(shown + ": no such file");
    throw CommandError(shown + ": cannot be read: " + SystemReason(errno));
  }
  struct stat info;
  if (::fstat(file.fd, &info) != 0) {
    throw CommandError(shown + ": cannot be read: " + SystemReason(errno));
  }
  if (S_ISDIR(info.st_mode)) throw CommandError(shown + ": is a directory");
  if (!S_ISREG(info.st_mode)) {
    throw CommandError(shown + ": not a regular file (a device, FIFO or socket)");
  }
  size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit.bytes) throw CommandError(TooLarge(shown, limit));
  return file;
}

std::vector<std::uint8_t> ReadWhole(const std::string& name, const Limit& limit) {
  if (name == "-") return ReadToEnd(STDIN_FILENO, "standard input", limit, 0);
  std::uint64_t size = 0;
  const Descriptor file = OpenImage(name.c_str(), ShowName(name), limit, size);
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  return ReadToEnd(file.fd, ShowName(name), limit, size);
}

FileIdentity IdentityFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::vector<std::uint8_t> ReadImage(const std::string& name) {
  return ReadWhole(name, kImageLimit);
}

std::vector<std::uint8_t> ReadJson(const std::string& name) { return ReadWhole(name, kJsonLimit); }

void CheckImageFile(const std::filesystem::path& path, const std::string& shown) {
  std::uint64_t size = 0;
  OpenImage(path.c_str(), shown, kImageLimit, size);
}

std::filesystem::path FinalTarget(const std::filesystem::path& file) {
  fs::path path = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return error ? file : path;
    const fs::path link = fs::read_symlink(path, error);
    if (error || link.empty()) return file;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return file;
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return IdentityFrom(info);
}

std::optional<FileIdentity> IdentityOfInput(const std::string& name) {
  if (name != "-") return IdentityOf(name);
  struct stat info;
  if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return IdentityFrom(info);
}

void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  std::FILE* out = file == "-" ? stdout : std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(errno));
  }
  // An empty vector may hold no buffer at all, and fwrite takes none.
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int reason = errno;
  if (out != stdout && std::fclose(out) != 0 && written) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(errno));
  }
  if (!written) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(reason));
  }
}

namespace {

// The folder that holds `file` once its links are followed: what an edit of
// `file` locks.
fs::path LockedFolder(const fs::path& file) {
  const fs::path target = FinalTarget(file);
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

std::string Seconds(std::chrono::milliseconds wait) {
  const auto count = wait.count();
  std::string text = std::to_string(count / 1000);
  if (count % 1000 != 0) {
    std::string fraction = std::to_string(1000 + count % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + (count == 1000 ? " second" : " seconds");
}

}  // namespace

EditLock::EditLock(const fs::path& file, std::chrono::milliseconds wait)
    : folder_(LockedFolder(file)) {
  const std::string shown = ShowName(folder_.string());
  fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    throw CommandError(shown +
                       ": the folder cannot be locked for the edit: " + SystemReason(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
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

EditLock::~EditLock() { ::close(fd_); }

bool EditLock::Covers(const fs::path& file) const {
  struct stat held;
  struct stat wanted;
  return ::fstat(fd_, &held) == 0 && ::stat(LockedFolder(file).c_str(), &wanted) == 0 &&
         held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino;
}

}  // namespace cvcdb::tool

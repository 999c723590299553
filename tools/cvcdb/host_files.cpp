#include "host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_error.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

std::string TooLarge(const std::string& name) {
  return ShowName(name) + ": larger than the " + std::to_string(kLargestImage) +
         " bytes that a load accepts";
}

// Reads to the end of `fd`, refusing more than the limit.
std::vector<std::uint8_t> ReadToEnd(int fd, const std::string& name, std::uint64_t expected) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(expected));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CommandError(ShowName(name) + ": cannot be read: " + SystemReason(errno));
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > kLargestImage) {
      throw CommandError(TooLarge(name));
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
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

std::vector<std::uint8_t> ReadImage(const std::string& name) {
  if (name == "-") return ReadToEnd(STDIN_FILENO, "standard input", 0);
  // Without blocking: a FIFO would wait for a writer.
  Descriptor file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ENOENT) throw CommandError(ShowName(name) + ": no such file");
    throw CommandError(ShowName(name) + ": cannot be read: " + SystemReason(errno));
  }
  struct stat info;
  if (::fstat(file.fd, &info) != 0) {
    throw CommandError(ShowName(name) + ": cannot be read: " + SystemReason(errno));
  }
  if (S_ISDIR(info.st_mode)) throw CommandError(ShowName(name) + ": is a directory");
  if (!S_ISREG(info.st_mode)) {
    throw CommandError(ShowName(name) + ": not a regular file (a device, FIFO or socket)");
  }
  if (static_cast<std::uint64_t>(info.st_size) > kLargestImage) throw CommandError(TooLarge(name));
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  return ReadToEnd(file.fd, name, static_cast<std::uint64_t>(info.st_size));
}

void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  std::FILE* out = file == "-" ? stdout : std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(errno));
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int reason = errno;
  if (out != stdout && std::fclose(out) != 0 && written) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(errno));
  }
  if (!written) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(reason));
  }
}

ScratchFolder::ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && base[0] != 0 ? std::string(base) : "/tmp");
  pattern += "/cvcdb-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw CommandError("cannot make a scratch folder in " + ShowName(pattern) + ": " +
                       SystemReason(errno));
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

EditLock::EditLock(const fs::path& file) {
  std::error_code error;
  fs::path target = fs::weakly_canonical(file, error);
  if (error) target = file;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    throw CommandError(ShowName(folder.string()) +
                       ": the folder cannot be locked for the edit: " + SystemReason(errno));
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int reason = errno;
    ::close(fd_);
    throw CommandError(ShowName(folder.string()) +
                       ": the folder cannot be locked for the edit: " + SystemReason(reason));
  }
}

EditLock::~EditLock() { ::close(fd_); }

}  // namespace cvcdb::tool

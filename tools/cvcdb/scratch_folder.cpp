#include "scratch_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command_error.h"
#include "host_files.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

// What the signal handler removes, newest last: plain arrays and a count, so
// that the handler reads nothing that an interrupted update leaves half
// made (a record is complete before the count takes it in).
struct Record {
  char path[PATH_MAX];
  bool folder;
};
constexpr std::size_t kRecords = 16;
Record records[kRecords];
volatile sig_atomic_t recorded = 0;

// Removes the files in the folder `path` that were made there under names
// of their own (the fresh copy of a save on a file system that gives it no
// unnamed file), with system calls alone, as a signal handler may. Where
// the system lists a folder only through its C library, the destructor's
// removal is left to take them.
void RemoveUnrecorded(const char* path) {
#if defined(__linux__) && defined(SYS_getdents64)
  const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  // Each entry: its inode (8 bytes), an offset (8), its length (2), its
  // type (1) and its name, ended by a NUL.
  constexpr std::size_t kLengthAt = 16;
  constexpr std::size_t kNameAt = 19;
  alignas(8) static char entries[4096];
  for (long got; (got = ::syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0;) {
    for (long at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, entries + at + kLengthAt, sizeof length);
      if (length == 0) break;
      const char* name = entries + at + kNameAt;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        ::unlinkat(folder, name, 0);
      }
      at += length;
    }
  }
  ::close(folder);
#else
  (void)path;
#endif
}

// Removes the records above `mark`, newest first.
void RemoveRecorded(std::size_t mark) {
  for (std::size_t i = static_cast<std::size_t>(recorded); i-- > mark;) {
    if (records[i].folder) {
      RemoveUnrecorded(records[i].path);
      ::rmdir(records[i].path);
    } else {
      ::unlink(records[i].path);
    }
    recorded = static_cast<sig_atomic_t>(i);
  }
}

// Removes every scratch file and folder with async-signal-safe calls only,
// then ends the process by the same signal, as it would have ended without
// the handler.
extern "C" void RemoveScratchAndRaise(int signal) {
  RemoveRecorded(0);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

// Installed once, for the signals whose default ends the process; one that
// the caller ignores (a shell's `trap '' PIPE`) stays ignored.
void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    struct sigaction current = {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler = {};
    handler.sa_handler = &RemoveScratchAndRaise;
    sigfillset(&handler.sa_mask);
    ::sigaction(signal, &handler, nullptr);
  }
}

void Remember(const fs::path& path, bool folder) {
  const std::string& text = path.native();
  if (static_cast<std::size_t>(recorded) == kRecords || text.size() >= PATH_MAX) {
    throw CommandError("cannot make a scratch file " + ShowName(text) +
                       ": too many or too long a name");
  }
  Record& record = records[static_cast<std::size_t>(recorded)];
  std::memcpy(record.path, text.c_str(), text.size() + 1);
  record.folder = folder;
  recorded = recorded + 1;
}

}  // namespace

ScratchFolder::ScratchFolder() : mark_(static_cast<std::size_t>(recorded)) {
  InstallHandlers();
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && base[0] != 0 ? std::string(base) : "/tmp");
  pattern += "/cvcdb-XXXXXX";
  // Recorded first, with the name that mkdtemp fills in place.
  Remember(pattern, true);
  char* name = records[mark_].path;
  // Signals wait while the name is made, so that the record always holds
  // the folder's name by the time a handler reads it.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous);
  const bool made = ::mkdtemp(name) != nullptr;
  const int reason = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (!made) {
    recorded = static_cast<sig_atomic_t>(mark_);
    throw CommandError("cannot make a scratch folder in " + ShowName(pattern) + ": " +
                       SystemReason(reason));
  }
  path_ = name;
}

ScratchFolder::~ScratchFolder() {
  RemoveRecorded(mark_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);  // whatever the library left there besides
}

fs::path ScratchFolder::File(const std::string& name) {
  const fs::path file = path_ / name;
  Remember(file, false);
  return file;
}

fs::path ScratchFolder::Folder(const std::string& name) {
  const fs::path folder = path_ / name;
  Remember(folder, true);
  if (::mkdir(folder.c_str(), 0700) != 0) {
    throw CommandError("cannot make a scratch folder " + ShowName(folder.string()) + ": " +
                       SystemReason(errno));
  }
  return folder;
}

void RemoveEveryScratchFolder() noexcept { RemoveRecorded(0); }

}  // namespace cvcdb::tool

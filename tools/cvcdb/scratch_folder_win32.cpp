// The scratch folder on Win32: in the folder that GetTempPathW names (TMP,
// TEMP or USERPROFILE), removed when it goes out of scope and when a console
// event (Ctrl+C, Ctrl+Break, the console closed, log-off, shut-down) ends
// the process. Windows has no SIGPIPE: a write to a closed pipe fails, and
// the command ends through its ordinary way out.
#include <windows.h>

#include <atomic>
#include <cwchar>

#include "command_error.h"
#include "host_files.h"
#include "scratch_folder.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

// What the console handler removes, newest last: plain arrays and a count,
// a record complete before the count takes it in. The handler runs on a
// thread of its own.
constexpr std::size_t kUnits = 1024;
struct Record {
  wchar_t path[kUnits];
  bool folder;
};
constexpr std::size_t kRecords = 16;
Record records[kRecords];
std::atomic<std::size_t> recorded{0};

void RemoveRecorded(std::size_t mark) {
  for (std::size_t i = recorded.load(); i-- > mark;) {
    if (records[i].folder) {
      ::RemoveDirectoryW(records[i].path);
    } else {
      ::DeleteFileW(records[i].path);
    }
    recorded.store(i);
  }
}

// Removes every scratch file and folder, then lets the next handler (the
// default one: the process ends) have the event.
BOOL WINAPI RemoveScratchOnEvent(DWORD /*event*/) {
  RemoveRecorded(0);
  return FALSE;
}

void InstallHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ::SetConsoleCtrlHandler(&RemoveScratchOnEvent, TRUE);
}

void Remember(const fs::path& path, bool folder) {
  const std::wstring& text = path.native();
  if (recorded.load() == kRecords || text.size() >= kUnits) {
    throw CommandError("cannot make a scratch file " + ShowName(HostText(path)) +
                       ": too many or too long a name");
  }
  Record& record = records[recorded.load()];
  std::wmemcpy(record.path, text.c_str(), text.size() + 1);
  record.folder = folder;
  recorded.store(recorded.load() + 1);
}

std::string Reason(DWORD error) { return std::string("system error ") + std::to_string(error); }

}  // namespace

ScratchFolder::ScratchFolder() : mark_(recorded.load()) {
  InstallHandler();
  wchar_t base[MAX_PATH + 1];
  const DWORD units = ::GetTempPathW(MAX_PATH + 1, base);
  if (units == 0 || units > MAX_PATH) {
    throw CommandError("cannot make a scratch folder: no folder for temporary files (" +
                       Reason(::GetLastError()) + ")");
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const fs::path folder = fs::path(base) / (L"cvcdb-" + std::to_wstring(::GetCurrentProcessId()) +
                                              L"-" + std::to_wstring(::GetTickCount64() % 1000000) +
                                              L"-" + std::to_wstring(counter++));
    // Recorded first, so that the handler finds the folder once it is made.
    Remember(folder, true);
    if (::CreateDirectoryW(folder.c_str(), nullptr)) {
      path_ = folder;
      return;
    }
    const DWORD error = ::GetLastError();
    recorded.store(mark_);
    if (error != ERROR_ALREADY_EXISTS || attempt == 100) {
      throw CommandError("cannot make a scratch folder in " + ShowName(HostText(fs::path(base))) +
                         ": " + Reason(error));
    }
  }
}

ScratchFolder::~ScratchFolder() {
  RemoveRecorded(mark_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);  // whatever the library left there besides
}

fs::path ScratchFolder::File(const std::string& name) {
  const fs::path file = path_ / HostPath(name);
  Remember(file, false);
  return file;
}

fs::path ScratchFolder::Folder(const std::string& name) {
  const fs::path folder = path_ / HostPath(name);
  Remember(folder, true);
  if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
    throw CommandError("cannot make a scratch folder " + ShowName(HostText(folder)) + ": " +
                       Reason(::GetLastError()));
  }
  return folder;
}

void RemoveEveryScratchFolder() noexcept { RemoveRecorded(0); }

}  // namespace cvcdb::tool

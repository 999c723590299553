#include "session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "cvcdb_host.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

std::string deviceRoot;  // the host folder, as bytes

void PrintErrorBox(const WideChar* caption, const WideChar* text, void*) {
  const int reason = errno;
  std::cerr << "cvcdb: " << ToDisplay(caption) << ": " << ToDisplay(text) << "\n";
  errno = reason;
}

// The device database's host file: the library's choice of device path
// below the device root.
fs::path DeviceDatabaseFile() {
  WideChar devicePath[CVCDB_PATH_UNITS];
  CvcdbDefaultDatabasePath(devicePath);
  std::string relative = ToDisplay(devicePath);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  return (deviceRoot == "/" ? std::string() : deviceRoot) + relative;
}

// Says why a file did not load: what stands at the path, or else its
// content; `argument` is what names it on the command line.
[[noreturn]] void FailToLoad(const fs::path& file, const std::string& name,
                             const std::string& argument) {
  CheckImageFile(file, name);
  throw CommandError(name + ": not a database that loads (`cvcdb inspect " + argument +
                     "` tells why)");
}

// Why the library would not replace `file`; `reason` is the errno that the
// failed save left.
std::string WhyNotWritten(const fs::path& file, int reason) {
  const fs::path named = FinalTarget(file);
  std::error_code error;
  const fs::file_status status = fs::status(named, error);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) return "it is a directory";
    if (!fs::is_regular_file(status)) return "it is not a regular file (a device, FIFO or socket)";
    const auto links = fs::hard_link_count(named, error);
    if (!error && links > 1) {
      return "it has " + std::to_string(links) +
             " hard links, whose other names would keep the old content";
    }
    if (::access(named.c_str(), W_OK) != 0) {
      return "the file may not be written (" + SystemReason(errno) + ")";
    }
  }
  const fs::path folder = named.has_parent_path() ? named.parent_path() : fs::path(".");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "its folder " + ShowName(folder.string()) + " may not be written (" +
           SystemReason(errno) +
           "), and a save puts the new file there before it takes the old one's place";
  }
  if (reason != 0) return SystemReason(reason);
  return "the library gave no reason";
}

// Sets the device root for a while, and restores the session's.
class DeviceRootFor {
 public:
  explicit DeviceRootFor(const fs::path& root) { CvcdbSetDeviceRoot(root.c_str()); }
  ~DeviceRootFor() { CvcdbSetDeviceRoot(deviceRoot.c_str()); }
  DeviceRootFor(const DeviceRootFor&) = delete;
  DeviceRootFor& operator=(const DeviceRootFor&) = delete;
};

}  // namespace

void StartSession(const std::string& root) {
  std::error_code error;
  const fs::path absolute = fs::absolute(root, error);
  if (error) throw CommandError("--root " + ShowName(root) + ": " + error.message());
  deviceRoot = absolute.lexically_normal().string();
  while (deviceRoot.size() > 1 && deviceRoot.back() == '/') deviceRoot.pop_back();
  CvcdbSetDeviceRoot(deviceRoot.c_str());
  CvcdbSetErrorBoxSink(&PrintErrorBox, nullptr);
}

Database::Database(std::optional<std::string> file) : file_(std::move(file)) {}

std::string Database::Describe() const {
  if (IsStandardInput()) return "standard input";
  return ShowName(file_ ? *file_ : DeviceDatabaseFile().string());
}

fs::path Database::HostFile() const {
  if (IsStandardInput()) return scratch_->Path() / "standard-input.cvc";
  return file_ ? fs::path(*file_) : DeviceDatabaseFile();
}

WideString Database::Name() const { return LibraryName(HostFile().string()); }

void Database::TakeStandardInput() const {
  if (scratch_) return;
  scratch_ = std::make_shared<ScratchFolder>();
  tool::WriteBytes(HostFile().string(), ReadImage("-"));
}

Tree Database::Load() const {
  if (IsStandardInput()) TakeStandardInput();
  Config* loaded = file_ ? OpenDatabase(Name().c_str()) : OpenDatabase(nullptr);
  if (loaded != nullptr) return Tree(loaded);
  FailToLoad(HostFile(), Describe(), IsStandardInput() ? "-" : Describe());
}

Tree Database::LoadOrEmpty() const {
  struct stat info;
  if (!IsStandardInput() && ::lstat(HostFile().c_str(), &info) != 0 && errno == ENOENT) {
    return Tree();
  }
  return Load();
}

void Database::Save(const EditLock& lock, Config* configs) const {
  if (!lock.Covers(HostFile())) {
    throw CommandError(Describe() + ": not written: the edit does not hold this folder's lock");
  }
  if (configs == nullptr) {
    throw CommandError(Describe() +
                       ": not written: a database must hold at least one configuration");
  }
  errno = 0;
  const std::int32_t saved =
      file_ ? SaveDatabase(Name().c_str(), configs) : SaveDatabase(nullptr, configs);
  if (saved != 1) {
    const int reason = errno;
    throw CommandError(Describe() + ": could not be written: " + WhyNotWritten(HostFile(), reason));
  }
}

void Database::Delete() const {
  const fs::path target = FinalTarget(HostFile());
  struct stat info;
  if (::lstat(target.c_str(), &info) == 0 && info.st_nlink > 1) {
    throw CommandError(Describe() + ": not deleted: it has " + std::to_string(info.st_nlink) +
                       " hard links, whose other names would keep the old content");
  }
  if (::unlink(target.c_str()) != 0) {
    throw CommandError(Describe() + ": could not be deleted: " + SystemReason(errno));
  }
  const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

std::unique_ptr<EditLock> Database::Lock(std::chrono::milliseconds wait) const {
  return std::make_unique<EditLock>(HostFile(), wait);
}

void Database::AsDeviceDatabase(const std::function<void()>& query) const {
  if (!file_) return query();
  ScratchFolder root;
  const fs::path stand = root.Path() / "windows" / "zrapps1.cvc";
  fs::create_directory(root.Path() / "windows");
  if (IsStandardInput()) {
    TakeStandardInput();
    fs::copy_file(HostFile(), stand);
  } else {
    fs::create_symlink(fs::absolute(HostFile()), stand);
  }
  DeviceRootFor scratchRoot(root.Path());
  query();
}

}  // namespace cvcdb::tool

#include "session.h"

#include <cerrno>
#include <iostream>

#include "cvcdb_host.h"
#include "scratch_folder.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

fs::path deviceRoot;  // the host folder, absolute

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
  fs::path file = deviceRoot;
  // The device path's folders one by one, below the root.
  WideString part;
  for (const WideChar* unit = devicePath;; ++unit) {
    if (*unit == '\\' || *unit == 0) {
      if (!part.empty()) file /= HostPath(ToDisplay(part.c_str()));
      part.clear();
      if (*unit == 0) return file;
    } else {
      part += *unit;
    }
  }
}

// Says why a file did not load: what stands at the path, or else its
// content; `argument` is what names it on the command line.
[[noreturn]] void FailToLoad(const fs::path& file, const std::string& name,
                             const std::string& argument) {
  CheckImageFile(file, name);
  throw CommandError(name + ": not a database that loads (`cvcdb inspect " + argument +
                     "` tells why)");
}

// Why a save failed, from the errno that the library left: its own refusals
// have meanings of their own, any other value is the failing call's.
std::string WhyNotWritten(const fs::path& file, int reason) {
  const fs::path target = FinalTarget(file);
  switch (reason) {
    case EISDIR:
      return "it is a directory";
    case EINVAL:
      return "it is not a regular file (a device, FIFO or socket)";
    case EMLINK: {
      const auto count = LinkCount(target);
      const std::string links =
          count ? std::to_string(*count) + " hard links" : std::string("several hard links");
      return "it has " + links + ", whose other names would keep the old content";
    }
    case ELOOP:
      return "its symbolic links loop, or are too many to follow";
    case EACCES: {
      const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
      return SystemReason(reason) + ": the file, or its folder " + ShowName(HostText(folder)) +
             " where a save makes the new file, may not be written";
    }
    case 0:
      return "the library gave no reason";
    default:
      return SystemReason(reason);
  }
}

// Whether a database was named "-" already: standard input reads once.
bool standardInputNamed = false;

// Sets the device root for a while, and restores the session's.
class DeviceRootFor {
 public:
  explicit DeviceRootFor(const fs::path& root) { SetLibraryDeviceRoot(root); }
  ~DeviceRootFor() { SetLibraryDeviceRoot(deviceRoot); }
  DeviceRootFor(const DeviceRootFor&) = delete;
  DeviceRootFor& operator=(const DeviceRootFor&) = delete;
};

}  // namespace

void StartSession(const std::string& root) {
  std::error_code error;
  const fs::path absolute = fs::absolute(HostPath(root), error);
  if (error) throw CommandError("--root " + ShowName(root) + ": " + error.message());
  // Without a trailing separator, but a root stays a root ("/", "C:\\").
  deviceRoot = absolute.lexically_normal();
  while (deviceRoot.has_relative_path() && !deviceRoot.has_filename()) {
    deviceRoot = deviceRoot.parent_path();
  }
  SetLibraryDeviceRoot(deviceRoot);
  CvcdbSetErrorBoxSink(&PrintErrorBox, nullptr);
}

Database::Database(std::optional<std::string> file) : file_(std::move(file)) {
  if (!IsStandardInput()) return;
  if (standardInputNamed) {
    throw CommandError("standard input (\"-\") is named twice, but it can be read only once");
  }
  standardInputNamed = true;
}

std::string Database::Describe() const {
  if (IsStandardInput()) return "standard input";
  return ShowName(file_ ? *file_ : HostText(DeviceDatabaseFile()));
}

fs::path Database::HostFile() const { return file_ ? HostPath(*file_) : DeviceDatabaseFile(); }

std::optional<FileIdentity> Database::Identity() const {
  return IsStandardInput() ? IdentityOfInput("-") : IdentityOf(HostFile());
}

const std::vector<std::uint8_t>& Database::StandardInput() const {
  if (!input_) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(ReadImage("-"));
    if (bytes->empty()) throw CommandError("standard input is empty: there is no database to read");
    input_ = std::move(bytes);
  }
  return *input_;
}

Tree Database::Load() const {
  if (IsStandardInput()) {
    // The library loads the bytes where they stand, as it loads a file.
    const std::vector<std::uint8_t>& bytes = StandardInput();
    Config* loaded = CvcdbLoadImage(bytes.data(), bytes.size());
    if (loaded == nullptr) {
      throw CommandError(Describe() + ": not a database that loads (`cvcdb inspect -` tells why)");
    }
    return Tree(loaded);
  }
  // Taken before the load, so that a file replaced while it is read is
  // never taken for the one that was read.
  loaded_ = IdentityOf(HostFile());
  Config* loaded = file_ ? OpenDatabase(LibraryName(*file_).c_str()) : OpenDatabase(nullptr);
  if (loaded != nullptr) return Tree(loaded);
  FailToLoad(HostFile(), Describe(), IsStandardInput() ? "-" : Describe());
}

Tree Database::LoadOrEmpty() const {
  // Links followed, as a save follows them.
  if (!IsStandardInput() && NothingAt(HostFile())) {
    loaded_.reset();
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
      file_ ? SaveDatabase(LibraryName(*file_).c_str(), configs) : SaveDatabase(nullptr, configs);
  if (saved != 1) {
    const int reason = errno;
    throw CommandError(Describe() + ": could not be written: " + WhyNotWritten(HostFile(), reason));
  }
}

fs::path Database::Delete(const EditLock& lock) const {
  const fs::path target = FinalTarget(HostFile());
  if (!lock.Covers(target)) {
    throw CommandError(Describe() + ": not deleted: the edit does not hold this folder's lock");
  }
  const std::optional<Entry> entry = EntryAt(target);
  if (!loaded_ || !entry || !(entry->identity == *loaded_)) {
    throw CommandError(Describe() +
                       ": not deleted: another program replaced the file after it was read");
  }
  if (entry->links > 1) {
    throw CommandError(Describe() + ": not deleted: it has " + std::to_string(entry->links) +
                       " hard links, whose other names would keep the old content");
  }
  if (const std::string reason = RemoveFile(target); !reason.empty()) {
    throw CommandError(Describe() + ": could not be deleted: " + reason);
  }
  return target;
}

std::unique_ptr<EditLock> Database::Lock(std::chrono::milliseconds wait) const {
  return std::make_unique<EditLock>(HostFile(), wait);
}

void Database::AsDeviceDatabase(const std::function<void()>& query) const {
  if (!file_) return query();
  ScratchFolder root;
  root.Folder("windows");
  const fs::path stand = root.File("windows/zrapps1.cvc");
  if (IsStandardInput()) {
    WriteBytes(HostText(stand), StandardInput());
  } else {
    StandIn(HostFile(), stand);
  }
  DeviceRootFor scratchRoot(root.Path());
  query();
}

}  // namespace cvcdb::tool

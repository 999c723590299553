/*
 * Carries a command's database from its name through load, edit and save by way of the library's
 * calls. StartSession must run first, since DeviceDatabaseFile builds on the root it keeps here
 * and DeviceRootFor puts that root back. An edit takes Lock, loads, then hands the lock to Save or
 * Delete, which check that it covers the file. Load notes which file it read, and Delete compares
 * that with what stands there. Standard input is read once, kept, and given to the library as a
 * scratch file.
 */
#include "session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "cvcdb_host.h"
#include "scratch_folder.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

std::string deviceRoot;  // the host folder, as bytes

void PrintErrorBox(const WideChar* caption, const WideChar* text, void*) {
  // Writing to stderr may change errno, which Save reads after the library returns to explain a
  // failure.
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
  // A root of "/" adds nothing, or the path would begin with two slashes; /data and \windows\a.cvc
  // give /data/windows/a.cvc.
  return (deviceRoot == "/" ? std::string() : deviceRoot) + relative;
}

// Says why a file did not load: what stands at the path, or else its
// content; `argument` is what names it on the command line.
[[noreturn]] void FailToLoad(const fs::path& file, const std::string& name,
                             const std::string& argument) {
  // If this returns instead of throwing, the content is blamed.
  CheckImageFile(file, name);
  throw CommandError(name + ": not a database that loads (`cvcdb inspect " + argument +
                     "` tells why)");
}

// Why a save failed, from the errno that the library left: its own refusals
// have meanings of their own, any other value is the failing call's.
std::string WhyNotWritten(const fs::path& file, int reason) {
  // Links are followed so that the link count and the folder named below are those of the file
  // itself.
  const fs::path target = FinalTarget(file);
  switch (reason) {
    case EISDIR:
      return "it is a directory";
    case EINVAL:
      return "it is not a regular file (a device, FIFO or socket)";
    case EMLINK: {
      struct stat info;
      const std::string links = ::stat(target.c_str(), &info) == 0
                                    ? std::to_string(info.st_nlink) + " hard links"
                                    : std::string("several hard links");
      return "it has " + links + ", whose other names would keep the old content";
    }
    case ELOOP:
      return "its symbolic links loop, or are too many to follow";
    case EACCES: {
      // A bare name such as a.cvc has no parent path; its folder is the current one.
      const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
      return SystemReason(reason) + ": the file, or its folder " + ShowName(folder.string()) +
             " where a save makes the new file, may not be written";
    }
    // Save clears errno before the call, so zero means that nothing set it.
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
  explicit DeviceRootFor(const fs::path& root) { CvcdbSetDeviceRoot(root.c_str()); }
  // Runs also when the query throws, so later calls find the session's root again.
  ~DeviceRootFor() { CvcdbSetDeviceRoot(deviceRoot.c_str()); }
  DeviceRootFor(const DeviceRootFor&) = delete;
  DeviceRootFor& operator=(const DeviceRootFor&) = delete;
};

}  // namespace

void StartSession(const std::string& root) {
  std::error_code error;
  const fs::path absolute = fs::absolute(root, error);
  if (error) throw CommandError("--root " + ShowName(root) + ": " + error.message());
  // Made absolute so that a later change of the working directory does not move the root;
  // /data/./dev/ becomes /data/dev/, and the loop then drops the last slash.
  deviceRoot = absolute.lexically_normal().string();
  while (deviceRoot.size() > 1 && deviceRoot.back() == '/') deviceRoot.pop_back();
  CvcdbSetDeviceRoot(deviceRoot.c_str());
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
  return ShowName(file_ ? *file_ : DeviceDatabaseFile().string());
}

fs::path Database::HostFile() const { return file_ ? fs::path(*file_) : DeviceDatabaseFile(); }

std::optional<FileIdentity> Database::Identity() const {
  return IsStandardInput() ? IdentityOfInput("-") : IdentityOf(HostFile());
}

const std::vector<std::uint8_t>& Database::StandardInput() const {
  // The bytes are kept because the stream cannot be read again, while Load and AsDeviceDatabase
  // may both need them. Empty input throws before anything is kept.
  if (!input_) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(ReadImage("-"));
    if (bytes->empty()) throw CommandError("standard input is empty: there is no database to read");
    input_ = std::move(bytes);
  }
  return *input_;
}

Tree Database::Load() const {
  if (IsStandardInput()) {
    // The library loads files: the bytes stand in a scratch file only while
    // it reads them.
    const std::vector<std::uint8_t>& bytes = StandardInput();
    // Lives until this block is left, by return or by throw, so the copy is there for the whole
    // load and gone afterwards.
    ScratchFolder scratch;
    const fs::path copy = scratch.File("standard-input.cvc");
    WriteBytes(copy.string(), bytes);
    Config* loaded = OpenDatabase(LibraryName(copy.string()).c_str());
    if (loaded == nullptr) FailToLoad(copy, Describe(), "-");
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
  struct stat info;
  // Only ENOENT counts as a database still to be made; any other failure goes on to Load, which
  // reports it.
  if (!IsStandardInput() && ::stat(HostFile().c_str(), &info) != 0 && errno == ENOENT) {
    // Forgets an earlier load, so that Delete refuses: no file was read for this tree.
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
  // Lets WhyNotWritten tell a reason set during the save from a stale one.
  errno = 0;
  const std::int32_t saved =
      file_ ? SaveDatabase(LibraryName(*file_).c_str(), configs) : SaveDatabase(nullptr, configs);
  if (saved != 1) {
    // Copied first, because building the message makes calls that may change errno.
    const int reason = errno;
    throw CommandError(Describe() + ": could not be written: " + WhyNotWritten(HostFile(), reason));
  }
}

fs::path Database::Delete(const EditLock& lock) const {
  // The file at the end of the links is what gets deleted; the links themselves stay.
  const fs::path target = FinalTarget(HostFile());
  if (!lock.Covers(target)) {
    throw CommandError(Describe() + ": not deleted: the edit does not hold this folder's lock");
  }
  struct stat info;
  // Refuses unless Load has recorded a file and the same device and inode still stand here.
  // Another file renamed into place has a different inode, so its content is not lost.
  if (!loaded_ || ::lstat(target.c_str(), &info) != 0 ||
      !(FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)} == *loaded_)) {
    throw CommandError(Describe() +
                       ": not deleted: another program replaced the file after it was read");
  }
  if (info.st_nlink > 1) {
    throw CommandError(Describe() + ": not deleted: it has " + std::to_string(info.st_nlink) +
                       " hard links, whose other names would keep the old content");
  }
  if (::unlink(target.c_str()) != 0) {
    throw CommandError(Describe() + ": could not be deleted: " + SystemReason(errno));
  }
  // The folder is synced so that the removal itself reaches the disk. This is best effort: the
  // file is already gone, so a folder that cannot be opened is no error.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return target;
}

std::unique_ptr<EditLock> Database::Lock(std::chrono::milliseconds wait) const {
  return std::make_unique<EditLock>(HostFile(), wait);
}

void Database::AsDeviceDatabase(const std::function<void()>& query) const {
  // Without a name this already is the device database, and the session's root serves.
  if (!file_) return query();
  ScratchFolder root;
  root.Folder("windows");
  const fs::path stand = root.File("windows/zrapps1.cvc");
  if (IsStandardInput()) {
    WriteBytes(stand.string(), StandardInput());
  } else {
    // Absolute, because a relative link target would be looked up from the scratch folder, not
    // from the working directory.
    fs::create_symlink(fs::absolute(HostFile()), stand);
  }
  // Declared after the scratch folder and so destroyed before it: the library is back on the
  // session's root by the time the folder is removed.
  DeviceRootFor scratchRoot(root.Path());
  query();
}

}  // namespace cvcdb::tool

#include "session.h"

#include <cerrno>
#include <iostream>

#include "cvcdb_host.h"
#include "scratch_folder.h"
#include "whole_tree.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

fs::path deviceRoot;  // the host folder, absolute

// The library's "Out of memory!!" boxes since the last FlushHeldBoxes: a
// command that ran out of memory says so in its own sentence instead.
std::size_t heldOutOfMemoryBoxes = 0;

void PrintErrorBox(const WideChar* caption, const WideChar* text, void*) {
  const int reason = errno;
  const std::string line = ToDisplay(caption) + ": " + ToDisplay(text);
  if (line == "Error: Out of memory!!") {
    ++heldOutOfMemoryBoxes;
  } else {
    std::cerr << "cvcdb: " << line << "\n";
  }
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
  // If this returns instead of throwing, the content is blamed.
  CheckImageFile(file, name);
  throw CommandError(name + ": not a database that loads (`cvcdb inspect " + argument +
                     "` tells why)");
}

// Why a save failed, from the errno that the library left: its own refusals
// have meanings of their own, any other value is the failing call's.
std::string WhyNotWritten(const fs::path& file, int reason) {
  const fs::path target = FinalTarget(file);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return SaveRefusalText(SaveFacts{reason, reason == EMLINK ? LinkCount(target) : std::nullopt,
                                   ShowName(HostText(folder))});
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

void FlushHeldBoxes() {
  for (; heldOutOfMemoryBoxes > 0; --heldOutOfMemoryBoxes) {
    std::cerr << "cvcdb: Error: Out of memory!!\n";
  }
}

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
    // Loaded from memory, with the checks and budget of a file's load:
    // standard input needs no scratch file (nor a TMPDIR that exists).
    const std::vector<std::uint8_t>& bytes = StandardInput();
    WholeLoad loaded = LoadImageWhole(bytes.data(), bytes.size());
    if (loaded.outOfMemory) throw OutOfMemory();
    if (!loaded.tree) {
      throw CommandError(Describe() + ": not a database that loads (`cvcdb inspect -` tells why)");
    }
    return std::move(loaded.tree);
  }
  // Taken before the load, so that a file replaced while it is read is
  // never taken for the one that was read.
  loaded_ = IdentityOf(HostFile());
  WholeLoad loaded = file_ ? OpenWhole(LibraryName(*file_).c_str()) : OpenWhole(nullptr);
  if (loaded.outOfMemory) throw OutOfMemory();
  if (loaded.tree) return std::move(loaded.tree);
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
  AllocationWatch watch;
  const std::int32_t saved =
      file_ ? SaveDatabase(LibraryName(*file_).c_str(), configs) : SaveDatabase(nullptr, configs);
  if (saved != 1) {
    const int reason = errno;
    if (reason == ENOMEM || watch.RanOut()) throw OutOfMemory();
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
  // The query loads the database by itself: an answer from a tree that
  // memory cut short is no answer.
  const auto ask = [&query] {
    AllocationWatch watch;
    query();
    if (watch.RanOut()) throw OutOfMemory();
  };
  if (!file_) return ask();
  ScratchFolder root;
  root.Folder("windows");
  const fs::path stand = root.File("windows/zrapps1.cvc");
  if (IsStandardInput()) {
    WriteBytes(HostText(stand), StandardInput());
  } else {
    StandIn(HostFile(), stand);
  }
  DeviceRootFor scratchRoot(root.Path());
  ask();
}

}  // namespace cvcdb::tool

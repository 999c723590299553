// Host files as the tool uses them: exact names for the library, images and
// JSON read within limits, standard input and output, which file a name
// finally stands for, and the lock that an edit holds from its load to its
// save. One interface, implemented for POSIX (host_files.cpp) and for Win32
// (host_files_win32.cpp).
//
// The tool holds a host name as a std::string: on POSIX its bytes as they
// stand; on Windows, where names are UTF-16, the generalized UTF-8 of its
// code units (a lone surrogate as the three bytes that encode it), so that
// every name survives the trip through the command line's parser whole.
#ifndef CVCDB_TOOL_HOST_FILES_H
#define CVCDB_TOOL_HOST_FILES_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "refusals.h"
#include "unicode.h"

namespace cvcdb::tool {

// The largest image that a load accepts.
inline constexpr std::uint64_t kLargestImage = 0xFFFFFFFFu;
// The largest JSON text that an import reads.
inline constexpr std::uint64_t kLargestJson = std::uint64_t{1} << 30;

// The path of the host name `name`, and the name of a path: each the other's
// inverse, losing nothing.
std::filesystem::path HostPath(const std::string& name);
std::string HostText(const std::filesystem::path& path);

// The name that the library is given for the host file `name`: its exact
// bytes (code units on Windows), and never a device path (a name that
// begins with a backslash is taken as the host takes it). Throws
// CommandError for a name that the library cannot be given as a host path.
WideString LibraryName(const std::string& name);

// Points the library's device paths at the host folder `root` (absolute).
// Throws CommandError when the library cannot be given that folder.
void SetLibraryDeviceRoot(const std::filesystem::path& root);

// Reads the regular file `name` whole, or standard input for "-", within
// the loader's limit. Throws CommandError naming the file otherwise.
std::vector<std::uint8_t> ReadImage(const std::string& name);

// A JSON text that an import reads in pieces, as they are needed: the
// regular file `name`, or standard input for "-", within kLargestJson. The
// constructor opens it and throws CommandError naming the file where
// ReadImage would refuse it; Read fills up to `size` bytes and returns how
// many, 0 at the end, and throws CommandError for a read that fails or
// passes the limit. A file (standard input too, when it is one) can be read
// again from where the first Read began; a pipe cannot.
class JsonInput {
 public:
  explicit JsonInput(const std::string& name);
  ~JsonInput();
  JsonInput(const JsonInput&) = delete;
  JsonInput& operator=(const JsonInput&) = delete;

  std::size_t Read(char* buffer, std::size_t size);
  bool CanRewind() const { return start_ >= 0; }
  // Starts the text again; throws CommandError when the file cannot.
  void Rewind();

 private:
  std::string shown_;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool owned_ = false;  // not standard input's
  std::int64_t start_ = -1;  // where the text begins in the file; -1 for a pipe
  std::uint64_t read_ = 0;
};

// Opens and closes `path` as ReadImage would read it; throws CommandError
// naming `shown` when a load could not take it (no such file, unreadable, a
// directory, not a regular file, too large).
void CheckImageFile(const std::filesystem::path& path, const std::string& shown);

// FinalTarget (refusals.h): what a name finally stands for, as a save follows it.

// Which file a name stands for, links followed: two names of one file have
// the same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// None when nothing stands at `file` (or the name cannot be followed).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& file);
// Standard input's file, when it is one; "-" stands for standard input.
std::optional<FileIdentity> IdentityOfInput(const std::string& name);

// The file that stands at `file` itself, a symbolic link not followed, and
// how many names it has.
struct Entry {
  FileIdentity identity;
  std::uint64_t links = 1;
};
std::optional<Entry> EntryAt(const std::filesystem::path& file);
// How many names the file that `file` leads to has (links followed).
std::optional<std::uint64_t> LinkCount(const std::filesystem::path& file);
// Whether nothing stands at `file` once its links are followed (a dangling
// link included); false when something does or that cannot be told.
bool NothingAt(const std::filesystem::path& file);

// Deletes the file `file` (not what a link leads to) and puts the folder's
// change on disk; the system's reason when it fails, empty when done.
std::string RemoveFile(const std::filesystem::path& file);

// Writes `bytes` to `file`, or to standard output for "-".
void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes);

// Holds an advisory lock on the folder of `file` while it lives, so that
// edits of one database by several processes follow one another. The
// folder, not the file, is locked: a save replaces the file, and a file that
// does not exist yet cannot be locked. On POSIX the folder itself is locked
// (flock); Windows locks no folder, so there the lock is LockFileEx on the
// file kLockFileName in the folder, which stays there. While another edit
// holds the lock, the constructor tries again for up to `wait`, then throws
// CommandError naming the folder.
#if defined(_WIN32)
inline constexpr wchar_t kLockFileName[] = L"cvcdb.lock";
#endif
class EditLock {
 public:
  EditLock(const std::filesystem::path& file, std::chrono::milliseconds wait);
  ~EditLock();
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;

  // Whether this lock is the one of the folder that holds `file`.
  bool Covers(const std::filesystem::path& file) const;

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;       // the lock file's
  FileIdentity folderIdentity_;  // the folder's, when the lock was taken
#else
  int fd_ = -1;
#endif
  std::filesystem::path folder_;
};

// The system's reason for the errno `error`, as a message.
std::string SystemReason(int error);

// The folder that holds `file` once its links are followed (what an edit of
// `file` locks), and the wait for messages ("5 seconds").
std::filesystem::path LockedFolder(const std::filesystem::path& file);
std::string Seconds(std::chrono::milliseconds wait);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_HOST_FILES_H

// Host files as the tool uses them: exact names for the library, images and
// JSON read within limits, standard input and output, which file a name
// finally stands for, and the lock that an edit holds from its load to its
// save.
#ifndef CVCDB_TOOL_HOST_FILES_H
#define CVCDB_TOOL_HOST_FILES_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "unicode.h"

namespace cvcdb::tool {

// The largest image that a load accepts.
inline constexpr std::uint64_t kLargestImage = 0xFFFFFFFFu;
// The largest JSON text that an import reads.
inline constexpr std::uint64_t kLargestJson = std::uint64_t{1} << 30;

// The name that the library is given for the host file `name`: its exact
// bytes, and never a device path (a name that begins with a backslash is
// taken relative to the current folder).
WideString LibraryName(const std::string& name);

// Reads the regular file `name` whole, or standard input for "-", within
// the loader's limit. Throws CommandError naming the file otherwise.
std::vector<std::uint8_t> ReadImage(const std::string& name);
// The same for a JSON text that an import reads, within kLargestJson.
std::vector<std::uint8_t> ReadJson(const std::string& name);

// Opens and closes `path` as ReadImage would read it; throws CommandError
// naming `shown` when a load could not take it (no such file, unreadable, a
// directory, not a regular file, too large).
void CheckImageFile(const std::filesystem::path& path, const std::string& shown);

// What `file` finally names once the symbolic links that stand at it are
// followed, as a save follows them (a name where nothing stands yet, for a
// dangling link); `file` itself when that cannot be told (a loop).
std::filesystem::path FinalTarget(const std::filesystem::path& file);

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

// Writes `bytes` to `file`, or to standard output for "-".
void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes);

// Holds an advisory lock (flock) on the folder of `file` while it lives, so
// that edits of one database by several processes follow one another. The
// folder, not the file, is locked: a save replaces the file, and a file that
// does not exist yet cannot be locked. While another edit holds the lock,
// the constructor tries again for up to `wait`, then throws CommandError
// naming the folder.
class EditLock {
 public:
  EditLock(const std::filesystem::path& file, std::chrono::milliseconds wait);
  ~EditLock();
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;

  // Whether this lock is the one of the folder that holds `file`.
  bool Covers(const std::filesystem::path& file) const;

 private:
  int fd_ = -1;
  std::filesystem::path folder_;
};

// The system's reason for the last failure, as a message.
std::string SystemReason(int error);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_HOST_FILES_H

// Host files as the tool uses them: exact names for the library, images
// read within the loader's limits, standard input and output, a scratch
// folder, and the lock that an edit holds from its load to its save.
#ifndef CVCDB_TOOL_HOST_FILES_H
#define CVCDB_TOOL_HOST_FILES_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "unicode.h"

namespace cvcdb::tool {

// The largest image that a load accepts.
inline constexpr std::uint64_t kLargestImage = 0xFFFFFFFFu;

// The name that the library is given for the host file `name`: its exact
// bytes, and never a device path (a name that begins with a backslash is
// taken relative to the current folder).
WideString LibraryName(const std::string& name);

// Reads the regular file `name` whole, or standard input for "-", within
// the loader's limit. Throws CommandError naming the file otherwise.
std::vector<std::uint8_t> ReadImage(const std::string& name);

// Opens and closes `path` as ReadImage would read it; throws CommandError
// naming `shown` when a load could not take it (no such file, unreadable, a
// directory, not a regular file, too large).
void CheckImageFile(const std::filesystem::path& path, const std::string& shown);

// What `file` finally names once its symbolic links are followed (as a save
// follows them); `file` itself when that cannot be told.
std::filesystem::path FinalTarget(const std::filesystem::path& file);

// Writes `bytes` to `file`, or to standard output for "-".
void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes);

// A private folder that is removed with all it holds.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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

// What every command shares: the device root, the database that a command
// names, loaded and saved through the library, and its identifiers.
#ifndef CVCDB_TOOL_SESSION_H
#define CVCDB_TOOL_SESSION_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_error.h"
#include "host_files.h"
#include "tree.h"

namespace cvcdb::tool {

// How long an edit waits for another edit of the same folder to end, unless
// told otherwise.
inline constexpr std::chrono::milliseconds kDefaultLockWait{5000};

// Points the library at the device folder and routes its error boxes to
// stderr.
void StartSession(const std::string& deviceRoot);
// Prints the library's "Out of memory!!" boxes held back since the session
// began: a command that ends by saying that memory ran out does not call it.
void FlushHeldBoxes();

// A database that a command names: a host file, "-" for standard input, or
// (without a name) the device database, at the path the library chooses.
// Standard input can be named once: a second "-" throws CommandError.
class Database {
 public:
  explicit Database(std::optional<std::string> file);

  // The name for messages.
  std::string Describe() const;
  bool IsStandardInput() const { return file_ && *file_ == "-"; }
  // The file that the database names now (standard input's, when it is a
  // regular file); none when nothing stands there.
  std::optional<FileIdentity> Identity() const;

  // Throws CommandError when the database does not load.
  Tree Load() const;
  // As Load, but a database that does not exist yet (also a symbolic link
  // to nothing) is an empty tree.
  Tree LoadOrEmpty() const;
  // Saves through the library under `lock`, which must be this database's;
  // throws CommandError saying why it failed.
  void Save(const EditLock& lock, Config* configs) const;
  // Deletes the file that Load read, under `lock` (to the library an absent
  // database and an empty one are the same), and returns its name: the
  // target of the links that stand at the database's name. Throws
  // CommandError, deleting nothing, when another file stands there now.
  std::filesystem::path Delete(const EditLock& lock) const;
  // Holds the edit lock of this database's folder, waiting up to `wait`
  // while another edit holds it.
  std::unique_ptr<EditLock> Lock(std::chrono::milliseconds wait) const;

 private:
  std::filesystem::path HostFile() const;
  const std::vector<std::uint8_t>& StandardInput() const;

  std::optional<std::string> file_;
  mutable std::shared_ptr<const std::vector<std::uint8_t>> input_;  // standard input's bytes
  mutable std::optional<FileIdentity> loaded_;                      // the file that Load read
};

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_SESSION_H

// What every command shares: the device root, loading and saving through the
// library, and failures reported as one line on stderr with an exit code.
#ifndef CVCDB_TOOL_SESSION_H
#define CVCDB_TOOL_SESSION_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "tree.h"

namespace cvcdb::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // nothing found, or a file would not load or save
inline constexpr int kExitUsage = 2;

// Ends a command with a message for stderr and an exit code.
class CommandError : public std::runtime_error {
 public:
  CommandError(const std::string& message, int code = kExitFailed)
      : std::runtime_error(message), exitCode(code) {}
  int exitCode;
};

// Points the library at the device folder and routes its error boxes to
// stderr.
void StartSession(const std::filesystem::path& deviceRoot);

// Where the library keeps the device database under the device root: the
// same choice of folder that the library makes.
std::filesystem::path DefaultDatabaseFile();

// Loads FILE, or the device database when there is none. Throws CommandError
// when it will not load.
Tree LoadDatabase(const std::optional<std::string>& file);

// As LoadDatabase, but a file that does not exist yet gives an empty tree.
Tree LoadDatabaseOrEmpty(const std::optional<std::string>& file);

// Saves to FILE, or to the device database. Throws CommandError on failure.
void SaveTree(const std::optional<std::string>& file, Config* configs);

// Identifiers in decimal or 0x hex, all 32 bits; majors as signed decimals.
std::uint32_t ParseIdentifier(const std::string& text, const char* what);
std::int32_t ParseMajor(const std::string& text);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_SESSION_H

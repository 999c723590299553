// The tool's commands. Each returns its exit code or throws CommandError.
#ifndef CVCDB_TOOL_COMMANDS_H
#define CVCDB_TOOL_COMMANDS_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session.h"

namespace cvcdb::tool {

int ShowCommand(const Database& database, bool json);
int ExportCommand(const Database& database);
// The commands that write a database wait up to `wait` for another edit of
// its folder to end.
int ImportCommand(const std::string& json, const std::string& output,
                  std::chrono::milliseconds wait = kDefaultLockWait);
int InspectCommand(const std::vector<std::string>& files, bool quiet, bool json);
int MergeCommand(const Database& incoming, const Database& into,
                 std::chrono::milliseconds wait = kDefaultLockWait);
int RemoveCommand(std::uint32_t appId, std::int32_t major, const Database& database,
                  std::chrono::milliseconds wait = kDefaultLockWait);
int ConvertCommand(std::uint32_t oldId, std::uint32_t newId, const Database& database,
                   std::chrono::milliseconds wait = kDefaultLockWait);
int LatestCommand(std::uint32_t appId, std::optional<std::int32_t> major, const Database& database,
                  bool json);
int RomInfoCommand(std::uint32_t appId, const Database& database, bool json);
int DiffCommand(const Database& first, const Database& second, bool json);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_COMMANDS_H

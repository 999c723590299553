// The tool's commands. Each returns the exit code or throws CommandError.
#ifndef CVCDB_TOOL_COMMANDS_H
#define CVCDB_TOOL_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>

namespace cvcdb::tool {

int ShowCommand(const std::optional<std::string>& file);
int ExportCommand(const std::optional<std::string>& file);
int ImportCommand(const std::string& json, const std::string& output);
int InspectCommand(const std::string& file);
int MergeCommand(const std::string& incoming, const std::optional<std::string>& into);
int RemoveCommand(std::uint32_t appId, std::int32_t major, const std::optional<std::string>& into);
int ConvertCommand(std::uint32_t oldId, std::uint32_t newId);
int LatestCommand(std::uint32_t appId, std::optional<std::int32_t> major);
int RomInfoCommand(std::uint32_t appId, const std::optional<std::string>& file);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_COMMANDS_H

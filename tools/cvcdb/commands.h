// The tool's commands. Each returns its exit code or throws CommandError.
#ifndef CVCDB_TOOL_COMMANDS_H
#define CVCDB_TOOL_COMMANDS_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_list.h"
#include "session.h"

namespace cvcdb::tool {

int ShowCommand(const Database& database, bool json);
int ExportCommand(const Database& database);
// The commands that write a database wait up to `wait` for another edit of
// its folder to end.
int ImportCommand(const std::string& json, const std::string& output,
                  std::chrono::milliseconds wait = kDefaultLockWait);
// -q: only the images that will not load; summary: a line per image, its
// counts and its fault, without the pieces.
int InspectCommand(const FileList& files, bool quiet, bool summary, bool json);
int MergeCommand(const Database& incoming, const Database& into,
                 std::chrono::milliseconds wait = kDefaultLockWait);
int RemoveCommand(std::uint32_t appId, std::int32_t major, const Database& database,
                  std::chrono::milliseconds wait = kDefaultLockWait);
int ConvertCommand(std::uint32_t oldId, std::uint32_t newId, const Database& database,
                   std::chrono::milliseconds wait = kDefaultLockWait);
int LatestCommand(std::uint32_t appId, std::optional<std::int32_t> major, const Database& database,
                  bool json);
int RomInfoCommand(std::uint32_t appId, const Database& database, bool json);

// The read-only commands over several files (FileList::Many), a record
// each (batch.h); export is ShowEach with `json`.
int ShowEach(const FileList& files, bool json);
int LatestEach(std::uint32_t appId, std::optional<std::int32_t> major, const FileList& files,
               bool json);
int RomInfoEach(std::uint32_t appId, const FileList& files, bool json);
// What merging `incoming` into each target (the device database when there
// is none) would change, without writing anything or taking a lock.
int MergeDryRun(const Database& incoming, const FileList& targets, bool json);

int DiffCommand(const Database& first, const Database& second, bool json);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_COMMANDS_H

// The tool's commands as one table: each one's name, help, examples, and
// how it takes its own arguments and runs. Adding a command is adding a row
// (and its documentation in the README and the man page).
#ifndef CVCDB_TOOL_COMMAND_TABLE_H
#define CVCDB_TOOL_COMMAND_TABLE_H

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace cvcdb::tool {

struct CommandEntry {
  const char* name;
  const char* help;      // one line, for the list of commands
  const char* examples;  // for `cvcdb help NAME`, one example a line
  // Adds the command's arguments to `command`; returns what runs it once
  // they are parsed.
  std::function<int()> (*define)(CLI::App& command);
};

const std::vector<CommandEntry>& Commands();

// An empty argument names nothing: a script's unset variable must not mean
// the device database.
const CLI::Validator& NotEmpty();

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_COMMAND_TABLE_H

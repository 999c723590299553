// The files that a read-only command answers for: FILE... on the command
// line, and the names of --files-from FILE|- (one a line, or NUL-separated
// with -0), so that a fleet of any size is answered by one process.
#ifndef CVCDB_TOOL_FILE_LIST_H
#define CVCDB_TOOL_FILE_LIST_H

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render.h"

namespace cvcdb::tool {

struct FileList {
  std::vector<std::string> files;        // FILE..., as given
  std::optional<std::string> filesFrom;  // --files-from
  bool nulSeparated = false;             // -0

  // Whether the command answers file by file, a record each: a list, or
  // more than one FILE. One FILE (or none) keeps the command's own output.
  bool Many() const { return filesFrom.has_value() || files.size() > 1; }
  bool Empty() const { return files.empty() && !filesFrom; }
};

// FILE..., --files-from and -0 on `command`; `what` is FILE's help.
void AddFileList(CLI::App& command, FileList& list, const char* what);

// Hands each name to `each`: FILE... first, then the list's, in order. A
// name from the list is taken as it stands ("-" there is a file of that
// name, not standard input) and empty names are passed over. Standard
// input is claimed once, for "-" among FILE... or for --files-from -.
// Throws CommandError when the list cannot be read.
void ForEachName(const FileList& list, const std::function<void(const std::string&)>& each);

// The "file" member of a JSON record for the file that the argument `file`
// names: the name itself ("-" for standard input), or {"bytes": HEX} for a
// name that is not UTF-8 (FileNameJson).
Json JsonFileName(const std::string& file);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_FILE_LIST_H

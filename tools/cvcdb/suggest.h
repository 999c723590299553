// The nearest of the tool's commands to a word that is none of them.
#ifndef CVCDB_TOOL_SUGGEST_H
#define CVCDB_TOOL_SUGGEST_H

#include <string>
#include <vector>

namespace cvcdb::tool {

// "; did you mean \"show\"?" for the nearest name within two edits (or that
// the word begins), else "".
std::string Suggestion(const std::string& word, const std::vector<std::string>& names);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_SUGGEST_H

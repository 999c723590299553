// The nearest of the tool's commands to a word that is none of them.
#ifndef CVCDB_TOOL_SUGGEST_H
#define CVCDB_TOOL_SUGGEST_H

#include <string>
#include <vector>

namespace cvcdb::tool {

// "; did you mean \"show\"?" for the nearest name within two edits (or that
// the word begins), else "".
std::string Suggestion(const std::string& word, const std::vector<std::string>& names);

// A parser's message as the rest of a sentence after "cvcdb: ": its first
// word in lower case ("the following argument..."), a name in capitals
// ("APPID is required") as it is.
std::string MidSentence(std::string message);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_SUGGEST_H

// The text lines the page shows, as the tool prints them: the tree's lines
// as `cvcdb show` gives them, the queries' answers, and a piece of the map
// in words.
#ifndef CVCDB_WEB_LINES_H
#define CVCDB_WEB_LINES_H

#include <string>
#include <vector>

#include "cvcdb.h"
#include "query_answers.h"
#include "web_opened.h"

namespace cvcdb::web {

// Strings of one list shown at most; a longer list ends its line saying how
// many more there are.
constexpr std::size_t kShownStrings = 200;

std::string ConfigLine(const Config* config);
std::vector<std::string> RecordLines(const AppRecord* record);
std::vector<std::string> LatestLines(const tool::LatestAnswer& answer);
std::vector<std::string> RomLines(const tool::RomAnswer& answer);
std::string PieceLine(std::size_t piece);

}  // namespace cvcdb::web

#endif  // CVCDB_WEB_LINES_H

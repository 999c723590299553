// A piece of the map in words, for the line under the map.
#ifndef CVCDB_WEB_LINES_H
#define CVCDB_WEB_LINES_H

#include <string>

#include "web_opened.h"

namespace cvcdb::web {

// "Config at offset 0, 12 bytes: records=56 name=12 next=400"; a slot
// with its string quoted as the tool quotes it.
std::string PieceLine(std::size_t piece);

}  // namespace cvcdb::web

#endif  // CVCDB_WEB_LINES_H

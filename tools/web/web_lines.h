// The page's own lines: a piece of the map in words, and any line cut to a
// length that a page shows at once.
#ifndef CVCDB_WEB_LINES_H
#define CVCDB_WEB_LINES_H

#include <string>

#include "web_opened.h"

namespace cvcdb::web {

// "Config at offset 0, 12 bytes: records=56 name=12 next=400"; a slot
// with its string quoted as the tool quotes it.
std::string PieceLine(std::size_t piece);

// The longest line the page shows; strings may be megabytes long.
constexpr std::size_t kLongestLine = 16384;

// `line` as it is, or its first kLongestLine bytes (never half a UTF-8
// sequence) and how many more it holds.
std::string Shortened(std::string line);

}  // namespace cvcdb::web

#endif  // CVCDB_WEB_LINES_H

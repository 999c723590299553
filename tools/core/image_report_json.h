// An image report as JSON, the shape that `cvcdb inspect --json` prints
// (see StreamReportJson) and the browser page draws: {file, size,
// wellFormed, configs, records, strings, unreached, fault: {message, link}
// or null, pieces: [{offset, size, kind, and the piece's fields}]}.
#ifndef CVCDB_TOOL_IMAGE_REPORT_JSON_H
#define CVCDB_TOOL_IMAGE_REPORT_JSON_H

#include <string>

#include "image_walker.h"
#include "tree_json.h"

namespace cvcdb::tool {

// The report without its file and pieces: {size, wellFormed, configs,
// records, strings, unreached, fault}.
Json ReportSummaryToJson(const ImageReport& report);

// One piece: {offset, size, kind, and its fields}.
Json PieceToJson(const Piece& piece);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_IMAGE_REPORT_JSON_H

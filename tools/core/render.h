// Every output of the tool as text lines, without their line ends: the
// tool prints them, and the browser page shows them as they are. Strings
// from a file are quoted with ToQuoted, so that none can forge a line or
// steer a terminal; JSON is written with WriteJsonText.
#ifndef CVCDB_TOOL_RENDER_H
#define CVCDB_TOOL_RENDER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cvcdb.h"
#include "image_walker.h"
#include "query_answers.h"
#include "tree_diff.h"
#include "tree_edits.h"
#include "tree_json.h"

namespace cvcdb::tool {

using Lines = std::vector<std::string>;

// "1 record", "2 records".
std::string Plural(std::uint64_t count, std::string_view noun);

// JSON indented by two spaces, line by line.
Lines JsonLines(const Json& json);

// `cvcdb show`: each Config, its records and their lists, in the order of
// the loaded tree; or the same lines handed to `line` one by one.
using LineSink = std::function<void(std::string&&)>;
Lines ShowLines(const Config* loaded);
void ShowLines(const Config* loaded, const LineSink& line);

// The lines of `cvcdb show` for one Config's heading and for one record.
// A list whose line would grow longer than `longest` bytes lists what fits
// (at least its first string) and how many more it holds: the page shows
// long lists so.
std::string ConfigLine(const Config* config);
Lines RecordLines(const AppRecord* record, std::size_t longest = SIZE_MAX);

Lines LatestLines(const LatestAnswer& answer);
Lines RomInfoLines(const RomAnswer& answer);
Lines DiffLines(const TreeDiff& diff);

// What an edit did, in one line: "merged update.cvc into db.cvc", "removed
// 1 record and 0 configurations", "1 record of 0x00000040 now 0x00000041",
// or why nothing changed.
std::string OutcomeLine(const EditOutcome& outcome);

// The export's JSON, ExportTree(loaded) as WriteJsonText indents it by two
// spaces, with a line end, handed to `write` a record at a time, so that
// no JSON of the whole tree is held.
void StreamExportJson(const Config* loaded, const std::function<void(std::string_view)>& write);

// `cvcdb diff --json`: DiffTrees(first, second).json as WriteJsonText
// indents it by two spaces, with a line end, handed to `write` an entry at
// a time, so that no difference is held. The trees are compared up to three
// times: up to their first difference, for their changes, and for their
// differences of order. True when they are the same.
bool StreamDiffJson(const Config* first, const Config* second,
                    const std::function<void(std::string_view)>& write);

// `cvcdb inspect`, as its lines come: the heading, a line per piece, then
// for a well formed image its summary.
std::string InspectHeading();
std::string PieceLine(const Piece& piece);
std::string InspectSummary(const std::string& name, const ImageReport& report);
// "NAME: malformed: the limit (the link at offset N)".
std::string FaultLine(const std::string& name, const ImageFault& fault);

// A file's name in JSON: the name itself when it is UTF-8, which the JSON
// string escapes only where JSON must; otherwise, since no string can stand
// for it without meeting a valid name, {"bytes": HEX}, its bytes in
// lowercase hex (on Windows, the bytes of its WTF-8 form).
Json FileNameJson(std::string_view name);

// `cvcdb inspect --json` for one image, on one line and written as it
// goes: the report, then each piece, handed to `write` in parts. The image
// is walked twice and no piece is held. `file` is the file's name as it was
// given ("-" for standard input), for its "file" (FileNameJson).
void StreamReportJson(std::string_view file, std::span<const std::uint8_t> image,
                      const std::function<void(std::string_view)>& write);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_RENDER_H

// The tool's standard output. Every command prints through it, so that the
// first write that fails is remembered with the system's reason (a full
// disk, a file size limit, a closed pipe) and the command ends in trouble.
#ifndef CVCDB_TOOL_OUTPUT_H
#define CVCDB_TOOL_OUTPUT_H

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace cvcdb::tool {

// Writes `text` as it stands; nothing more is written once a write failed.
void Print(std::string_view text);
// Writes `record` (one file's answer, ending with its line end) in one
// write to standard output after what was printed before, so that the
// records of processes that share the output never interleave: on a
// regular file whatever their length, on a pipe up to PIPE_BUF (4096)
// bytes. A record longer than kWholeRecord is written in parts, as Print
// writes.
inline constexpr std::size_t kWholeRecord = std::size_t{1} << 20;
void PrintRecord(std::string_view record);
// Writes each line and a line end after it.
void PrintLines(const std::vector<std::string>& lines);

// Writes JSON as WriteJsonText gives it, indented by two spaces, and a line
// end.
void PrintJson(const nlohmann::ordered_json& json);

// Flushes standard output. Returns `code`, or when any write failed, says
// why on stderr and returns kExitTrouble.
int FinishOutput(int code);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_OUTPUT_H

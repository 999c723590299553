// JSON text in and out. The reader is strict and bounded: one document and
// white space alone, no key twice in an object, no NUL byte, a nesting
// depth and a size that a database's JSON never comes near. The writer
// escapes what no output shows as it stands (see IsControl) as \uXXXX, so
// that its text stays valid JSON that reads back to the same strings.
#ifndef CVCDB_TOOL_JSON_TEXT_H
#define CVCDB_TOOL_JSON_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tree_json.h"

namespace cvcdb::tool {

// The deepest nesting of arrays and objects that the reader takes; a
// database's JSON needs 6.
inline constexpr std::size_t kDeepestJson = 64;
// The longest JSON text that the reader takes (1 GiB).
inline constexpr std::uint64_t kLargestJsonText = std::uint64_t{1} << 30;

// Reads one JSON document. Throws InputError that names the place (line,
// column and byte offset) and what is wrong there.
Json ReadJsonText(std::string_view text);

// `json` as text (indented by `indent` spaces, or on one line for -1), with
// every code point that IsControl names escaped.
std::string WriteJsonText(const Json& json, int indent = -1);

// Escapes, in JSON text that nlohmann wrote, the code points that IsControl
// names and nlohmann leaves as they stand (DEL, C1 controls, separators and
// bidirectional controls).
std::string EscapeJsonText(std::string_view text);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_JSON_TEXT_H

// Whether the bytes of a file are the tool's JSON or a database image,
// decided by what they hold and not by the file's name. The tool's JSON
// is an object: '{' and then '"' or '}', with white space around them. An
// image begins with the little-endian offset of its first Config's
// records, which lies just past the Config's name: for its bytes to begin
// so it would have to be over 2,300, after a name of over 500 characters.
#ifndef CVCDB_TOOL_CONTENT_KIND_H
#define CVCDB_TOOL_CONTENT_KIND_H

#include <cstdint>
#include <span>

namespace cvcdb::tool {

bool LooksLikeJson(std::span<const std::uint8_t> head);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_CONTENT_KIND_H

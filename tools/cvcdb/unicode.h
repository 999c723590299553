// UTF-8 and UTF-16 for the tool: paths and JSON strings in, library strings out.
#ifndef CVCDB_TOOL_UNICODE_H
#define CVCDB_TOOL_UNICODE_H

#include <optional>
#include <string>
#include <string_view>

#include "cvcdb.h"

namespace cvcdb::tool {

using WideString = std::basic_string<WideChar>;

// Decodes UTF-8; a byte that is not part of a valid sequence becomes U+FFFD.
WideString FromUtf8(std::string_view text);

// Encodes UTF-16 as UTF-8; nullopt when the text holds a lone surrogate,
// which UTF-8 cannot carry.
std::optional<std::string> ToUtf8(const WideChar* text);

// As ToUtf8, with each lone surrogate written as a \uXXXX escape: for
// messages and listings meant for people.
std::string ToDisplay(const WideChar* text);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_UNICODE_H

// UTF-16 names as bytes and back without loss: generalized UTF-8, in which
// a lone surrogate is the three bytes that would encode its value. Windows
// names may hold lone surrogates; the tool's parser of the command line
// takes bytes.
#ifndef CVCDB_TOOL_WTF8_H
#define CVCDB_TOOL_WTF8_H

#include <string>
#include <string_view>

#include "unicode.h"

namespace cvcdb::tool {

std::string ToWtf8(std::basic_string_view<WideChar> units);
// The inverse of ToWtf8; a byte outside a valid sequence becomes U+FFFD.
WideString FromWtf8(std::string_view bytes);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_WTF8_H

// UTF-8 and UTF-16 for the tool: paths and JSON strings in, library strings out.
#ifndef CVCDB_TOOL_UNICODE_H
#define CVCDB_TOOL_UNICODE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cvcdb.h"

namespace cvcdb::tool {

using WideString = std::basic_string<WideChar>;

// A code point that no output shows as it stands: C0 and C1 controls, DEL,
// the line and paragraph separators, the marks, overrides and isolates
// that steer bidirectional text (U+061C too), and the characters that show
// as nothing or as a plain space: no-break space, soft hyphen, U+180E, zero
// width space, word joiner and the invisible operators, and the byte order
// mark. Text and JSON output escape them as \uXXXX.
bool IsControl(std::uint32_t cp);

// Decodes UTF-8; a byte that is not part of a valid sequence becomes U+FFFD.
WideString FromUtf8(std::string_view text);

// Decodes a host file name for the library: as FromUtf8, but a byte outside
// a valid sequence becomes the lone surrogate 0xDC00 + byte, which the
// library turns back into that byte. Every name so keeps its exact bytes.
WideString FromHostName(std::string_view name);

// UTF-16 names as bytes and back without loss: generalized UTF-8, in which
// a lone surrogate is the three bytes that would encode its value. Windows
// names may hold lone surrogates; the tool's parser of the command line
// takes bytes. FromWtf8 turns a byte outside a valid sequence into U+FFFD.
std::string ToWtf8(std::basic_string_view<WideChar> units);
WideString FromWtf8(std::string_view bytes);

// Encodes UTF-16 as UTF-8; nullopt when the text holds a lone surrogate,
// which UTF-8 cannot carry.
std::optional<std::string> ToUtf8(const WideChar* text);

// As ToUtf8, with each lone surrogate written as a \uXXXX escape: for
// the library's own messages.
std::string ToDisplay(const WideChar* text);

// A string from a file, for a terminal: as ToDisplay, and also `"` and `\`
// escaped with a backslash and every code point that IsControl names as
// \uXXXX, so that no string can end its quotes early or steer the terminal.
std::string ToQuoted(const WideChar* text);

// A host name or argument for a message: its UTF-8 as it stands, with each
// byte outside a valid sequence as \xNN and control characters escaped as
// in ToQuoted.
std::string ShowName(std::string_view name);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_UNICODE_H

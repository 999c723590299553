// Strings as the record editor shows them, one a line, and back. A string
// is shown as it stands wherever a text box can hold it unchanged; one that
// holds a line break, a control character or a lone surrogate, that is
// empty or spaces only (a blank line is no string), or that begins with a
// quote is shown quoted and escaped as the tool
// prints it ("a\u000Ab"). A line that begins with a quote is read back
// through the unescaper; every other line is the string it shows.
#ifndef CVCDB_TOOL_EDITABLE_TEXT_H
#define CVCDB_TOOL_EDITABLE_TEXT_H

#include <optional>
#include <string>
#include <string_view>

#include "unicode.h"

namespace cvcdb::tool {

// The line that shows `text` (UTF-8).
std::string ToEditable(const WideChar* text);

// The string of a line (UTF-8, or WTF-8 from a page); nullopt, with the
// reason in `why`, for a quoted line that is not a whole quoted string, a
// line that holds U+0000, or one that holds a lone surrogate as it stands.
std::optional<WideString> FromEditable(std::string_view line, std::string& why);

// The inverse of ToQuoted: `\"`, `\\` and `\uXXXX` (four hex digits, any
// code unit but 0) stand for what they escape; a quote or any other
// backslash is refused, with the reason in `why`.
std::optional<WideString> Unquote(std::string_view quoted, std::string& why);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_EDITABLE_TEXT_H

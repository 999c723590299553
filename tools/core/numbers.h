// Numbers as the tool reads them: identifiers in decimal or 0x hex, all 32
// bits, and majors as signed decimals. Nothing else is taken: no sign on an
// identifier, no white space, no octal.
#ifndef CVCDB_TOOL_NUMBERS_H
#define CVCDB_TOOL_NUMBERS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace cvcdb::tool {

enum class NumberFault { kNone, kNotANumber, kTooLarge };

NumberFault ReadIdentifier(std::string_view text, std::uint32_t& value);
NumberFault ReadMajor(std::string_view text, std::int32_t& value);

// As ReadIdentifier and ReadMajor, but a text that is no such number throws
// InputError: `what` "text" is not a decimal or 0x hex number, or does not
// fit 32 bits.
std::uint32_t ParseIdentifier(std::string_view text, const char* what);
std::int32_t ParseMajor(std::string_view text);

// A typed text as a message quotes it, cut after its first 40 bytes with
// its length said: "12345..." (400 bytes).
std::string Echo(std::string_view text);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_NUMBERS_H

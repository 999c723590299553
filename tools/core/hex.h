// 32-bit words as the tool prints them: 0x and eight hex digits.
#ifndef CVCDB_TOOL_HEX_H
#define CVCDB_TOOL_HEX_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace cvcdb::tool {

inline std::string HexWord(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_HEX_H

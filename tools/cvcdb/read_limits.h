// How much the host layer's readers take, and who takes it, for messages:
// shared by its POSIX and Win32 implementations.
#ifndef CVCDB_TOOL_READ_LIMITS_H
#define CVCDB_TOOL_READ_LIMITS_H

#include <cstdint>
#include <string>

#include "host_files.h"

namespace cvcdb::tool {

struct ReadLimit {
  std::uint64_t bytes;
  const char* taker;
};
inline constexpr ReadLimit kImageLimit{kLargestImage, "a load"};
inline constexpr ReadLimit kJsonLimit{kLargestJson, "an import"};

inline std::string TooLarge(const std::string& shown, const ReadLimit& limit) {
  return shown + ": larger than the " + std::to_string(limit.bytes) + " bytes that " +
         limit.taker + " accepts";
}

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_READ_LIMITS_H

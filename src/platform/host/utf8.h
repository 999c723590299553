// UTF-16 to UTF-8, for the host's file names and its stderr.
#ifndef CVCDB_PLATFORM_HOST_UTF8_H
#define CVCDB_PLATFORM_HOST_UTF8_H

#include <string>

#include "cvcdb.h"

namespace cvcdb::platform::host {

// Converts a NUL-terminated UTF-16 string. A lone surrogate, which UTF-8
// cannot carry, becomes U+FFFD. Null gives "".
std::string ToUtf8(const WideChar* text);

}  // namespace cvcdb::platform::host

#endif  // CVCDB_PLATFORM_HOST_UTF8_H

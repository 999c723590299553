// UTF-16 to UTF-8, for the host's file names and its stderr.
#ifndef CVCDB_PLATFORM_POSIX_UTF8_H
#define CVCDB_PLATFORM_POSIX_UTF8_H

#include <cstdio>

#include "cvcdb.h"
#include "platform/working_memory.h"

namespace cvcdb::platform::posix {

// Converts a NUL-terminated UTF-16 string. A lone surrogate, which UTF-8
// cannot carry, becomes U+FFFD. Null gives "".
WorkingString ToUtf8(const WideChar* text);

// Writes the same conversion to a stream without taking any memory, so that
// it can report running out of it.
void PutUtf8(const WideChar* text, std::FILE* stream);

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_UTF8_H

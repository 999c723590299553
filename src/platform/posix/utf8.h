// UTF-16 to UTF-8, for the host's file names and its stderr.
#ifndef CVCDB_PLATFORM_POSIX_UTF8_H
#define CVCDB_PLATFORM_POSIX_UTF8_H

#include <cstdio>

#include "cvcdb.h"
#include "platform/working_memory.h"

namespace cvcdb::platform::posix {

// Converts a NUL-terminated UTF-16 file name to the bytes of the host's
// name. A lone surrogate from U+DC80 to U+DCFF gives the byte from 0x80 to
// 0xFF that it escapes, so that every host name has a UTF-16 form: the bytes
// of a name that is not UTF-8 are each written that way. Any other lone
// surrogate, which UTF-8 cannot carry, becomes U+FFFD. Null gives "".
WorkingString ToHostName(const WideChar* text);

// Writes UTF-8 to a stream without taking any memory, so that it can report
// running out of it; every lone surrogate becomes U+FFFD.
void PutUtf8(const WideChar* text, std::FILE* stream);

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_UTF8_H

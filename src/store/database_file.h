// Where the device database lives, and loading and saving it.
#ifndef CVCDB_STORE_DATABASE_FILE_H
#define CVCDB_STORE_DATABASE_FILE_H

#include <cstddef>

#include "cvcdb.h"

namespace cvcdb {

inline constexpr std::size_t kPathUnits = 260;

// "zrapps1.cvc" in the first of "\IPSM\windows" and "\Storage\windows" that
// exists, else in "\windows". Formed anew on every call.
void DefaultDatabasePath(WideChar* buffer);

}  // namespace cvcdb

#endif  // CVCDB_STORE_DATABASE_FILE_H

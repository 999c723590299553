// The merge behind MergeDatabase.
#ifndef CVCDB_STORE_MERGE_H
#define CVCDB_STORE_MERGE_H

#include <cstddef>
#include <cstdint>

#include "cvcdb.h"

namespace cvcdb {

// MergeDatabase, whose searches go through the merge index once the plain
// scans have walked `indexAfter` nodes (MergeDatabase: kIndexAfterSteps);
// the result is the same for any value.
std::int32_t MergeLists(Config** target, Config* incoming, std::size_t indexAfter);

}  // namespace cvcdb

#endif  // CVCDB_STORE_MERGE_H

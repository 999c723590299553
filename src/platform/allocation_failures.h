// The allocations of the library that failed on the calling thread. A load
// or a merge goes on past a string or a record it cannot allocate, so the
// count is the only sign that the tree it built holds less than its source:
// CvcdbTakeAllocationFailures hands it to hosts, and ConvertConfiguration
// reads it before it saves what it loaded.
#ifndef CVCDB_PLATFORM_ALLOCATION_FAILURES_H
#define CVCDB_PLATFORM_ALLOCATION_FAILURES_H

#include <cstdint>

namespace cvcdb::platform {

// Counts one failed allocation of the calling thread.
void NoteAllocationFailure() noexcept;

// The failures counted on the calling thread, left as they are.
std::int64_t AllocationFailures() noexcept;

// The failures counted on the calling thread, which start again from 0.
std::int64_t TakeAllocationFailures() noexcept;

}  // namespace cvcdb::platform

#endif  // CVCDB_PLATFORM_ALLOCATION_FAILURES_H

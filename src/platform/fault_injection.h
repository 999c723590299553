// The points at which the test variant of the library (cvcdb_testing) makes
// the heap, working memory and file steps fail on purpose, counts live heap
// blocks and scribbles over new ones. The shipped libraries are built without
// CVCDB_TESTING: there every function here is a constant that the compiler
// folds away, so they carry no state, no lock and no thread-local storage.
#ifndef CVCDB_PLATFORM_FAULT_INJECTION_H
#define CVCDB_PLATFORM_FAULT_INJECTION_H

#include <cstddef>

namespace cvcdb::platform::fault {

#if defined(CVCDB_TESTING)

// Each call numbers one request of its kind and tells whether it is to fail.
bool HeapAllocationFails();
bool WorkingAllocationFails();
bool WriteFails();
bool SyncFails();
bool ReplaceFails();
bool UnnamedFails();
bool FolderSyncFails();

// Tells the test's hook, if any, that a save has done one step on a file.
void NoteStep(const char* step);

// Counts a block that the platform's allocator has just handed out (none when
// it is null) and scribbles over it when that is on; returns it.
void* NoteAllocated(void* block, std::size_t bytes);
void NoteReleased();

#else

constexpr bool HeapAllocationFails() { return false; }
constexpr bool WorkingAllocationFails() { return false; }
constexpr bool WriteFails() { return false; }
constexpr bool SyncFails() { return false; }
constexpr bool ReplaceFails() { return false; }
constexpr bool UnnamedFails() { return false; }
constexpr bool FolderSyncFails() { return false; }
inline void NoteStep(const char* /*step*/) {}
inline void* NoteAllocated(void* block, std::size_t /*bytes*/) { return block; }
inline void NoteReleased() {}

#endif

}  // namespace cvcdb::platform::fault

#endif  // CVCDB_PLATFORM_FAULT_INJECTION_H

// The floors: the work that an operation cannot avoid, done plainly and
// nothing more, so that each operation is read as a ratio to its floor.
#ifndef CVCDB_BENCH_FLOORS_H
#define CVCDB_BENCH_FLOORS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cvcdb.h"
#include "workload.h"

namespace cvcdb::bench {

// The whole file in one malloc'd buffer (open, fstat, read, close); the
// caller frees it. Aborts when the file cannot be read.
std::uint8_t* ReadFloor(const std::string& path, std::size_t& size);

// The blocks of `plan`, allocated in its order with malloc, each string
// copied into its block from `image`.
void AllocateFloor(const std::vector<BlockPlan>& plan, const std::uint8_t* image,
                   std::vector<void*>& blocks);
void FreeFloor(std::vector<void*>& blocks);
// Releases the blocks in `order` (TreeReleaseOrder), as FreeDatabase would.
void FreeFloorInOrder(std::vector<void*>& blocks, const std::vector<std::size_t>& order);

// One walk of the tree copying every string into its slot in `buffer` (the
// image's size), as a writer must.
void WalkCopyFloor(const Config* configs, std::uint8_t* buffer);

// Writes `bytes` to a new file `path` (fopen, fwrite, fclose).
void WriteFloor(const std::string& path, const std::uint8_t* bytes, std::size_t size);

// Replaces `path` durably: a fresh file beside it, written, fsync'd, renamed
// over it, the folder fsync'd.
void DurableWriteFloor(const std::string& path, const std::uint8_t* bytes, std::size_t size);

// A plain deep copy of the tree, every block from malloc, in the order of
// the tree, strings measured and copied with memcpy. Returns the blocks.
void DeepCopyFloor(const Config* configs, std::vector<void*>& blocks);

}  // namespace cvcdb::bench

#endif  // CVCDB_BENCH_FLOORS_H

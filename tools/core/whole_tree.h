// Whether a load or a merge built the whole of what it read.
//
// The library leaves out a string whose node or text block it cannot
// allocate, and a record that it cannot allocate, and goes on: OpenDatabase,
// CvcdbLoadImage and MergeDatabase can hand back a tree that holds less than
// its source, with no sign in their result. The library counts its failed
// allocations on each thread (CvcdbTakeAllocationFailures); the calls below
// read that count around a load or a merge, so that no frontend keeps, saves
// or shows a tree that memory cut short.
#ifndef CVCDB_TOOL_WHOLE_TREE_H
#define CVCDB_TOOL_WHOLE_TREE_H

#include <cstddef>

#include "cvcdb.h"
#include "tree.h"

namespace cvcdb::tool {

// Counts the library's failed allocations on this thread from its
// construction on.
class AllocationWatch {
 public:
  AllocationWatch();
  // Whether an allocation of the library failed since the watch began.
  bool RanOut();

 private:
  bool ranOut_ = false;
};

// A load's tree, only when it is whole.
struct WholeLoad {
  Tree tree;                 // null when the load failed or memory cut it short
  bool outOfMemory = false;  // memory ran out during the load (then tree is null)
};

// OpenDatabase(path), and the image in memory: a tree that memory cut short
// is released, never handed on.
WholeLoad OpenWhole(const WideChar* path);
WholeLoad LoadImageWhole(const void* bytes, std::size_t size);

// MergeDatabase(target, incoming), and whether memory ran out during it: the
// target may then lack records or strings of incoming, and must not be kept.
struct WholeMerge {
  bool completed = false;    // MergeDatabase returned 1
  bool outOfMemory = false;  // an allocation of the merge failed
};
WholeMerge MergeWhole(Config** target, Config* incoming);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_WHOLE_TREE_H

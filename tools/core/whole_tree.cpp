/*
 * Puts an AllocationWatch around each load and merge, so that its result can say whether the
 * library ran short in between; a load that did loses its tree.
 */
#include "whole_tree.h"

#include "cvcdb_host.h"

namespace cvcdb::tool {

// Drops failures counted earlier on this thread.
AllocationWatch::AllocationWatch() { CvcdbTakeAllocationFailures(); }

bool AllocationWatch::RanOut() {
  // Taking the count clears it, so ranOut_ remembers a failure for later calls.
  ranOut_ = ranOut_ || CvcdbTakeAllocationFailures() != 0;
  return ranOut_;
}

namespace {

template <typename Load>
WholeLoad Whole(Load load) {
  AllocationWatch watch;
  WholeLoad result;
  result.tree.reset(load());
  result.outOfMemory = watch.RanOut();
  if (result.outOfMemory) result.tree.reset();
  return result;
}

}  // namespace

WholeLoad OpenWhole(const WideChar* path) {
  return Whole([path] { return OpenDatabase(path); });
}

WholeLoad LoadImageWhole(const void* bytes, std::size_t size) {
  return Whole([bytes, size] { return CvcdbLoadImage(bytes, size); });
}

WholeMerge MergeWhole(Config** target, Config* incoming) {
  AllocationWatch watch;
  WholeMerge result;
  result.completed = MergeDatabase(target, incoming) == 1;
  result.outOfMemory = watch.RanOut();
  return result;
}

}  // namespace cvcdb::tool

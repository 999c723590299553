// A tree as one flat block of numbers and code units (its layout is
// described in cvcdb_core.h), and a tree built from such a block: a
// frontend in another language reads or builds a whole tree in one call.
#ifndef CVCDB_TOOL_TREE_BLOCK_H
#define CVCDB_TOOL_TREE_BLOCK_H

#include <cstdint>
#include <span>
#include <vector>

#include "cvcdb.h"
#include "tree.h"

namespace cvcdb::tool {

// The block of `configs`, in list order.
std::vector<std::uint8_t> TreeBlock(const Config* configs);

// The tree of a block; std::invalid_argument when the block does not hold
// what its counts say, std::bad_alloc when memory runs out.
Tree BuildTree(std::span<const std::uint8_t> block);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_BLOCK_H

// The heap of every tree block that a frontend builds itself (an import, an
// edit): the one that FreeDatabase returns blocks to, the C heap on POSIX
// hosts and the process heap on Windows.
#ifndef CVCDB_TOOLS_CORE_TREE_HEAP_H
#define CVCDB_TOOLS_CORE_TREE_HEAP_H

#include <cstddef>

namespace cvcdb::tool {

// A zeroed block of `count` × `size` bytes; std::bad_alloc when there is none.
void* AllocateTreeBlock(std::size_t count, std::size_t size);

// Returns a block that AllocateTreeBlock gave and no tree holds; null is accepted.
void ReleaseTreeBlock(void* block) noexcept;

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOLS_CORE_TREE_HEAP_H

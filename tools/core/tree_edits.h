// Edits and counts of a loaded tree that the tool and the browser page share.
#ifndef CVCDB_TOOL_TREE_EDITS_H
#define CVCDB_TOOL_TREE_EDITS_H

#include <cstddef>
#include <cstdint>

#include "cvcdb.h"

namespace cvcdb::tool {

struct TreeCounts {
  std::size_t configs = 0;
  std::size_t records = 0;
  bool operator==(const TreeCounts&) const = default;
};

TreeCounts CountTree(const Config* configs);

// Gives every record of `oldId` the identifier `newId`; returns how many.
std::size_t ChangeIdentifier(Config* configs, std::uint32_t oldId, std::uint32_t newId);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_EDITS_H

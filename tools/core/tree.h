// A tree that the tool holds: released with FreeDatabase when dropped.
#ifndef CVCDB_TOOL_TREE_H
#define CVCDB_TOOL_TREE_H

#include <memory>

#include "cvcdb.h"

namespace cvcdb::tool {

struct TreeDeleter {
  void operator()(Config* configs) const { FreeDatabase(configs); }
};
using Tree = std::unique_ptr<Config, TreeDeleter>;

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_H

// What a tree held before an edit, in one flat block, to tell afterwards
// whether the edit changed it: every Config, record, count and text, in
// order.
#ifndef CVCDB_TOOL_TREE_SNAPSHOT_H
#define CVCDB_TOOL_TREE_SNAPSHOT_H

#include <cstdint>
#include <vector>

#include "cvcdb.h"

namespace cvcdb::tool {

class TreeSnapshot {
 public:
  explicit TreeSnapshot(const Config* configs);

  // Whether `configs` holds node for node what the snapshot's tree held.
  bool Matches(const Config* configs) const;

 private:
  std::vector<std::uint16_t> units_;
};

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_SNAPSHOT_H

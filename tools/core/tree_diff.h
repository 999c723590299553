// What differs between two loaded trees, as `cvcdb diff` reports it: added
// (+), removed (-) and changed (~) Configs, records, fields and strings, and
// differences of order alone.
#ifndef CVCDB_TOOL_TREE_DIFF_H
#define CVCDB_TOOL_TREE_DIFF_H

#include <string>
#include <vector>

#include "cvcdb.h"
#include "tree_json.h"

namespace cvcdb::tool {

struct TreeDiff {
  bool same = true;
  Json json;                       // {same, changes: [...], order: [...]}
  std::vector<std::string> lines;  // the text, one line per difference
};

// `first` and `second` are trees as OpenDatabase returned them.
TreeDiff DiffTrees(const Config* first, const Config* second);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_DIFF_H

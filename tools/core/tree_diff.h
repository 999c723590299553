// What differs between two loaded trees, as `cvcdb diff` reports it: added
// (+), removed (-) and changed (~) Configs, records, fields and strings, and
// differences of order alone.
#ifndef CVCDB_TOOL_TREE_DIFF_H
#define CVCDB_TOOL_TREE_DIFF_H

#include <functional>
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

// The differences as they are found, in the order of the text report: each
// change and each difference of order alone, as its entry of the JSON
// report and its line of text. Either may be empty, to skip that kind.
struct DiffSink {
  std::function<void(const Json& entry, const std::string& line)> change;
  std::function<void(const Json& entry, const std::string& line)> order;
};
// Hands the differences to `sink` without holding them; true when there
// are none.
bool DiffTrees(const Config* first, const Config* second, const DiffSink& sink);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_DIFF_H

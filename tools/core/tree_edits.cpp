#include "tree_edits.h"

namespace cvcdb::tool {

TreeCounts CountTree(const Config* configs) {
  TreeCounts counts;
  for (const Config* c = configs; c != nullptr; c = c->next) {
    ++counts.configs;
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) ++counts.records;
  }
  return counts;
}

std::size_t ChangeIdentifier(Config* configs, std::uint32_t oldId, std::uint32_t newId) {
  std::size_t matches = 0;
  for (Config* c = configs; c != nullptr; c = c->next) {
    for (AppRecord* r = c->records; r != nullptr; r = r->next) {
      if (r->appId != oldId) continue;
      r->appId = newId;
      ++matches;
    }
  }
  return matches;
}

}  // namespace cvcdb::tool

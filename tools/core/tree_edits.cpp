#include "tree_edits.h"

#include "tree_snapshot.h"
#include "whole_tree.h"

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

EditOutcome MergeInto(Config** target, Config* incoming) {
  EditOutcome outcome;
  outcome.kind = EditKind::kMerge;
  outcome.before = CountTree(*target);
  const TreeSnapshot before(*target);
  const WholeMerge merged = MergeWhole(target, incoming);
  outcome.completed = merged.completed;
  outcome.outOfMemory = merged.outOfMemory;
  outcome.after = CountTree(*target);
  outcome.changed = outcome.completed && !before.Matches(*target);
  return outcome;
}

EditOutcome RemoveEmptyRecords(Config** head, std::uint32_t appId, std::int32_t major) {
  EditOutcome outcome{EditKind::kRemove, appId, 0, major, false, CountTree(*head), {}, 0, true};
  RemoveApps(head, appId, major);
  outcome.after = CountTree(*head);
  outcome.changed = outcome.after != outcome.before;
  return outcome;
}

EditOutcome ConvertIdentifier(Config* configs, std::uint32_t oldId, std::uint32_t newId) {
  const TreeCounts counts = CountTree(configs);
  // Conversion rewrites identifiers without adding or dropping nodes, so one count serves as both
  // before and after.
  EditOutcome outcome{EditKind::kConvert, oldId, newId, 0, false, counts, counts, 0, true};
  outcome.matches = ChangeIdentifier(configs, oldId, newId);
  // Records are counted as matches even when both identifiers are equal, so the second test is
  // needed to report no change.
  outcome.changed = outcome.matches != 0 && oldId != newId;
  return outcome;
}

}  // namespace cvcdb::tool

// MergeDatabase: folds one Config list into another in place. New Configs and
// new records go to the head of their lists; a record that matches is
// overwritten where it stands. Each search finds what a scan from the head,
// made anew for each incoming item, finds, so that it sees what this call
// added; the merge index answers it without the scan.
#include "store/merge.h"

#include "platform/device_services.h"
#include "store/merge_index.h"
#include "store/tree.h"
#include "store/tree_copy.h"

namespace cvcdb {
namespace {

// Counts and features first, then each old list released to its end and the
// new one copied, bounded by the new count.
void Overwrite(AppRecord* existing, const AppRecord* incoming) {
  existing->features = incoming->features;
  existing->firstCount = incoming->firstCount;
  existing->secondCount = incoming->secondCount;
  ReleaseStringList(&existing->firstList);
  CopyStringList(existing->firstCount, incoming->firstList, &existing->firstList);
  ReleaseStringList(&existing->secondList);
  CopyStringList(existing->secondCount, incoming->secondList, &existing->secondList);
}

void MergeRecords(MergeIndex& index, Config* target, const Config* incoming) {
  for (const AppRecord* record = incoming->records; record != nullptr; record = record->next) {
    AppRecord* existing = index.FindRecord(target, record->appId);
    if (existing == record) continue;  // a record is its own match: nothing to do
    if (existing != nullptr) {
      Overwrite(existing, record);
      continue;
    }
    AppRecord* copy = CopyRecord(record);
    if (copy == nullptr) continue;  // CopyRecord has shown the message
    copy->next = target->records;
    target->records = copy;
    index.RecordAdded(target, copy);
  }
}

// Adds a copy of `incoming` at the head; false, after "Out of memory!!", when
// the Config or its name block cannot be allocated.
bool AddConfig(MergeIndex& index, Config** target, const Config* incoming) {
  Config* config = CopyConfigFrom(MemoryRecord(incoming->records), MemoryText(incoming->name));
  if (config == nullptr) return false;
  config->next = *target;
  *target = config;
  index.ConfigAdded(config);
  return true;
}

}  // namespace

std::int32_t MergeLists(Config** target, Config* incoming, std::size_t indexAfter) {
  if (target == nullptr || incoming == nullptr) return 0;
  MergeIndex index(target, indexAfter);
  for (const Config* config = incoming; config != nullptr; config = config->next) {
    Config* match = index.FindConfig(config->name);
    if (match == nullptr) {
      if (!AddConfig(index, target, config)) return 0;
    } else {
      MergeRecords(index, match, config);
    }
  }
  return 1;
}

}  // namespace cvcdb

extern "C" int32_t MergeDatabase(Config** target, Config* incoming) noexcept {
  return cvcdb::MergeLists(target, incoming, cvcdb::kIndexAfterSteps);
}

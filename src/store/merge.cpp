// MergeDatabase: folds one Config list into another in place. New Configs and
// new records go to the head of their lists; a record that matches is
// overwritten where it stands. Every search is a linear scan from the head,
// made anew for each incoming item, so that it sees what this call added.
#include "platform/device_services.h"
#include "platform/wide_string.h"
#include "store/tree.h"
#include "store/tree_copy.h"

namespace cvcdb {
namespace {

// Names compare code unit for code unit; a missing name reads as "".
bool SameName(const WideChar* a, const WideChar* b) {
  static const WideChar empty[] = {0};
  return platform::WideCompare(a != nullptr ? a : empty, b != nullptr ? b : empty) == 0;
}

Config* FindConfig(Config* head, const WideChar* name) {
  for (Config* config = head; config != nullptr; config = config->next) {
    if (SameName(config->name, name)) return config;
  }
  return nullptr;
}

AppRecord* FindRecord(AppRecord* head, std::uint32_t appId) {
  for (AppRecord* record = head; record != nullptr; record = record->next) {
    if (record->appId == appId) return record;
  }
  return nullptr;
}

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

void MergeRecords(Config* target, const Config* incoming) {
  for (const AppRecord* record = incoming->records; record != nullptr; record = record->next) {
    AppRecord* existing = FindRecord(target->records, record->appId);
    if (existing == record) continue;  // a record is its own match: nothing to do
    if (existing != nullptr) {
      Overwrite(existing, record);
      continue;
    }
    AppRecord* copy = CopyRecord(record);
    if (copy == nullptr) continue;  // CopyRecord has shown the message
    copy->next = target->records;
    target->records = copy;
  }
}

// Adds a copy of `incoming` at the head; false, after "Out of memory!!", when
// the Config or its name block cannot be allocated.
bool AddConfig(Config** target, const Config* incoming) {
  Config* config = CopyConfigFrom(MemoryRecord(incoming->records), MemoryText(incoming->name));
  if (config == nullptr) return false;
  config->next = *target;
  *target = config;
  return true;
}

}  // namespace
}  // namespace cvcdb

extern "C" int32_t MergeDatabase(Config** target, Config* incoming) noexcept {
  if (target == nullptr || incoming == nullptr) return 0;
  for (const Config* config = incoming; config != nullptr; config = config->next) {
    Config* match = cvcdb::FindConfig(*target, config->name);
    if (match == nullptr) {
      if (!cvcdb::AddConfig(target, config)) return 0;
    } else {
      cvcdb::MergeRecords(match, config);
    }
  }
  return 1;
}

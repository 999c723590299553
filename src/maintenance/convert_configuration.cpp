// ConvertConfiguration: changes one application identifier into another
// throughout the device database, and saves it only when a record changed.
#include "cvcdb.h"
#include "platform/allocation_failures.h"
#include "store/tree.h"

namespace cvcdb {
namespace {

// Replaces oldId on all 32 bits in every record; true when one matched (even
// when oldId equals newId).
bool ReplaceAppId(Config* configs, std::uint32_t oldId, std::uint32_t newId) {
  bool changed = false;
  for (Config* config = configs; config != nullptr; config = config->next) {
    for (AppRecord* record = config->records; record != nullptr; record = record->next) {
      if (record->appId != oldId) continue;
      record->appId = newId;
      changed = true;
    }
  }
  return changed;
}

}  // namespace
}  // namespace cvcdb

extern "C" int32_t ConvertConfiguration(uint32_t oldId, uint32_t newId) noexcept {
  const std::int64_t failedBefore = cvcdb::platform::AllocationFailures();
  Config* tree = OpenDatabase(nullptr);
  if (tree == nullptr) return 0;
  // A load that could not allocate a string or a record left it out (a
  // record with "Out of memory!!", a string without a word): saving this
  // tree would drop it from the file for good, so nothing is saved.
  const bool whole = cvcdb::platform::AllocationFailures() == failedBefore;
  if (whole && cvcdb::ReplaceAppId(tree, oldId, newId)) {
    // The save reports its own failures; the result only tells of the load.
    SaveDatabase(nullptr, tree);
  }
  cvcdb::ReleaseConfigList(&tree);
  return 1;
}

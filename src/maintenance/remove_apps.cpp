// RemoveApps: in the Configs of one major version, drops one application's
// records whose two counts are both exactly 0, then the Configs of that
// version left without records. One pass; no memory, no message.
#include "cvcdb.h"
#include "platform/wide_string.h"
#include "store/tree.h"

namespace cvcdb {
namespace {

// The major number is the leading decimal of the text before the first full
// stop. A name without a full stop (or without a name at all) has none.
// The conversion stops at the full stop, so reading from the start of the
// name reads exactly that text, without copying or changing the name.
bool HasMajor(const WideChar* name, std::int32_t major) {
  if (name == nullptr || platform::WideFind(name, u'.') == nullptr) return false;
  return platform::WideToInt(name) == major;
}

bool IsRemovable(const AppRecord* record, std::uint32_t removeId) {
  return record->appId == removeId && record->firstCount == 0 && record->secondCount == 0;
}

void PruneRecords(Config* config, std::uint32_t removeId) {
  AppRecord** link = &config->records;
  while (*link != nullptr) {
    AppRecord* record = *link;
    if (!IsRemovable(record, removeId)) {
      link = &record->next;
      continue;
    }
    *link = record->next;
    record->next = nullptr;
    ReleaseRecord(record);
  }
}

}  // namespace
}  // namespace cvcdb

extern "C" void RemoveApps(Config** head, uint32_t removeId, int32_t major) noexcept {
  if (head == nullptr) return;
  // `link` is the field that holds the current Config: the caller's head
  // pointer, or the next field of the Config before it.
  Config** link = head;
  while (*link != nullptr) {
    Config* config = *link;
    if (!cvcdb::HasMajor(config->name, major)) {
      link = &config->next;
      continue;
    }
    cvcdb::PruneRecords(config, removeId);
    if (config->records != nullptr) {
      link = &config->next;
      continue;
    }
    *link = config->next;
    config->next = nullptr;
    cvcdb::ReleaseConfigList(&config);
  }
}

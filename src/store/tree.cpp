/*
 * Copies and releases configuration trees. The copy functions wrap plain pointers in memory
 * sources and leave the work to the templates in tree_copy.h, while the release functions unlink
 * each node before freeing it, from Configs down to strings.
 */
#include "store/tree.h"

#include <cstdint>

#include "platform/device_services.h"
#include "platform/wide_string.h"
#include "store/tree_copy.h"

namespace cvcdb {

void CopyStringList(std::int32_t count, const StringNode* source, StringNode** destination) {
  CopyStringListFrom(count, MemoryStrings(source), destination);
}

AppRecord* CopyRecord(const AppRecord* source) { return CopyRecordFrom(MemoryRecord(source)); }

void CopyRecordChain(AppRecord** destination, const AppRecord* source) {
  CopyRecordChainFrom(destination, MemoryRecord(source));
}

void ReleaseStringList(StringNode** head) {
  while (*head != nullptr) {
    StringNode* node = *head;
    *head = node->next;
    platform::HeapRelease(node->text);
    platform::HeapRelease(node);
  }
}

void ReleaseRecord(AppRecord* record) {
  ReleaseStringList(&record->firstList);
  ReleaseStringList(&record->secondList);
  platform::HeapRelease(record);
}

void ReleaseConfigList(Config** head) {
  if (head == nullptr) return;
  while (*head != nullptr) {
    Config* config = *head;
    *head = config->next;
    platform::HeapRelease(config->name);
    config->name = nullptr;
    // Cut off from its name and its successor, the Config reaches DeleteConfig with only its
    // records left to release.
    config->next = nullptr;
    DeleteConfig(config);
    platform::HeapRelease(config);
  }
}

WideChar* CopyNameBlock(const WideChar* name) { return CopyNameBlockFrom(MemoryText(name)); }

}  // namespace cvcdb

extern "C" {

// Takes the head by value, so the caller's own pointer keeps its old address and must not be used
// afterwards.
int32_t FreeDatabase(Config* configs) noexcept {
  if (configs == nullptr) return 0;
  cvcdb::ReleaseConfigList(&configs);
  return 1;
}

// Releases the records only; the Config and its name stay, and a second call finds an empty list.
void DeleteConfig(Config* config) noexcept {
  if (config == nullptr) return;
  while (config->records != nullptr) {
    AppRecord* record = config->records;
    config->records = record->next;
    cvcdb::ReleaseRecord(record);
  }
}

// Hands out the Config's own block, not a copy, so it lasts only until that name is released.
WideChar* GetVersionString(Config* config) noexcept {
  return config != nullptr ? config->name : nullptr;
}

int32_t CVCDB_ENTRY_CALL DllMain(void* /*module*/, uint32_t /*reason*/,
                                 void* /*reserved*/) noexcept {
  return 1;
}

}  // extern "C"

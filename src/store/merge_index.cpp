#include "store/merge_index.h"

#include "platform/wide_string.h"

namespace cvcdb {
namespace {

const WideChar kEmpty[] = {0};

const WideChar* NameOrEmpty(const WideChar* name) { return name != nullptr ? name : kEmpty; }

// Names compare code unit for code unit; a missing name reads as "".
bool SameName(const WideChar* a, const WideChar* b) {
  return platform::WideCompare(NameOrEmpty(a), NameOrEmpty(b)) == 0;
}

// The scans themselves: what every search must answer.
Config* ScanConfigs(Config* head, const WideChar* name) {
  for (Config* config = head; config != nullptr; config = config->next) {
    if (SameName(config->name, name)) return config;
  }
  return nullptr;
}

AppRecord* ScanRecords(AppRecord* head, std::uint32_t appId) {
  for (AppRecord* record = head; record != nullptr; record = record->next) {
    if (record->appId == appId) return record;
  }
  return nullptr;
}

// The last steps of MurmurHash3's 64-bit finaliser: every input bit moves
// every output bit, so the low bits serve as a table index.
std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

// FNV-1a over the code units of a name.
std::uint32_t NameHash(const WideChar* name) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const WideChar* unit = NameOrEmpty(name); *unit != 0; ++unit) {
    hash = (hash ^ static_cast<std::uint16_t>(*unit)) * 0x100000001B3ull;
  }
  return static_cast<std::uint32_t>(Mix(hash));
}

std::size_t RecordHash(std::uint32_t serial, std::uint32_t appId) {
  return static_cast<std::size_t>(Mix(static_cast<std::uint64_t>(serial) << 32 | appId));
}

constexpr std::size_t kFirstCapacity = 16;  // a power of two; tables stay at most half full

}  // namespace

Config* MergeIndex::FindConfig(const WideChar* name) {
  lastSlot_ = kNone;
  if (indexed_) {
    try {
      return IndexedFindConfig(name, NameHash(name));
    } catch (...) {  // working memory ran out (std::bad_alloc, or a size past any vector)
      GiveUp();
    }
  }
  return ScanConfigs(*head_, name);
}

Config* MergeIndex::IndexedFindConfig(const WideChar* name, std::uint32_t hash) {
  std::size_t slot = SlotOf(name, hash);
  if (slot != kNone) {
    lastSlot_ = slot;
    return configs_[slot].config;
  }
  // Not among the Configs seen so far: on along the list.
  for (; cursor_ != nullptr;) {
    Config* config = cursor_;
    const std::uint32_t seen = NameHash(config->name);
    const bool known = SlotOf(config->name, seen) != kNone;
    if (!known) InsertConfig(config, seen);
    cursor_ = config->next;
    if (!known && seen == hash && SameName(config->name, name)) {
      lastSlot_ = SlotOf(name, hash);
      return config;
    }
  }
  return nullptr;
}

void MergeIndex::ConfigAdded(Config* config) {
  lastSlot_ = kNone;
  if (!indexed_) return;
  try {
    InsertConfig(config, NameHash(config->name));
  } catch (...) {
    GiveUp();
  }
}

AppRecord* MergeIndex::FindRecord(Config* config, std::uint32_t appId) {
  if (indexed_ && !IsLastFound(config)) GiveUp();  // not the Config that the last search gave
  if (indexed_) {
    try {
      return IndexedFindRecord(configs_[lastSlot_], appId);
    } catch (...) {
      GiveUp();
    }
  }
  return ScanRecords(config->records, appId);
}

AppRecord* MergeIndex::IndexedFindRecord(ConfigSlot& owner, std::uint32_t appId) {
  if (owner.serial == 0) {
    if (serials_ == UINT32_MAX) throw std::bad_alloc();  // no key left for its records
    owner.serial = ++serials_;
    owner.cursor = owner.config->records;
  }
  if (const RecordSlot* slot = FindRecordSlot(owner.serial, appId)) return slot->record;
  for (; owner.cursor != nullptr;) {
    AppRecord* record = owner.cursor;
    const bool known = FindRecordSlot(owner.serial, record->appId) != nullptr;
    if (!known) InsertRecord(record, owner.serial);
    owner.cursor = record->next;
    if (!known && record->appId == appId) return record;
  }
  return nullptr;
}

void MergeIndex::RecordAdded(Config* config, AppRecord* record) {
  if (indexed_ && !IsLastFound(config)) GiveUp();
  if (!indexed_) return;
  try {
    InsertRecord(record, configs_[lastSlot_].serial);
  } catch (...) {
    GiveUp();
  }
}

bool MergeIndex::IsLastFound(const Config* config) const {
  return lastSlot_ != kNone && configs_[lastSlot_].config == config;
}

std::size_t MergeIndex::SlotOf(const WideChar* name, std::uint32_t hash) const {
  if (configs_.empty()) return kNone;
  const std::size_t mask = configs_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const ConfigSlot& entry = configs_[slot];
    if (entry.config == nullptr) return kNone;
    if (entry.hash == hash && SameName(entry.config->name, name)) return slot;
  }
}

void MergeIndex::InsertConfig(Config* config, std::uint32_t hash) {
  if (2 * (configCount_ + 1) > configs_.size()) GrowConfigs();
  const std::size_t mask = configs_.size() - 1;
  std::size_t slot = hash & mask;
  while (configs_[slot].config != nullptr) slot = (slot + 1) & mask;
  configs_[slot] = ConfigSlot{config, nullptr, hash, 0};
  ++configCount_;
}

MergeIndex::RecordSlot* MergeIndex::FindRecordSlot(std::uint32_t serial, std::uint32_t appId) {
  if (records_.empty()) return nullptr;
  const std::size_t mask = records_.size() - 1;
  for (std::size_t slot = RecordHash(serial, appId) & mask;; slot = (slot + 1) & mask) {
    RecordSlot& entry = records_[slot];
    if (entry.record == nullptr) return nullptr;
    if (entry.serial == serial && entry.appId == appId) return &entry;
  }
}

void MergeIndex::InsertRecord(AppRecord* record, std::uint32_t serial) {
  if (2 * (recordCount_ + 1) > records_.size()) GrowRecords();
  const std::size_t mask = records_.size() - 1;
  std::size_t slot = RecordHash(serial, record->appId) & mask;
  while (records_[slot].record != nullptr) slot = (slot + 1) & mask;
  records_[slot] = RecordSlot{record, serial, record->appId};
  ++recordCount_;
}

// Twice the slots, every entry placed again. The old table stays whole
// until the new one has been had.
void MergeIndex::GrowConfigs() {
  platform::WorkingVector<ConfigSlot> grown(
      configs_.empty() ? kFirstCapacity : 2 * configs_.size());
  const std::size_t mask = grown.size() - 1;
  for (const ConfigSlot& entry : configs_) {
    if (entry.config == nullptr) continue;
    std::size_t slot = entry.hash & mask;
    while (grown[slot].config != nullptr) slot = (slot + 1) & mask;
    grown[slot] = entry;
  }
  configs_.swap(grown);
  lastSlot_ = kNone;
}

void MergeIndex::GrowRecords() {
  platform::WorkingVector<RecordSlot> grown(
      records_.empty() ? kFirstCapacity : 2 * records_.size());
  const std::size_t mask = grown.size() - 1;
  for (const RecordSlot& entry : records_) {
    if (entry.record == nullptr) continue;
    std::size_t slot = RecordHash(entry.serial, entry.appId) & mask;
    while (grown[slot].record != nullptr) slot = (slot + 1) & mask;
    grown[slot] = entry;
  }
  records_.swap(grown);
}

void MergeIndex::GiveUp() noexcept {
  indexed_ = false;
  lastSlot_ = kNone;
  platform::WorkingVector<ConfigSlot>().swap(configs_);
  platform::WorkingVector<RecordSlot>().swap(records_);
}

}  // namespace cvcdb

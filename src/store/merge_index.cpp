/*
 * Answers first-match searches over linked lists, at first by scans that spend a step budget, then
 * through two open-addressing tables with linear probing. FindConfig alone makes the switch, and
 * it leaves in lastSlot_ the slot from which FindRecord and RecordAdded work, so those calls must
 * follow it for the same Config. The tables fill lazily: a search that misses walks on from a
 * cursor and enters what it passes. An exception during table work leads to GiveUp, and the scans,
 * which need nothing from the tables, answer from then on.
 */
#include "store/merge_index.h"

#include <new>

#include "platform/wide_string.h"
#include "platform/working_memory.h"

namespace cvcdb {
namespace {

const WideChar kEmpty[] = {0};

const WideChar* NameOrEmpty(const WideChar* name) { return name != nullptr ? name : kEmpty; }

// Names compare code unit for code unit; a missing name reads as "".
bool SameName(const WideChar* a, const WideChar* b) {
  return platform::WideCompare(NameOrEmpty(a), NameOrEmpty(b)) == 0;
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
  // A missing name hashes as "" does, in step with SameName; otherwise two names that compare
  // equal could start their probes at different slots.
  for (const WideChar* unit = NameOrEmpty(name); *unit != 0; ++unit) {
    hash = (hash ^ static_cast<std::uint16_t>(*unit)) * 0x100000001B3ull;
  }
  return static_cast<std::uint32_t>(Mix(hash));
}

std::size_t RecordHash(std::uint32_t serial, std::uint32_t appId) {
  // Serial and appId fill the two halves of one 64-bit key, so equal appIds under different
  // Configs stay apart: serial 2 with appId 5 gives 0x0000000200000005 before mixing.
  return static_cast<std::size_t>(Mix(static_cast<std::uint64_t>(serial) << 32 | appId));
}

constexpr std::size_t kFirstCapacity = 16;  // a power of two; tables stay at most half full

}  // namespace

Config* MergeIndex::FindConfig(const WideChar* name) {
  // Cleared first, so that a miss or a plain scan leaves no slot from an earlier search behind.
  lastSlot_ = kNone;
  // The switch waits for the start of a search, even when a record scan used up the budget,
  // because the indexed FindRecord needs a slot that only an indexed FindConfig provides.
  if (mode_ == Mode::kScanning && budget_ == 0) {
    mode_ = Mode::kIndexed;
    cursor_ = *head_;  // the tables start empty: every Config is still to be seen
  }
  if (mode_ == Mode::kIndexed) {
    try {
      return IndexedFindConfig(name, NameHash(name));
    } catch (...) {  // working memory ran out
      GiveUp();
    }
  }
  return ScanConfigs(name);
}

// The plain scans, each step counted against the budget.
Config* MergeIndex::ScanConfigs(const WideChar* name) {
  for (Config* config = *head_; config != nullptr; config = config->next) {
    // Stops at 0: an unsigned wrap would step past the value that FindConfig tests for.
    if (budget_ != 0) --budget_;
    if (SameName(config->name, name)) return config;
  }
  return nullptr;
}

AppRecord* MergeIndex::ScanRecords(Config* config, std::uint32_t appId) {
  for (AppRecord* record = config->records; record != nullptr; record = record->next) {
    if (budget_ != 0) --budget_;
    if (record->appId == appId) return record;
  }
  return nullptr;
}

Config* MergeIndex::IndexedFindConfig(const WideChar* name, std::uint32_t hash) {
  // Indexed nodes lie nearer the head than cursor_, so a hit here is the first match and the rest
  // of the list need not be read.
  std::size_t slot = SlotOf(name, hash);
  if (slot != kNone) {
    lastSlot_ = slot;
    return configs_.slots[slot].config;
  }
  // Not among the Configs seen so far: on along the list.
  while (cursor_ != nullptr) {
    Config* config = cursor_;
    const std::uint32_t seen = NameHash(config->name);
    // In a list A, B, A the second A is passed without an entry, so the name keeps leading to the
    // first.
    const bool known = SlotOf(config->name, seen) != kNone;
    if (!known) InsertConfig(config, seen);
    cursor_ = config->next;
    if (!known && seen == hash && SameName(config->name, name)) {
      // Searched for anew, since InsertConfig does not report its slot and may have moved the
      // entries by growing.
      lastSlot_ = SlotOf(name, hash);
      return config;
    }
  }
  return nullptr;
}

// The new Config stands ahead of cursor_, where no later walk would meet it, so it must be entered
// here. Before the switch nothing is needed, as the walk will start from the head of that time.
void MergeIndex::ConfigAdded(Config* config) {
  lastSlot_ = kNone;
  if (mode_ != Mode::kIndexed) return;
  try {
    InsertConfig(config, NameHash(config->name));
  } catch (...) {
    GiveUp();
  }
}

AppRecord* MergeIndex::FindRecord(Config* config, std::uint32_t appId) {
  // Not the Config that the last search gave: the tables cannot be trusted.
  if (mode_ == Mode::kIndexed && !IsLastFound(config)) GiveUp();
  if (mode_ == Mode::kIndexed) {
    try {
      return IndexedFindRecord(configs_.slots[lastSlot_], appId);
    } catch (...) {
      GiveUp();
    }
  }
  return ScanRecords(config, appId);
}

AppRecord* MergeIndex::IndexedFindRecord(ConfigSlot& owner, std::uint32_t appId) {
  // The first search in this Config assigns its serial, counting from 1, and starts its cursor at
  // the current head of its records. Growth of the record table leaves `owner` valid, since Config
  // slots live in the other table.
  if (owner.serial == 0) {
    if (serials_ == UINT32_MAX) throw std::bad_alloc();  // no key left for its records
    owner.serial = ++serials_;
    owner.cursor = owner.config->records;
  }
  if (const RecordSlot* slot = FindRecordSlot(owner.serial, appId)) return slot->record;
  while (owner.cursor != nullptr) {
    AppRecord* record = owner.cursor;
    const bool known = FindRecordSlot(owner.serial, record->appId) != nullptr;
    if (!known) InsertRecord(record, owner.serial);
    owner.cursor = record->next;
    if (!known && record->appId == appId) return record;
  }
  return nullptr;
}

void MergeIndex::RecordAdded(Config* config, AppRecord* record) {
  if (mode_ == Mode::kIndexed && !IsLastFound(config)) GiveUp();
  if (mode_ != Mode::kIndexed) return;
  try {
    // The FindRecord before this call has set the serial; without it the record would be filed
    // under 0, where no search looks.
    InsertRecord(record, configs_.slots[lastSlot_].serial);
  } catch (...) {
    GiveUp();
  }
}

bool MergeIndex::IsLastFound(const Config* config) const {
  return lastSlot_ != kNone && configs_.slots[lastSlot_].config == config;
}

std::size_t MergeIndex::SlotOf(const WideChar* name, std::uint32_t hash) const {
  if (configs_.capacity == 0) return kNone;
  const std::size_t mask = configs_.capacity - 1;
  // Ends because a table at most half full has an empty slot. With 16 slots, hash 0x2F starts at
  // slot 15 and goes on at slot 0.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const ConfigSlot& entry = configs_.slots[slot];
    if (entry.config == nullptr) return kNone;
    if (entry.hash == hash && SameName(entry.config->name, name)) return slot;
  }
}

void MergeIndex::InsertConfig(Config* config, std::uint32_t hash) {
  // Must precede the mask, which depends on the capacity. With 16 slots the ninth entry makes 18 >
  // 16 and doubles the table. Callers have checked that the key is absent.
  if (2 * (configs_.count + 1) > configs_.capacity) GrowConfigs();
  const std::size_t mask = configs_.capacity - 1;
  std::size_t slot = hash & mask;
  while (configs_.slots[slot].config != nullptr) slot = (slot + 1) & mask;
  configs_.slots[slot] = ConfigSlot{config, nullptr, hash, 0};
  ++configs_.count;
}

MergeIndex::RecordSlot* MergeIndex::FindRecordSlot(std::uint32_t serial, std::uint32_t appId) {
  if (records_.capacity == 0) return nullptr;
  const std::size_t mask = records_.capacity - 1;
  for (std::size_t slot = RecordHash(serial, appId) & mask;; slot = (slot + 1) & mask) {
    RecordSlot& entry = records_.slots[slot];
    if (entry.record == nullptr) return nullptr;
    if (entry.serial == serial && entry.appId == appId) return &entry;
  }
}

void MergeIndex::InsertRecord(AppRecord* record, std::uint32_t serial) {
  if (2 * (records_.count + 1) > records_.capacity) GrowRecords();
  const std::size_t mask = records_.capacity - 1;
  std::size_t slot = RecordHash(serial, record->appId) & mask;
  while (records_.slots[slot].record != nullptr) slot = (slot + 1) & mask;
  records_.slots[slot] = RecordSlot{record, serial, record->appId};
  ++records_.count;
}

namespace {

// Twice the slots (kFirstCapacity at first), every entry placed again at
// `Key(entry) & mask`. The old table stays whole until the new one has been
// had.
template <class Slot, class Key>
void Grow(Slot*& slots, std::size_t& capacity, Key key) {
  const std::size_t grown = capacity == 0 ? kFirstCapacity : 2 * capacity;
  // Keeps the byte count, and the next doubling, from overflowing.
  if (grown > SIZE_MAX / 2 / sizeof(Slot)) throw std::bad_alloc();
  // The probe below reads these slots before writing them, so the pages must come zeroed.
  auto* fresh = static_cast<Slot*>(platform::WorkingAllocatePages(grown * sizeof(Slot)));
  const std::size_t mask = grown - 1;
  for (std::size_t i = 0; i < capacity; ++i) {
    if (!slots[i].IsUsed()) continue;
    std::size_t slot = key(slots[i]) & mask;
    while (fresh[slot].IsUsed()) slot = (slot + 1) & mask;
    fresh[slot] = slots[i];
  }
  platform::WorkingReleasePages(slots, capacity * sizeof(Slot));
  slots = fresh;
  capacity = grown;
}

}  // namespace

void MergeIndex::GrowConfigs() {
  Grow(configs_.slots, configs_.capacity, [](const ConfigSlot& entry) { return entry.hash; });
  // Entries have moved, so a remembered slot number no longer fits.
  lastSlot_ = kNone;
}

void MergeIndex::GrowRecords() {
  Grow(records_.slots, records_.capacity,
       [](const RecordSlot& entry) { return RecordHash(entry.serial, entry.appId); });
}

// Final once indexing has begun, since FindConfig switches only from kScanning. Resetting both
// tables lets the destructor call this again without releasing the same pages twice.
void MergeIndex::GiveUp() noexcept {
  if (mode_ == Mode::kIndexed) mode_ = Mode::kGivenUp;
  lastSlot_ = kNone;
  platform::WorkingReleasePages(configs_.slots, configs_.capacity * sizeof(ConfigSlot));
  platform::WorkingReleasePages(records_.slots, records_.capacity * sizeof(RecordSlot));
  configs_ = {};
  records_ = {};
}

}  // namespace cvcdb

// The merge's two searches, answered as a scan from the head of a list
// answers them: the first Config of the target list with a given name, and
// the first record of one Config with a given appId. Between searches the
// lists may grow only at their heads, and only through ConfigAdded and
// RecordAdded.
//
// A merge starts with the plain scans, which cost nothing to set up. Once
// they have walked `indexAfter` nodes in all, the searches go through two
// hash tables in working memory, which hold the nodes seen so far, each key
// naming the first node from the head that carries it: a search looks there
// first; otherwise it goes on along the list from where the last search of
// that list stopped, adding each node that it passes under its key unless
// the key is known already (a node nearer the head has it). A node added at
// the head carries a key that the whole list lacked, so it takes the key.
// From then on each node is looked at once, however many searches there
// are, and a whole merge takes time in proportion to its lists.
//
// When working memory runs out, the tables are given up, and every later
// search is the plain scan again, whose answer is the same.
#ifndef CVCDB_STORE_MERGE_INDEX_H
#define CVCDB_STORE_MERGE_INDEX_H

#include <cstddef>
#include <cstdint>

#include "cvcdb.h"

namespace cvcdb {

// Scan steps after which a merge indexes: a small merge is over before the
// tables would pay for themselves.
inline constexpr std::size_t kIndexAfterSteps = 1 << 16;

class MergeIndex {
 public:
  // `head`: the address of the target's head pointer, read at each search.
  MergeIndex(Config* const* head, std::size_t indexAfter) : head_(head), budget_(indexAfter) {}
  ~MergeIndex() { GiveUp(); }
  MergeIndex(const MergeIndex&) = delete;
  MergeIndex& operator=(const MergeIndex&) = delete;

  // The first Config from the head whose name equals `name` (a missing name
  // reads as ""), or null.
  Config* FindConfig(const WideChar* name);

  // `config` has just been put at the head; its name is one that the last
  // FindConfig found nowhere.
  void ConfigAdded(Config* config);

  // The first record of `config` whose appId equals `appId`, or null.
  // `config` is the one that the last FindConfig gave.
  AppRecord* FindRecord(Config* config, std::uint32_t appId);

  // `record` has just been put at the head of `config`'s records; its appId
  // is one that the last FindRecord found nowhere in them.
  void RecordAdded(Config* config, AppRecord* record);

  // Whether the searches go through the tables now.
  bool Indexed() const { return mode_ == Mode::kIndexed; }

 private:
  enum class Mode { kScanning, kIndexed, kGivenUp };
  struct ConfigSlot {
    Config* config;        // null: an empty slot
    AppRecord* cursor;     // the first record not yet indexed
    std::uint32_t hash;
    std::uint32_t serial;  // the records' key in the record table; 0: not indexed yet
    bool IsUsed() const { return config != nullptr; }
  };
  struct RecordSlot {
    AppRecord* record;  // null: an empty slot
    std::uint32_t serial;
    std::uint32_t appId;
    bool IsUsed() const { return record != nullptr; }
  };
  // A table of zeroed slots, a power of two of them, at most half full.
  template <class Slot>
  struct Table {
    Slot* slots = nullptr;
    std::size_t capacity = 0;
    std::size_t count = 0;
  };
  static constexpr std::size_t kNone = SIZE_MAX;

  Config* ScanConfigs(const WideChar* name);
  AppRecord* ScanRecords(Config* config, std::uint32_t appId);
  Config* IndexedFindConfig(const WideChar* name, std::uint32_t hash);
  AppRecord* IndexedFindRecord(ConfigSlot& owner, std::uint32_t appId);
  bool IsLastFound(const Config* config) const;
  std::size_t SlotOf(const WideChar* name, std::uint32_t hash) const;
  void InsertConfig(Config* config, std::uint32_t hash);
  RecordSlot* FindRecordSlot(std::uint32_t serial, std::uint32_t appId);
  void InsertRecord(AppRecord* record, std::uint32_t serial);
  void GrowConfigs();
  void GrowRecords();
  void GiveUp() noexcept;

  Config* const* head_;
  std::size_t budget_;  // scan steps left before the tables are set up
  Mode mode_ = Mode::kScanning;
  Config* cursor_ = nullptr;      // the first Config of the target not yet indexed
  std::size_t lastSlot_ = kNone;  // the slot of the Config that the last FindConfig gave
  std::uint32_t serials_ = 0;
  Table<ConfigSlot> configs_;
  Table<RecordSlot> records_;
};

}  // namespace cvcdb

#endif  // CVCDB_STORE_MERGE_INDEX_H

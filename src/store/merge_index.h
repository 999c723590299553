// The merge's two searches, answered as a scan from the head of a list
// answers them, in constant expected time: the first Config of the target
// list with a given name, and the first record of one Config with a given
// appId. Between searches the lists may grow only at their heads, and only
// through ConfigAdded and RecordAdded.
//
// Two hash tables in working memory hold the nodes seen so far, each key
// naming the first node from the head that carries it. A search looks there
// first; otherwise it goes on along the list from where the last search of
// that list stopped, adding each node that it passes under its key unless
// the key is known already (a node nearer the head has it). A node added at
// the head carries a key that the whole list lacked, so it takes the key.
// Each node is thus looked at once in a whole merge, however many searches
// there are.
//
// When working memory runs out, the tables are given up, and every later
// search is the plain scan from the head, whose answer is the same.
#ifndef CVCDB_STORE_MERGE_INDEX_H
#define CVCDB_STORE_MERGE_INDEX_H

#include <cstddef>
#include <cstdint>

#include "cvcdb.h"
#include "platform/working_memory.h"

namespace cvcdb {

class MergeIndex {
 public:
  // `head`: the address of the target's head pointer, read at each search.
  explicit MergeIndex(Config* const* head) : head_(head), cursor_(*head) {}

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

  // False once the tables have been given up for want of working memory.
  bool Indexed() const { return indexed_; }

 private:
  struct ConfigSlot {
    Config* config = nullptr;  // null: an empty slot
    AppRecord* cursor = nullptr;  // the first record not yet indexed
    std::uint32_t hash = 0;
    std::uint32_t serial = 0;  // the records' key in the record table; 0: not indexed yet
  };
  struct RecordSlot {
    AppRecord* record = nullptr;  // null: an empty slot
    std::uint32_t serial = 0;
    std::uint32_t appId = 0;
  };
  static constexpr std::size_t kNone = SIZE_MAX;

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
  Config* cursor_;  // the first Config of the target not yet indexed
  bool indexed_ = true;
  std::size_t lastSlot_ = kNone;  // the slot of the Config that the last FindConfig gave
  std::uint32_t serials_ = 0;
  platform::WorkingVector<ConfigSlot> configs_;
  std::size_t configCount_ = 0;
  platform::WorkingVector<RecordSlot> records_;
  std::size_t recordCount_ = 0;
};

}  // namespace cvcdb

#endif  // CVCDB_STORE_MERGE_INDEX_H

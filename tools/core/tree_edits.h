// Edits and counts of a loaded tree that the tool and the browser page
// share, and what each edit did.
#ifndef CVCDB_TOOL_TREE_EDITS_H
#define CVCDB_TOOL_TREE_EDITS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "cvcdb.h"

namespace cvcdb::tool {

struct TreeCounts {
  std::size_t configs = 0;
  std::size_t records = 0;
  bool operator==(const TreeCounts&) const = default;
};

TreeCounts CountTree(const Config* configs);

// Gives every record of `oldId` the identifier `newId`; returns how many.
std::size_t ChangeIdentifier(Config* configs, std::uint32_t oldId, std::uint32_t newId);

enum class EditKind { kMerge, kRemove, kConvert };

// What an edit did to a tree: whether it changed it, the counts before and
// after, and for a conversion how many records it changed.
struct EditOutcome {
  EditKind kind = EditKind::kRemove;
  std::uint32_t appId = 0;  // remove: the application; convert: the identifier replaced
  std::uint32_t newId = 0;  // convert: the identifier put in its place
  std::int32_t major = 0;   // remove: the major version
  bool changed = false;
  TreeCounts before, after;
  std::size_t matches = 0;  // convert: the records changed
  bool completed = true;    // merge: MergeDatabase ran to its end
  // merge: the names of the database and of the file merged into it, for
  // what OutcomeLine says
  std::string target = "the database";
  std::string source = "the incoming file";
  // merge: memory ran out during it, so the tree may lack some of incoming
  // and must not be kept
  bool outOfMemory = false;

  // No Config is left: a device deletes such a database.
  bool Emptied() const { return changed && after.configs == 0; }
};

// MergeDatabase of `incoming` into the tree at *target; changed when the
// tree no longer holds node for node what it held.
EditOutcome MergeInto(Config** target, Config* incoming);
// RemoveApps on the tree at *head.
EditOutcome RemoveEmptyRecords(Config** head, std::uint32_t appId, std::int32_t major);
// ChangeIdentifier, with its outcome: no change when no record holds
// `oldId`, or when it is `newId`.
EditOutcome ConvertIdentifier(Config* configs, std::uint32_t oldId, std::uint32_t newId);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_TREE_EDITS_H

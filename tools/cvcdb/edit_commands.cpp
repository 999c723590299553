// The commands that edit a database: merge, remove and convert. Each holds
// the edit lock from its load to its save, and writes nothing when nothing
// changes.
#include <iostream>

#include "commands.h"
#include "hex.h"
#include "tree_edits.h"
#include "tree_snapshot.h"

namespace cvcdb::tool {
namespace {

std::string Plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The name of a file that an edit deleted, and the name it was reached by
// when that was a symbolic link.
std::string Deleted(const Database& database, const std::filesystem::path& file) {
  const std::string shown = ShowName(file.string());
  if (shown == database.Describe()) return shown;
  return shown + " (which " + database.Describe() + " leads to)";
}

}  // namespace

int MergeCommand(const Database& incoming, const Database& into, std::chrono::milliseconds wait) {
  Tree source = incoming.Load();
  const auto lock = into.Lock(wait);
  Config* target = into.LoadOrEmpty().release();
  const TreeSnapshot before(target);
  const std::int32_t merged = MergeDatabase(&target, source.get());
  Tree result(target);
  if (merged != 1) {
    throw CommandError(into.Describe() + ": the merge stopped before its end; nothing was written");
  }
  if (before.Matches(result.get())) {
    std::cout << "nothing to merge: " << into.Describe() << " already holds all that "
              << incoming.Describe() << " holds; nothing was written\n";
    return kExitNo;
  }
  into.Save(*lock, result.get());
  return kExitOk;
}

int RemoveCommand(std::uint32_t appId, std::int32_t major, const Database& database,
                  std::chrono::milliseconds wait) {
  const auto lock = database.Lock(wait);
  Config* head = database.Load().release();
  const TreeCounts before = CountTree(head);
  RemoveApps(&head, appId, major);
  Tree result(head);
  const TreeCounts after = CountTree(head);
  const std::string removed = Plural(before.records - after.records, "record") + " and " +
                              Plural(before.configs - after.configs, "configuration");
  if (before == after) {
    std::cout << "nothing to remove: no empty record of " << HexWord(appId)
              << " and no empty configuration in major version " << major
              << "; nothing was written\n";
    return kExitNo;
  }
  if (head == nullptr) {
    const std::filesystem::path deleted = database.Delete(*lock);
    std::cout << "removed " << removed << "; no configuration was left, so "
              << Deleted(database, deleted) << " was deleted\n";
    return kExitOk;
  }
  database.Save(*lock, result.get());
  std::cout << "removed " << removed << "\n";
  return kExitOk;
}

int ConvertCommand(std::uint32_t oldId, std::uint32_t newId, const Database& database,
                   std::chrono::milliseconds wait) {
  const auto lock = database.Lock(wait);
  Tree tree = database.Load();
  const std::size_t matches = ChangeIdentifier(tree.get(), oldId, newId);
  if (matches == 0) {
    std::cout << "no record of " << HexWord(oldId) << "; nothing was written\n";
    return kExitNo;
  }
  if (oldId == newId) {
    std::cout << "the old and the new identifier are the same (" << HexWord(oldId)
              << "); nothing was written\n";
    return kExitNo;
  }
  database.Save(*lock, tree.get());
  std::cout << Plural(matches, "record") << " of " << HexWord(oldId) << " now " << HexWord(newId)
            << "\n";
  return kExitOk;
}

}  // namespace cvcdb::tool

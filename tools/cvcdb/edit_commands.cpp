// The commands that edit a database: merge, remove and convert. Each holds
// the edit lock from its load to its save, and writes nothing when nothing
// changes.
#include <iostream>

#include "commands.h"
#include "hex.h"
#include "tree_edits.h"

namespace cvcdb::tool {
namespace {

std::string Plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

int MergeCommand(const Database& incoming, const Database& into,
                 std::chrono::milliseconds wait) {
  Tree source = incoming.Load();
  const auto lock = into.Lock(wait);
  Config* target = into.LoadOrEmpty().release();
  const std::int32_t merged = MergeDatabase(&target, source.get());
  Tree result(target);
  if (merged != 1) {
    throw CommandError(into.Describe() + ": the merge stopped before its end; nothing was written");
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
    database.Delete();
    std::cout << "removed " << removed << "; no configuration was left, so " << database.Describe()
              << " was deleted\n";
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
  database.Save(*lock, tree.get());
  std::cout << Plural(matches, "record") << " of " << HexWord(oldId) << " now " << HexWord(newId)
            << "\n";
  return kExitOk;
}

}  // namespace cvcdb::tool

// The commands that edit a database: merge, remove and convert. Each holds
// the edit lock from its load to its save, and writes nothing when nothing
// changes.
#include "commands.h"
#include "output.h"
#include "render.h"
#include "tree_edits.h"

namespace cvcdb::tool {
namespace {

// The name of a file that an edit deleted, and the name it was reached by
// when that was a symbolic link.
std::string Deleted(const Database& database, const std::filesystem::path& file) {
  const std::string shown = ShowName(HostText(file));
  if (shown == database.Describe()) return shown;
  return shown + " (which " + database.Describe() + " leads to)";
}

}  // namespace

int MergeCommand(const Database& incoming, const Database& into, std::chrono::milliseconds wait) {
  Tree source = incoming.Load();
  const auto lock = into.Lock(wait);
  Config* target = into.LoadOrEmpty().release();
  EditOutcome outcome = MergeInto(&target, source.get());
  Tree result(target);
  outcome.target = into.Describe();
  outcome.source = incoming.Describe();
  if (outcome.outOfMemory) throw OutOfMemory();
  if (!outcome.completed) {
    throw CommandError(into.Describe() + ": " + OutcomeLine(outcome) + "; nothing was written");
  }
  if (!outcome.changed) {
    PrintLines({OutcomeLine(outcome) + "; nothing was written"});
    return kExitNo;
  }
  source.reset();  // the merged tree holds copies: the save needs only it
  into.Save(*lock, result.get());
  PrintLines({OutcomeLine(outcome)});
  return kExitOk;
}

int RemoveCommand(std::uint32_t appId, std::int32_t major, const Database& database,
                  std::chrono::milliseconds wait) {
  const auto lock = database.Lock(wait);
  Config* head = database.Load().release();
  const EditOutcome outcome = RemoveEmptyRecords(&head, appId, major);
  Tree result(head);
  if (!outcome.changed) {
    PrintLines({OutcomeLine(outcome) + "; nothing was written"});
    return kExitNo;
  }
  if (outcome.Emptied()) {
    const std::filesystem::path deleted = database.Delete(*lock);
    PrintLines({OutcomeLine(outcome) + "; no configuration was left, so " +
                Deleted(database, deleted) + " was deleted"});
    return kExitOk;
  }
  database.Save(*lock, result.get());
  PrintLines({OutcomeLine(outcome)});
  return kExitOk;
}

int ConvertCommand(std::uint32_t oldId, std::uint32_t newId, const Database& database,
                   std::chrono::milliseconds wait) {
  const auto lock = database.Lock(wait);
  Tree tree = database.Load();
  const EditOutcome outcome = ConvertIdentifier(tree.get(), oldId, newId);
  if (!outcome.changed) {
    PrintLines({OutcomeLine(outcome) + "; nothing was written"});
    return kExitNo;
  }
  database.Save(*lock, tree.get());
  PrintLines({OutcomeLine(outcome)});
  return kExitOk;
}

}  // namespace cvcdb::tool

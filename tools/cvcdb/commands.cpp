// The commands that read: show, export, import, latest, rominfo and diff.
#include "commands.h"

#include <string_view>
#include <utility>
#include <vector>

#include "json_text.h"
#include "output.h"
#include "query_answers.h"
#include "render.h"
#include "scratch_folder.h"
#include "tree_diff.h"
#include "tree_json.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

// What the opener reads is what the reader takes.
static_assert(kLargestJson == kLargestJsonText);

// Read through the opener that images go through: a regular file or
// standard input, within a limit, and never a FIFO that waits for a writer.
Json ParseJson(const std::string& file) {
  const std::string name = file == "-" ? "standard input" : ShowName(file);
  const std::vector<std::uint8_t> text = ReadJson(file);
  try {
    return ReadJsonText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  } catch (const InputError& error) {
    throw CommandError(name + ": " + error.what());
  }
}

// A command whose output is its own input would replace what it reads.
void RefuseToOverwriteInput(const std::string& input, const Database& output) {
  const auto read = IdentityOfInput(input);
  if (read && read == output.Identity()) {
    throw CommandError(output.Describe() + ": is also the JSON that is read (" +
                       (input == "-" ? std::string("standard input") : ShowName(input)) +
                       "); nothing was written");
  }
}

}  // namespace

int ShowCommand(const Database& database, bool json) {
  Tree tree = database.Load();
  if (json) {
    StreamExportJson(tree.get(), [](std::string_view part) { Print(part); });
  } else {
    ShowLines(tree.get(), [](std::string&& line) {
      Print(line);
      Print("\n");
    });
  }
  return kExitOk;
}

int ExportCommand(const Database& database) { return ShowCommand(database, true); }

int ImportCommand(const std::string& json, const std::string& output,
                  std::chrono::milliseconds wait) {
  if (output != "-") RefuseToOverwriteInput(json, Database(output));
  Json parsed = ParseJson(json);
  Tree tree;
  try {
    tree = ImportTree(std::move(parsed));
  } catch (const InputError& error) {
    throw CommandError((json == "-" ? "standard input" : ShowName(json)) + ": " + error.what());
  }
  if (output != "-") {
    const Database database(output);
    const auto lock = database.Lock(wait);
    database.Save(*lock, tree.get());
    return kExitOk;
  }
  // Standard output gets the bytes of a file that the library saved; the
  // file is gone before they are written, so that a closed pipe leaves
  // nothing behind. They go out as all output does, so that a failed write
  // is told once, with the system's reason.
  std::vector<std::uint8_t> bytes;
  {
    ScratchFolder scratch;
    const Database database(HostText(scratch.File("out.cvc")));
    database.Save(*database.Lock(std::chrono::milliseconds(0)), tree.get());
    tree.reset();
    bytes = ReadImage(HostText(scratch.Path() / "out.cvc"));
  }
  Print(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return kExitOk;
}

int LatestCommand(std::uint32_t appId, std::optional<std::int32_t> major, const Database& database,
                  bool json) {
  // Asked of the loaded tree, by the library's rule: no device folder
  // needs to stand for the file.
  const Tree tree = database.Load();
  const LatestAnswer answer = AskLatest(tree.get(), appId, major);
  json ? PrintJson(ToJson(answer)) : PrintLines(LatestLines(answer));
  return answer.installed ? kExitOk : kExitNo;
}

int RomInfoCommand(std::uint32_t appId, const Database& database, bool json) {
  Tree tree = database.Load();
  const RomAnswer answer = AskRomInfo(tree.get(), appId);
  json ? PrintJson(ToJson(answer)) : PrintLines(RomInfoLines(answer));
  return answer.found ? kExitOk : kExitNo;
}

int DiffCommand(const Database& first, const Database& second, bool json) {
  Tree a = first.Load();
  Tree b = second.Load();
  const TreeDiff diff = DiffTrees(a.get(), b.get());
  json ? PrintJson(diff.json) : PrintLines(DiffLines(diff));
  return diff.same ? kExitOk : kExitNo;
}

}  // namespace cvcdb::tool

// The commands that read: show, export, import, latest, rominfo and diff.
#include "commands.h"

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "cvcdb_host.h"
#include "json_text.h"
#include "output.h"
#include "query_answers.h"
#include "render.h"
#include "tree_diff.h"
#include "tree_import.h"
#include "tree_json.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

// What the opener reads is what the reader takes.
static_assert(kLargestJson == kLargestJsonText);

// The tree of the JSON text `file` (or standard input), read in pieces
// through the opener that images go through: a regular file or standard
// input, within a limit, and never a FIFO that waits for a writer. Neither
// the text nor a document of it is held whole; a file is read twice, so
// that nothing is built of a text that is refused.
Tree ImportJson(const std::string& file) {
  JsonInput input(file);
  try {
    const auto read = [&](char* buffer, std::size_t size) { return input.Read(buffer, size); };
    if (!input.CanRewind()) return ImportJsonText(read);
    return ImportJsonText(read, [&] { input.Rewind(); });
  } catch (const InputError& error) {
    throw CommandError((file == "-" ? "standard input" : ShowName(file)) + ": " + error.what());
  }
}

// The image that a save would write, released with CvcdbFreeImage.
struct ImageDeleter {
  void operator()(void* image) const { CvcdbFreeImage(image); }
};
using Image = std::unique_ptr<void, ImageDeleter>;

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
  Tree tree = ImportJson(json);
  if (output != "-") {
    const Database database(output);
    const auto lock = database.Lock(wait);
    database.Save(*lock, tree.get());
    return kExitOk;
  }
  // Standard output gets the bytes that a save would write, built in memory;
  // the tree is released before they are written. They go out as all output
  // does, so that a failed write is told once, with the system's reason.
  if (!tree) {
    throw CommandError("standard output: not written: a database must hold at least one "
                       "configuration");
  }
  std::size_t size = 0;
  errno = 0;
  const Image image(CvcdbImageOf(tree.get(), &size));
  if (!image) {
    if (errno != EFBIG) throw OutOfMemory();
    throw CommandError("standard output: not written: the image would be larger than 4 GiB");
  }
  tree.reset();
  Print(std::string_view(static_cast<const char*>(image.get()), size));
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
  // Printed as found, so that no difference is held.
  const auto line = [](const Json&, const std::string& text) {
    Print(text);
    Print("\n");
  };
  const bool same = json ? StreamDiffJson(a.get(), b.get(), [](std::string_view part) { Print(part); })
                         : DiffTrees(a.get(), b.get(), DiffSink{line, line});
  return same ? kExitOk : kExitNo;
}

}  // namespace cvcdb::tool

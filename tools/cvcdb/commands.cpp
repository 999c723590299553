// The commands that read: show, export, import, latest and rominfo.
#include "commands.h"

#include <iostream>
#include <vector>

#include "hex.h"
#include "query_answers.h"
#include "scratch_folder.h"
#include "tree_json.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

std::int32_t Length(const StringNode* list) {
  std::int32_t length = 0;
  for (; list != nullptr; list = list->next) ++length;
  return length;
}

void ShowList(const char* label, std::int32_t count, const StringNode* list) {
  const std::int32_t length = Length(list);
  std::cout << "    " << label << " (" << count;
  if (count > length) std::cout << ", the list holds only " << length;
  std::cout << "):";
  for (; list != nullptr; list = list->next) std::cout << " \"" << ToQuoted(list->text) << "\"";
  std::cout << "\n";
}

// Read through the opener that images go through: a regular file or
// standard input, within a limit, and never a FIFO that waits for a writer.
Json ParseJson(const std::string& file) {
  const std::string name = file == "-" ? "standard input" : ShowName(file);
  const std::vector<std::uint8_t> text = ReadJson(file);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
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
    std::cout << ExportTree(tree.get()).dump(2) << "\n";
    return kExitOk;
  }
  for (const Config* config = tree.get(); config != nullptr; config = config->next) {
    std::cout << "Config \"" << ToQuoted(config->name) << "\"\n";
    for (const AppRecord* r = config->records; r != nullptr; r = r->next) {
      std::cout << "  app " << HexWord(r->appId) << "  features " << HexWord(r->features) << "\n";
      ShowList("first ", r->firstCount, r->firstList);
      ShowList("second", r->secondCount, r->secondList);
    }
  }
  return kExitOk;
}

int ExportCommand(const Database& database) { return ShowCommand(database, true); }

int ImportCommand(const std::string& json, const std::string& output,
                  std::chrono::milliseconds wait) {
  if (output != "-") RefuseToOverwriteInput(json, Database(output));
  const Json parsed = ParseJson(json);
  Tree tree;
  try {
    tree = ImportTree(parsed);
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
  // nothing behind.
  std::vector<std::uint8_t> bytes;
  {
    ScratchFolder scratch;
    const Database database(scratch.File("out.cvc").string());
    database.Save(*database.Lock(std::chrono::milliseconds(0)), tree.get());
    tree.reset();
    bytes = ReadImage((scratch.Path() / "out.cvc").string());
  }
  WriteBytes("-", bytes);
  return kExitOk;
}

int LatestCommand(std::uint32_t appId, std::optional<std::int32_t> major, const Database& database,
                  bool json) {
  LatestAnswer answer;
  database.AsDeviceDatabase([&] { answer = AskLatest(appId, major); });
  if (!answer.installed) database.Load();  // tells "no database" apart from "not installed"
  if (json) {
    std::cout << ToJson(answer).dump(2) << "\n";
  } else if (answer.installed) {
    std::cout << "version: " << ToQuoted(answer.version.c_str()) << "\n"
              << "suite:   " << (answer.suite.empty() ? "(none)" : ToQuoted(answer.suite.c_str()))
              << "\n";
  } else {
    std::cout << HexWord(appId) << " is not installed"
              << (major ? " in major version " + std::to_string(*major) : std::string()) << "\n";
  }
  return answer.installed ? kExitOk : kExitNo;
}

int RomInfoCommand(std::uint32_t appId, const Database& database, bool json) {
  Tree tree = database.Load();
  const RomAnswer answer = AskRomInfo(tree.get(), appId);
  const auto text = [](const std::optional<WideString>& t) {
    return t ? ToQuoted(t->c_str()) : std::string("(none)");
  };
  if (json) {
    std::cout << ToJson(answer).dump(2) << "\n";
  } else {
    std::cout << "rom:     " << text(answer.rom) << "\n"
              << "version: " << text(answer.version) << "\n";
  }
  return answer.found ? kExitOk : kExitNo;
}

}  // namespace cvcdb::tool

// The commands that read: show, export, import, latest and rominfo.
#include "commands.h"

#include <fstream>
#include <iostream>
#include <vector>

#include "hex.h"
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

std::size_t LongestText(const Config* configs) {
  std::size_t longest = 0;
  const auto measure = [&longest](const WideChar* text) {
    std::size_t length = 0;
    while (text != nullptr && text[length] != 0) ++length;
    if (length > longest) longest = length;
  };
  for (const Config* c = configs; c != nullptr; c = c->next) {
    measure(c->name);
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
      for (const StringNode* n = r->firstList; n != nullptr; n = n->next) measure(n->text);
    }
  }
  return longest;
}

Json ParseJson(const std::string& file) {
  const std::string name = file == "-" ? "standard input" : ShowName(file);
  std::ifstream in;
  if (file != "-") {
    in.open(file);
    if (!in) throw CommandError(name + ": cannot be read: " + SystemReason(errno));
  }
  try {
    return Json::parse(file == "-" ? std::cin : in);
  } catch (const Json::exception& error) {
    throw CommandError(name + ": " + error.what());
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

int ImportCommand(const std::string& json, const std::string& output) {
  const Json parsed = ParseJson(json);
  Tree tree;
  try {
    tree = ImportTree(parsed);
  } catch (const InputError& error) {
    throw CommandError((json == "-" ? "standard input" : ShowName(json)) + ": " + error.what());
  }
  if (output != "-") {
    Database(output).Save(tree.get());
    return kExitOk;
  }
  // Standard output gets the bytes of a file that the library saved.
  ScratchFolder scratch;
  const std::string file = (scratch.Path() / "out.cvc").string();
  Database(file).Save(tree.get());
  WriteBytes("-", ReadImage(file));
  return kExitOk;
}

int LatestCommand(std::uint32_t appId, std::optional<std::int32_t> major, const Database& database,
                  bool json) {
  WideChar version[CVCDB_VERSION_TEXT_UNITS] = {0};
  WideChar suite[CVCDB_VERSION_TEXT_UNITS] = {0};
  std::int32_t found = 0;
  database.AsDeviceDatabase([&] {
    found = major ? GetLatestVersionStrEx(appId, *major, version, suite)
                  : GetLatestVersionStr(appId, version, suite);
  });
  if (found != 1) database.Load();  // tells "no database" apart from "not installed"
  if (json) {
    Json out{{"appId", HexWord(appId)},
             {"major", major ? Json(*major) : Json(nullptr)},
             {"installed", found == 1},
             {"version", found == 1 ? TextToJson(version) : Json(nullptr)},
             {"suite", found == 1 && suite[0] != 0 ? TextToJson(suite) : Json(nullptr)}};
    std::cout << out.dump(2) << "\n";
  } else if (found == 1) {
    std::cout << "version: " << ToQuoted(version) << "\n"
              << "suite:   " << (suite[0] != 0 ? ToQuoted(suite) : "(none)") << "\n";
  } else {
    std::cout << HexWord(appId) << " is not installed"
              << (major ? " in major version " + std::to_string(*major) : std::string()) << "\n";
  }
  return found == 1 ? kExitOk : kExitNo;
}

int RomInfoCommand(std::uint32_t appId, const Database& database, bool json) {
  Tree tree = database.Load();
  // The buffers hold the longest text that the call can copy; a sentinel
  // shows whether it wrote them at all.
  const std::size_t units = LongestText(tree.get()) + 2;
  std::vector<WideChar> rom(units, 0), version(units, 0);
  rom[0] = version[0] = 0xFFFF;
  const auto untouched = [](const std::vector<WideChar>& b) { return b[0] == 0xFFFF && b[1] == 0; };
  const std::int32_t found = GetROMInfo(tree.get(), appId, rom.data(), version.data());
  if (json) {
    Json out{{"appId", HexWord(appId)},
             {"found", found == 1},
             {"rom", untouched(rom) ? Json(nullptr) : TextToJson(rom.data())},
             {"version", untouched(version) ? Json(nullptr) : TextToJson(version.data())}};
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << "rom:     " << (untouched(rom) ? "(none)" : ToQuoted(rom.data())) << "\n"
              << "version: " << (untouched(version) ? "(none)" : ToQuoted(version.data())) << "\n";
  }
  return found == 1 ? kExitOk : kExitNo;
}

}  // namespace cvcdb::tool

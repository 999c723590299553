#include "commands.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "hex.h"
#include "image_walker.h"
#include "session.h"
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
  for (; list != nullptr; list = list->next) std::cout << " \"" << ToDisplay(list->text) << "\"";
  std::cout << "\n";
}

std::vector<std::uint8_t> ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CommandError(file + ": cannot be read");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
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

}  // namespace

int ShowCommand(const std::optional<std::string>& file) {
  Tree tree = LoadDatabase(file);
  for (const Config* config = tree.get(); config != nullptr; config = config->next) {
    std::cout << "Config \"" << ToDisplay(config->name) << "\"\n";
    for (const AppRecord* r = config->records; r != nullptr; r = r->next) {
      std::cout << "  app " << HexWord(r->appId) << "  features " << HexWord(r->features) << "\n";
      ShowList("first ", r->firstCount, r->firstList);
      ShowList("second", r->secondCount, r->secondList);
    }
  }
  return kExitOk;
}

int ExportCommand(const std::optional<std::string>& file) {
  Tree tree = LoadDatabase(file);
  std::cout << ExportTree(tree.get()).dump(2) << "\n";
  return kExitOk;
}

int ImportCommand(const std::string& json, const std::string& output) {
  std::ifstream in(json);
  if (!in) throw CommandError(json + ": cannot be read");
  Json parsed;
  try {
    parsed = Json::parse(in);
  } catch (const Json::parse_error& error) {
    throw CommandError(json + ": " + error.what());
  }
  try {
    Tree tree = ImportTree(parsed);
    SaveTree(output, tree.get());
  } catch (const InputError& error) {
    throw CommandError(json + ": " + error.what());
  }
  return kExitOk;
}

int InspectCommand(const std::string& file) {
  return InspectImage(ReadFile(file), std::cout) ? kExitOk : kExitFailed;
}

int MergeCommand(const std::string& incoming, const std::optional<std::string>& into) {
  Tree source = LoadDatabase(incoming);
  Config* target = LoadDatabaseOrEmpty(into).release();
  const std::int32_t merged = MergeDatabase(&target, source.get());
  Tree result(target);
  if (merged != 1) throw CommandError("the merge stopped before its end; nothing was written");
  SaveTree(into, result.get());
  return kExitOk;
}

int RemoveCommand(std::uint32_t appId, std::int32_t major, const std::optional<std::string>& into) {
  Config* head = LoadDatabase(into).release();
  RemoveApps(&head, appId, major);
  Tree result(head);
  SaveTree(into, result.get());
  return kExitOk;
}

int ConvertCommand(std::uint32_t oldId, std::uint32_t newId) {
  std::size_t matches = 0;
  {
    Tree tree = LoadDatabase(std::nullopt);
    for (const Config* c = tree.get(); c != nullptr; c = c->next) {
      for (const AppRecord* r = c->records; r != nullptr; r = r->next) matches += r->appId == oldId;
    }
  }
  if (ConvertConfiguration(oldId, newId) != 1) {
    throw CommandError(DefaultDatabaseFile().string() + ": not a database that loads");
  }
  std::cout << matches << (matches == 1 ? " record" : " records") << " of " << HexWord(oldId)
            << " now " << HexWord(newId) << (matches == 0 ? "; the database was not written" : "")
            << "\n";
  return kExitOk;
}

int LatestCommand(std::uint32_t appId, std::optional<std::int32_t> major) {
  WideChar version[CVCDB_VERSION_TEXT_UNITS] = {0};
  WideChar suite[CVCDB_VERSION_TEXT_UNITS] = {0};
  const std::int32_t found = major ? GetLatestVersionStrEx(appId, *major, version, suite)
                                   : GetLatestVersionStr(appId, version, suite);
  if (found == 0) {
    // Tell "no database" apart from "not installed".
    LoadDatabase(std::nullopt);
  }
  std::cout << "version: " << ToDisplay(version) << "\n"
            << "suite:   " << (suite[0] != 0 ? ToDisplay(suite) : "(none)") << "\n";
  return found == 1 ? kExitOk : kExitFailed;
}

int RomInfoCommand(std::uint32_t appId, const std::optional<std::string>& file) {
  Tree tree = LoadDatabase(file);
  // The buffers hold the longest text that the call can copy; a sentinel
  // shows whether it wrote them at all.
  const std::size_t units = LongestText(tree.get()) + 2;
  std::vector<WideChar> rom(units, 0), version(units, 0);
  rom[0] = version[0] = 0xFFFF;
  const auto untouched = [](const std::vector<WideChar>& b) { return b[0] == 0xFFFF && b[1] == 0; };
  const std::int32_t found = GetROMInfo(tree.get(), appId, rom.data(), version.data());
  std::cout << "rom:     " << (untouched(rom) ? "(none)" : ToDisplay(rom.data())) << "\n"
            << "version: " << (untouched(version) ? "(none)" : ToDisplay(version.data())) << "\n";
  return found == 1 ? kExitOk : kExitFailed;
}

}  // namespace cvcdb::tool

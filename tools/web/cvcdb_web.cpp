// The browser page's side in WebAssembly: the library itself on emscripten's
// in-memory file system, and the tool's readers for what the page shows.
// The opened database is the device database of the device root /device,
// so that the queries, which read the device database, see it, and every
// edit is a load, a change and a save, as the tool makes it. Each function
// answers with JSON text, valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cvcdb.h"
#include "cvcdb_host.h"
#include "hex.h"
#include "image_report_json.h"
#include "image_walker.h"
#include "numbers.h"
#include "tree.h"
#include "tree_json.h"
#include "unicode.h"

namespace cvcdb::web {
namespace {

using tool::Json;
using tool::Tree;

constexpr const char* kDatabase = "/device/windows/zrapps1.cvc";
constexpr const char16_t* kIncoming = u"/work/incoming.cvc";

std::string answer;              // the text handed to the page
std::vector<std::string> boxes;  // the library's error boxes since the call began

void Collect(const WideChar* caption, const WideChar* text, void*) {
  boxes.push_back(tool::ToDisplay(caption) + ": " + tool::ToDisplay(text));
}

const char* Answer(Json json) {
  json["messages"] = boxes;
  boxes.clear();
  answer = json.dump();
  return answer.c_str();
}

const char* Refuse(const std::string& why) { return Answer(Json{{"ok", false}, {"error", why}}); }

bool Identifier(const char* text, std::uint32_t& value) {
  return tool::ReadIdentifier(text, value) == tool::NumberFault::kNone;
}

Tree LoadOpened() { return Tree(OpenDatabase(nullptr)); }

std::vector<std::uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Saves an edited tree as the opened database.
const char* SaveEdited(Config* configs, const std::string& done) {
  if (configs == nullptr) return Refuse("A database must hold at least one configuration.");
  if (SaveDatabase(nullptr, configs) != 1) return Refuse("The database could not be saved.");
  return Answer(Json{{"ok", true}, {"done", done}});
}

std::size_t Count(const Config* configs, std::size_t& records) {
  std::size_t configCount = 0;
  records = 0;
  for (const Config* c = configs; c != nullptr; c = c->next, ++configCount) {
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) ++records;
  }
  return configCount;
}

}  // namespace
}  // namespace cvcdb::web

using namespace cvcdb;
using namespace cvcdb::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE void cvcdb_web_start() {
  CvcdbSetDeviceRoot("/device");
  CvcdbSetErrorBoxSink(&Collect, nullptr);
}

// The opened database: its tree when it loads, and its pieces either way.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_open() {
  const tool::ImageReport report = tool::WalkImage(ReadBytes(kDatabase));
  Tree tree = LoadOpened();
  return Answer(Json{{"ok", tree != nullptr},
                     {"tree", tree ? tool::ExportTree(tree.get()) : Json(nullptr)},
                     {"report", tool::ReportToJson("", report)}});
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_latest(const char* appIdText, const char* majorText) {
  std::uint32_t appId = 0;
  if (!Identifier(appIdText, appId)) return Refuse("The identifier is not decimal or 0x hex.");
  std::int32_t major = 0;
  const bool withMajor = majorText[0] != 0;
  if (withMajor && tool::ReadMajor(majorText, major) != tool::NumberFault::kNone) {
    return Refuse("The major version is not a 32-bit decimal number.");
  }
  WideChar version[CVCDB_VERSION_TEXT_UNITS] = {0};
  WideChar suite[CVCDB_VERSION_TEXT_UNITS] = {0};
  const std::int32_t found = withMajor ? GetLatestVersionStrEx(appId, major, version, suite)
                                       : GetLatestVersionStr(appId, version, suite);
  return Answer(
      Json{{"ok", true},
           {"appId", tool::HexWord(appId)},
           {"major", withMajor ? Json(major) : Json(nullptr)},
           {"installed", found == 1},
           {"version", found == 1 ? tool::TextToJson(version) : Json(nullptr)},
           {"suite", found == 1 && suite[0] != 0 ? tool::TextToJson(suite) : Json(nullptr)}});
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_rominfo(const char* appIdText) {
  std::uint32_t appId = 0;
  if (!Identifier(appIdText, appId)) return Refuse("The identifier is not decimal or 0x hex.");
  Tree tree = LoadOpened();
  if (!tree) return Refuse("The opened database does not load.");
  // Buffers as long as the longest string, which is what the call may copy.
  std::size_t longest = 0;
  for (const Config* c = tree.get(); c != nullptr; c = c->next) {
    longest = std::max(longest, std::char_traits<char16_t>::length(c->name));
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
      for (const StringNode* n = r->firstList; n != nullptr; n = n->next) {
        longest = std::max(longest, std::char_traits<char16_t>::length(n->text));
      }
    }
  }
  std::vector<WideChar> rom(longest + 2, 0), version(longest + 2, 0);
  rom[0] = version[0] = 0xFFFF;
  const auto untouched = [](const std::vector<WideChar>& b) { return b[0] == 0xFFFF && b[1] == 0; };
  const std::int32_t found = GetROMInfo(tree.get(), appId, rom.data(), version.data());
  return Answer(
      Json{{"ok", true},
           {"appId", tool::HexWord(appId)},
           {"found", found == 1},
           {"rom", untouched(rom) ? Json(nullptr) : tool::TextToJson(rom.data())},
           {"version", untouched(version) ? Json(nullptr) : tool::TextToJson(version.data())}});
}

// Merges /work/incoming.cvc into the opened database.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_merge() {
  Tree incoming(OpenDatabase(reinterpret_cast<const WideChar*>(kIncoming)));
  if (!incoming) return Refuse("The file to merge is not a database that loads.");
  Config* target = OpenDatabase(nullptr);
  if (target == nullptr) return Refuse("The opened database does not load.");
  const std::int32_t merged = MergeDatabase(&target, incoming.get());
  Tree result(target);
  if (merged != 1) return Refuse("The merge stopped before its end; nothing was saved.");
  return SaveEdited(result.get(), "Merged.");
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_remove(const char* appIdText, const char* majorText) {
  std::uint32_t appId = 0;
  std::int32_t major = 0;
  if (!Identifier(appIdText, appId)) return Refuse("The identifier is not decimal or 0x hex.");
  if (tool::ReadMajor(majorText, major) != tool::NumberFault::kNone) {
    return Refuse("The major version is not a 32-bit decimal number.");
  }
  Config* head = OpenDatabase(nullptr);
  if (head == nullptr) return Refuse("The opened database does not load.");
  std::size_t recordsBefore = 0, recordsAfter = 0;
  const std::size_t configsBefore = Count(head, recordsBefore);
  RemoveApps(&head, appId, major);
  Tree result(head);
  const std::size_t configsAfter = Count(head, recordsAfter);
  if (configsBefore == configsAfter && recordsBefore == recordsAfter) {
    return Refuse("Nothing to remove: no empty record of " + tool::HexWord(appId) +
                  " and no empty configuration in major version " + std::to_string(major) + ".");
  }
  if (head == nullptr) {
    return Refuse("No configuration would be left; the database was left as it was.");
  }
  return SaveEdited(result.get(),
                    "Removed " + std::to_string(recordsBefore - recordsAfter) + " records and " +
                        std::to_string(configsBefore - configsAfter) + " configurations.");
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_convert(const char* oldText, const char* newText) {
  std::uint32_t oldId = 0, newId = 0;
  if (!Identifier(oldText, oldId) || !Identifier(newText, newId)) {
    return Refuse("An identifier is not decimal or 0x hex.");
  }
  Tree tree = LoadOpened();
  if (!tree) return Refuse("The opened database does not load.");
  std::size_t matches = 0;
  for (Config* c = tree.get(); c != nullptr; c = c->next) {
    for (AppRecord* r = c->records; r != nullptr; r = r->next) {
      if (r->appId == oldId) r->appId = newId, ++matches;
    }
  }
  if (matches == 0) return Refuse("No record of " + tool::HexWord(oldId) + "; nothing changed.");
  return SaveEdited(tree.get(), std::to_string(matches) + " records of " + tool::HexWord(oldId) +
                                    " now " + tool::HexWord(newId) + ".");
}

// The opened database as the tool's JSON (export).
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_export() {
  Tree tree = LoadOpened();
  if (!tree) return Refuse("The opened database does not load.");
  return Answer(Json{{"ok", true}, {"json", tool::ExportTree(tree.get())}});
}

// Replaces the opened database by the tool's JSON (import): how the page
// saves a record's changed features and strings, and opens a JSON file.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_import(const char* text) {
  Json parsed;
  try {
    parsed = Json::parse(text);
    Tree tree = tool::ImportTree(parsed);
    return SaveEdited(tree.get(), "Saved.");
  } catch (const std::exception& error) {
    return Refuse(std::string("The JSON is not a database: ") + error.what());
  }
}

}  // extern "C"

// The browser page's side in WebAssembly: the library itself on emscripten's
// in-memory file system, and the tool's readers for what the page shows.
// The opened database is the device database of the device root /device,
// so that the queries, which read the device database, see it, and every
// edit is a load, a change and a save, as the tool makes it. Each function
// answers with JSON text, valid until the next call.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cvcdb.h"
#include "cvcdb_host.h"
#include "hex.h"
#include "image_report_json.h"
#include "image_walker.h"
#include "json_text.h"
#include "numbers.h"
#include "query_answers.h"
#include "render.h"
#include "tree.h"
#include "tree_edits.h"
#include "tree_json.h"
#include "unicode.h"

namespace cvcdb::web {
namespace {

using tool::Json;
using tool::Tree;

constexpr const char* kDatabase = "/device/windows/zrapps1.cvc";
constexpr const char16_t* kIncoming = u"/work/incoming.cvc";

std::string answerText;          // the text handed to the page
std::vector<std::string> boxes;  // the library's error boxes since the call began

// What the last open found, for the calls that hand it out piece by piece.
std::vector<std::uint8_t> image;  // the pieces are views of it
tool::ImageReport report;
Tree opened;
std::vector<const Config*> inFileOrder;
std::vector<std::uint32_t> pieceWords;

void Collect(const WideChar* caption, const WideChar* text, void*) {
  boxes.push_back(tool::ToDisplay(caption) + ": " + tool::ToDisplay(text));
}

const char* Answer(Json json) {
  json["messages"] = boxes;
  boxes.clear();
  answerText = tool::WriteJsonText(json);
  return answerText.c_str();
}

const char* Refuse(const std::string& why) { return Answer(Json{{"ok", false}, {"error", why}}); }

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

// Runs a call; a fault in what the page passed is its answer.
template <class Call>
const char* Guarded(Call call) {
  try {
    return call();
  } catch (const tool::InputError& error) {
    return Refuse(error.what());
  }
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

// Opens the database at the device path: its summary, its Configs' names
// and record counts, and (either way) its image walked piece by piece. The
// pieces and the records are then handed out one by one, so that a large
// database opens without building all of it as JSON.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_open() {
  image = ReadBytes(kDatabase);
  pieceWords.clear();
  report = tool::WalkImage(image, [](const tool::Piece& piece) {
    pieceWords.insert(
        pieceWords.end(),
        {static_cast<std::uint32_t>(piece.kind), static_cast<std::uint32_t>(piece.offset),
         static_cast<std::uint32_t>(piece.size), static_cast<std::uint32_t>(piece.padding)});
  });
  opened = LoadOpened();
  inFileOrder.clear();
  for (const Config* c = opened.get(); c != nullptr; c = c->next) inFileOrder.push_back(c);
  std::reverse(inFileOrder.begin(), inFileOrder.end());
  Json configs = Json::array();
  for (const Config* c : inFileOrder) {
    std::size_t records = 0;
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) ++records;
    configs.push_back(Json{{"name", tool::TextToJson(c->name)}, {"records", records}});
  }
  Json summary = tool::ReportSummaryToJson(report);
  summary["pieces"] = report.pieces;
  return Answer(Json{{"ok", opened != nullptr}, {"report", summary}, {"configs", configs}});
}

// The pieces of the last open, four 32-bit words each: kind (the order of
// PieceKind), offset, size, padding.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* cvcdb_web_pieces() { return pieceWords.data(); }

// One piece of the last open, as the tool's inspect --json gives it.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_piece(int index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= report.pieces)
    return Refuse("No such piece.");
  const std::uint32_t* words = pieceWords.data() + 4 * static_cast<std::size_t>(index);
  return Answer(tool::PieceToJson(
      tool::Piece{static_cast<tool::PieceKind>(words[0]), words[1], words[2], words[3], image}));
}

// One Config of the last open, in file order, as the tool exports it.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_config(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= inFileOrder.size())
    return Refuse("No such Config.");
  return Answer(tool::ConfigToJson(inFileOrder[static_cast<std::size_t>(index)]));
}

// The Configs (their indices in file order) that hold a record of an appId.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_find(const char* appIdText) {
  return Guarded([&] {
    const std::uint32_t appId = tool::ParseIdentifier(appIdText, "The identifier");
    Json found = Json::array();
    for (std::size_t i = 0; i < inFileOrder.size(); ++i) {
      for (const AppRecord* r = inFileOrder[i]->records; r != nullptr; r = r->next) {
        if (r->appId != appId) continue;
        found.push_back(i);
        break;
      }
    }
    return Answer(Json{{"ok", true}, {"appId", tool::HexWord(appId)}, {"configs", found}});
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_latest(const char* appIdText, const char* majorText) {
  return Guarded([&] {
    const std::uint32_t appId = tool::ParseIdentifier(appIdText, "The identifier");
    const std::optional<std::int32_t> major =
        majorText[0] != 0 ? std::optional<std::int32_t>(tool::ParseMajor(majorText)) : std::nullopt;
    Json answer = tool::ToJson(tool::AskLatest(appId, major));
    answer["ok"] = true;
    return Answer(answer);
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_rominfo(const char* appIdText) {
  return Guarded([&] {
    const std::uint32_t appId = tool::ParseIdentifier(appIdText, "The identifier");
    if (!opened) return Refuse("The opened database does not load.");
    Json answer = tool::ToJson(tool::AskRomInfo(opened.get(), appId));
    answer["ok"] = true;
    return Answer(answer);
  });
}

// Merges /work/incoming.cvc into the opened database.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_merge() {
  Tree incoming(OpenDatabase(reinterpret_cast<const WideChar*>(kIncoming)));
  if (!incoming) return Refuse("The file to merge is not a database that loads.");
  Config* target = OpenDatabase(nullptr);
  if (target == nullptr) return Refuse("The opened database does not load.");
  const tool::EditOutcome outcome = tool::MergeInto(&target, incoming.get());
  Tree result(target);
  if (!outcome.changed) return Refuse(tool::OutcomeLine(outcome) + "; nothing changed");
  return SaveEdited(result.get(), tool::OutcomeLine(outcome));
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_remove(const char* appIdText, const char* majorText) {
  return Guarded([&] {
    const std::uint32_t appId = tool::ParseIdentifier(appIdText, "The identifier");
    const std::int32_t major = tool::ParseMajor(majorText);
    Config* head = OpenDatabase(nullptr);
    if (head == nullptr) return Refuse("The opened database does not load.");
    const tool::EditOutcome outcome = tool::RemoveEmptyRecords(&head, appId, major);
    Tree result(head);
    if (!outcome.changed) return Refuse(tool::OutcomeLine(outcome) + "; nothing changed");
    if (outcome.Emptied()) {
      return Refuse("No configuration would be left; the database was left as it was.");
    }
    return SaveEdited(result.get(), tool::OutcomeLine(outcome));
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_convert(const char* oldText, const char* newText) {
  return Guarded([&] {
    const std::uint32_t oldId = tool::ParseIdentifier(oldText, "The old identifier");
    const std::uint32_t newId = tool::ParseIdentifier(newText, "The new identifier");
    Tree tree = LoadOpened();
    if (!tree) return Refuse("The opened database does not load.");
    const tool::EditOutcome outcome = tool::ConvertIdentifier(tree.get(), oldId, newId);
    if (!outcome.changed) return Refuse(tool::OutcomeLine(outcome) + "; nothing changed");
    return SaveEdited(tree.get(), tool::OutcomeLine(outcome));
  });
}

// The opened database as the tool's JSON (export). The page opens the
// database again after every edit, so the tree of the last open is current.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_export() {
  if (!opened) return Refuse("The opened database does not load.");
  return Answer(Json{{"ok", true}, {"json", tool::ExportTree(opened.get())}});
}

// Replaces the opened database by the tool's JSON (import): how the page
// saves a record's changed features and strings, and opens a JSON file.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_import(const char* text) {
  Json parsed;
  try {
    parsed = tool::ReadJsonText(text);
    Tree tree = tool::ImportTree(std::move(parsed));
    return SaveEdited(tree.get(), "Saved.");
  } catch (const std::exception& error) {
    return Refuse(std::string("The JSON is not a database: ") + error.what());
  }
}

}  // extern "C"

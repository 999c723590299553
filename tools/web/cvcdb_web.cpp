// The browser page's side in WebAssembly: the library itself on emscripten's
// in-memory file system, and the tool's core for what the page shows.
// The opened database is the device database of the device root /device,
// so that the queries, which read the device database, see it, and every
// edit is a load, a change and a save, as the tool makes it. Each function
// answers with JSON text in the module's memory, valid until the next call
// (cvcdb_web_answer_size gives its length); text comes in the same way, in
// blocks the page allocates, and files through the file system.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cvcdb.h"
#include "cvcdb_host.h"
#include "editable_text.h"
#include "hex.h"
#include "json_text.h"
#include "numbers.h"
#include "query_answers.h"
#include "render.h"
#include "tree.h"
#include "tree_edits.h"
#include "tree_json.h"
#include "unicode.h"
#include "web_answer.h"
#include "web_lines.h"
#include "web_opened.h"

namespace cvcdb::web {
namespace {

using tool::Tree;

constexpr const char* kDatabase = "/device/windows/zrapps1.cvc";
constexpr const char16_t* kIncoming = u"/work/incoming.cvc";
constexpr const char* kJsonIn = "/work/open.json";
constexpr const char* kJsonOut = "/work/export.json";

// Strings of one list that the tree shows; a longer list's line says how
// many more it holds.
constexpr std::size_t kShownStrings = 200;

// The record editor takes records of up to this many strings.
constexpr std::size_t kEditableStrings = 20000;

// The Configs that the tree shows (indices in load order), and the appId
// that their records are narrowed to, after the last filter.
std::vector<std::size_t> view;
std::optional<std::uint32_t> viewId;
std::vector<bool> viewByName;  // per Config of the view: matched by its name

// A count as typed: a signed 32-bit decimal.
std::int32_t ParseCount(const std::string& text, const char* what) {
  std::int32_t value = 0;
  const std::string shown = std::string(what) + " \"" + tool::ShowName(text) + "\"";
  switch (tool::ReadMajor(text, value)) {
    case tool::NumberFault::kNone:
      return value;
    case tool::NumberFault::kNotANumber:
      throw tool::InputError(shown + " is not a decimal number");
    case tool::NumberFault::kTooLarge:
      break;
  }
  throw tool::InputError(shown + " does not fit 32 bits");
}

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string text(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

void Forget() {
  CloseDatabase();
  view.clear();
  viewByName.clear();
  viewId.reset();
  std::remove(kDatabase);
}

void ShowAll() {
  view.resize(opened.loaded.size());
  for (std::size_t i = 0; i < view.size(); ++i) view[i] = i;
  viewByName.assign(view.size(), true);
  viewId.reset();
}

bool Holds(const Config* c, std::uint32_t appId) {
  for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
    if (r->appId == appId) return true;
  }
  return false;
}

Json Summary() {
  Json fault = nullptr;
  if (opened.fault) {
    const FaultTarget target = opened.Target();
    fault = Json{{"message", opened.fault->message},
                 {"link", target.hasLink ? Json(target.link) : Json(nullptr)},
                 {"target", target.inside ? Json::array({target.from, target.to}) : Json(nullptr)}};
  }
  return Json{{"size", opened.size},           {"wellFormed", !opened.fault},
              {"configs", opened.configs},     {"records", opened.records},
              {"strings", opened.strings},     {"unreached", opened.unreached},
              {"fault", fault},                {"pieces", opened.Pieces()}};
}

// The opened tree, for an edit to change and save: what the page shows is
// released with it, and the page opens the database again after the edit,
// which answers with "reopen" whether it was made or not.
Tree Take() {
  Tree tree = std::move(opened.tree);
  CloseDatabase();
  view.clear();
  viewByName.clear();
  viewId.reset();
  return tree;
}

const char* Changed(const std::string& done) {
  return Answer(Json{{"ok", true}, {"reopen", true}, {"done", done}});
}

const char* Unchanged(const std::string& why) {
  return Answer(Json{{"ok", false}, {"reopen", true}, {"error", why}});
}

// Saves a tree as the opened database, its Configs in the order they stand.
const char* SaveEdited(Config* configs, const std::string& done) {
  if (configs == nullptr) return Unchanged("A database must hold at least one configuration.");
  if (SaveDatabase(nullptr, configs) != 1) return Unchanged("The database could not be saved.");
  return Changed(done);
}

// A loaded tree's Configs back in the order of the file they came from.
Config* InFileOrder(Config* loaded) {
  Config* reversed = nullptr;
  while (loaded != nullptr) {
    Config* next = loaded->next;
    loaded->next = reversed;
    reversed = loaded;
    loaded = next;
  }
  return reversed;
}

template <class T>
T* Nth(T* head, std::size_t index) {
  for (; head != nullptr && index > 0; --index) head = head->next;
  return head;
}

Json EditorLines(const StringNode* list) {
  Json lines = Json::array();
  for (; list != nullptr; list = list->next) lines.push_back(tool::ToEditable(list->text));
  return lines;
}

std::size_t Length(const StringNode* list) {
  std::size_t length = 0;
  for (; list != nullptr; list = list->next) ++length;
  return length;
}

// Lines of the editor back to the JSON of strings; the place of a line
// that is not one in `why`.
std::optional<Json> ReadLines(const Json& lines, const char* which, std::string& why) {
  if (!lines.is_array()) {
    why = "The page sent no list of lines.";
    return std::nullopt;
  }
  Json strings = Json::array();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string fault;
    const auto text = lines[i].is_string()
                          ? tool::FromEditable(lines[i].get<std::string>(), fault)
                          : std::nullopt;
    if (!text) {
      why = "Line " + std::to_string(i + 1) + " of the " + which + " strings: " + fault + ".";
      return std::nullopt;
    }
    strings.push_back(tool::TextToJson(text->c_str()));
  }
  return strings;
}

}  // namespace
}  // namespace cvcdb::web

using namespace cvcdb;
using namespace cvcdb::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE void cvcdb_web_start() {
  CvcdbSetDeviceRoot("/device");
  CvcdbSetErrorBoxSink(&CollectBox, nullptr);
}

EMSCRIPTEN_KEEPALIVE std::size_t cvcdb_web_answer_size() { return AnswerSize(); }

// Opens what the page wrote: the image at the device path (json 0), or the
// tool's JSON at /work/open.json (json 1), saved as the device database
// first. Answers the image's summary; whatever fails, nothing of a database
// opened before stays open or saved.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_open(int json) {
  return Guarded(
      [&] {
        CloseDatabase();
        if (json != 0) {
          Json parsed;
          try {
            parsed = tool::ReadJsonText(ReadText(kJsonIn));
            std::remove(kJsonIn);
            Tree tree = tool::ImportTree(parsed);
            parsed = Json();
            if (!tree) throw tool::InputError("configs: a database holds at least one Config");
            if (SaveDatabase(nullptr, tree.get()) != 1) {
              Forget();
              return Refuse("The database could not be saved.");
            }
          } catch (const Json::exception& error) {
            Forget();
            return Refuse(std::string("The JSON is not a database: ") + error.what());
          } catch (const tool::InputError& error) {
            Forget();
            return Refuse(std::string("The JSON is not a database: ") + error.what());
          }
        }
        OpenDeviceDatabase(kDatabase);
        Json answer{{"ok", opened.tree != nullptr}};
        if (opened.tree && !opened.fault && !opened.LoadedWhole()) {
          opened.tree.reset();
          opened.loaded.clear();
          opened.recordCounts.clear();
          answer = Json{{"ok", false}, {"error", OutOfMemory()}};
        }
        if (opened.tree) {
          ShowAll();
        } else {
          std::remove(kDatabase);  // nothing to edit or download
        }
        answer["report"] = Summary();
        answer["loaded"] = opened.loaded.size();
        return Answer(answer);
      },
      [] { Forget(); });
}

// The pieces of the last open, four 32-bit words each: kind (the order of
// PieceKind), offset, size, padding.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* cvcdb_web_pieces() { return opened.words.data(); }

// One piece in words, and where it lies in the tree.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_piece(int index) {
  return Guarded([&] {
    if (index < 0 || static_cast<std::size_t>(index) >= opened.Pieces()) {
      return Refuse("No such piece.");
    }
    const auto piece = static_cast<std::size_t>(index);
    Json place = nullptr;
    if (opened.tree) {
      const Place p = opened.Locate(piece);
      place = Json{{"config", p.config}, {"record", p.record},
                   {"list", p.list == 0 ? Json(nullptr) : Json(p.list == 1 ? "first" : "second")},
                   {"string", p.string}};
    }
    return Answer(Json{{"ok", true}, {"line", PieceLine(piece)}, {"place", place}});
  });
}

// The piece of a Config's block, or of a record's block when record >= 0.
EMSCRIPTEN_KEEPALIVE int cvcdb_web_piece_of(int config, int record) {
  if (config < 0) return -1;
  const auto piece = opened.PieceOf(static_cast<std::size_t>(config), record);
  return piece ? static_cast<int>(*piece) : -1;
}

// Up to `count` bytes of the image from `from`.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_bytes(double from, int count) {
  return Guarded([&] {
    Json bytes = Json::array();
    const auto start = static_cast<std::uint64_t>(std::max(0.0, from));
    const auto end = start + static_cast<std::uint64_t>(std::clamp(count, 0, 4096));
    for (std::uint64_t at = start; at < opened.size && at < end; ++at) {
      bytes.push_back(opened.Byte(at));
    }
    return Answer(Json{{"ok", true}, {"from", start}, {"bytes", bytes}});
  });
}

// Narrows the tree to the Configs whose name holds the text (as it stands,
// or as the tool quotes it) and, when the text is an identifier, to those
// that hold a record of it. An empty text shows every Config.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_filter(const char* text) {
  return Guarded([&] {
    const std::string_view typed(text);
    if (typed.empty()) {
      ShowAll();
      return Answer(Json{{"ok", true}, {"shown", view.size()}, {"appId", nullptr}});
    }
    std::uint32_t appId = 0;
    const bool byId = tool::ReadIdentifier(typed, appId) == tool::NumberFault::kNone;
    const tool::WideString units = tool::FromUtf8(typed);
    view.clear();
    viewByName.clear();
    viewId.reset();
    if (byId) viewId = appId;
    for (std::size_t i = 0; i < opened.loaded.size(); ++i) {
      const Config* c = opened.loaded[i];
      const tool::WideString name = c->name != nullptr ? c->name : u"";
      const bool byName = name.find(units) != tool::WideString::npos ||
                          tool::ToQuoted(c->name).find(typed) != std::string::npos;
      if (byName || (byId && Holds(c, appId))) {
        view.push_back(i);
        viewByName.push_back(byName);
      }
    }
    return Answer(Json{{"ok", true},
                       {"shown", view.size()},
                       {"appId", byId ? Json(tool::HexWord(appId)) : Json(nullptr)}});
  });
}

// The Configs of the tree's view from `start`, at most `count`.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_configs(int start, int count) {
  return Guarded([&] {
    Json configs = Json::array();
    for (std::size_t k = static_cast<std::size_t>(std::max(start, 0));
         k < view.size() && configs.size() < static_cast<std::size_t>(std::max(count, 0)); ++k) {
      const std::size_t i = view[k];
      const Config* c = opened.loaded[i];
      std::size_t matched = 0;
      if (viewId && !viewByName[k]) {
        for (const AppRecord* r = c->records; r != nullptr; r = r->next) matched += r->appId == *viewId;
      }
      configs.push_back(Json{{"index", i},
                             {"line", tool::ConfigLine(c)},
                             {"records", opened.recordCounts[i]},
                             {"matched", viewId && !viewByName[k] ? Json(matched) : Json(nullptr)}});
    }
    return Answer(Json{{"ok", true}, {"total", view.size()}, {"configs", configs}});
  });
}

// The records of one Config from `start`, at most `count`, as `cvcdb show`
// prints them; narrowed to the filter's appId when the Config matched by it.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_records(int config, int start, int count) {
  return Guarded([&] {
    if (config < 0 || static_cast<std::size_t>(config) >= opened.loaded.size()) {
      return Refuse("No such Config.");
    }
    const auto c = static_cast<std::size_t>(config);
    const auto at = std::find(view.begin(), view.end(), c);
    const bool narrowed =
        viewId && at != view.end() && !viewByName[static_cast<std::size_t>(at - view.begin())];
    Json records = Json::array();
    std::size_t shown = 0, index = 0;
    for (const AppRecord* r = opened.loaded[c]->records; r != nullptr; r = r->next, ++index) {
      if (narrowed && r->appId != *viewId) continue;
      if (shown++ < static_cast<std::size_t>(std::max(start, 0))) continue;
      if (records.size() >= static_cast<std::size_t>(std::max(count, 0))) continue;
      records.push_back(Json{{"index", index}, {"lines", tool::RecordLines(r, kShownStrings)}});
    }
    return Answer(Json{{"ok", true}, {"total", shown}, {"records", records}});
  });
}

// One record for the editor: its strings one a line (see editable_text.h).
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_record(int config, int record) {
  return Guarded([&] {
    if (config < 0 || static_cast<std::size_t>(config) >= opened.loaded.size()) {
      return Refuse("No such Config: the tree has " + std::to_string(opened.loaded.size()) + ".");
    }
    const auto index = static_cast<std::size_t>(config);
    const Config* c = opened.loaded[index];
    const AppRecord* r = record < 0 ? nullptr : Nth(c->records, static_cast<std::size_t>(record));
    if (r == nullptr) {
      return Refuse("No such record: " + tool::ConfigLine(c) + " holds " +
                    std::to_string(opened.recordCounts[index]) + ".");
    }
    const std::size_t strings = Length(r->firstList) + Length(r->secondList);
    if (strings > kEditableStrings) {
      return Refuse("This record holds " + std::to_string(strings) +
                    " strings, more than the editor takes (" + std::to_string(kEditableStrings) +
                    "): edit it with the cvcdb tool (export, change the JSON, import).");
    }
    return Answer(Json{{"ok", true},
                       {"config", tool::ConfigLine(c)},
                       {"records", opened.recordCounts[index]},
                       {"appId", tool::HexWord(r->appId)},
                       {"features", tool::HexWord(r->features)},
                       {"firstCount", r->firstCount},
                       {"secondCount", r->secondCount},
                       {"first", EditorLines(r->firstList)},
                       {"second", EditorLines(r->secondList)}});
  });
}

// Saves one record as the editor sends it: {config, record, appId,
// features, firstCount, secondCount, first, second}, numbers as typed and
// strings one a line. Everything else of the database stays as it was.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_save_record(const char* text) {
  return Guarded([&] {
    const Json edit = tool::ReadJsonText(text);
    std::string why;
    const auto features = tool::ParseIdentifier(edit.at("features").get<std::string>(), "features");
    const auto firstCount = ParseCount(edit.at("firstCount").get<std::string>(), "first count");
    const auto secondCount = ParseCount(edit.at("secondCount").get<std::string>(), "second count");
    const auto first = ReadLines(edit.at("first"), "first", why);
    if (!first) return Refuse(why);
    const auto second = ReadLines(edit.at("second"), "second", why);
    if (!second) return Refuse(why);

    if (!opened.tree) return Refuse("The opened database does not load.");
    Config* config = Nth(opened.tree.get(), edit.at("config").get<std::size_t>());
    AppRecord* record =
        config == nullptr ? nullptr : Nth(config->records, edit.at("record").get<std::size_t>());
    if (record == nullptr || tool::HexWord(record->appId) != edit.at("appId").get<std::string>()) {
      return Refuse("That record is no longer in the database; choose it again.");
    }
    // The new strings come from the tool's own reader, in a tree of their
    // own whose lists then change places with the record's.
    Json one{{"appId", edit.at("appId")}, {"firstCount", firstCount}, {"secondCount", secondCount},
             {"first", *first}, {"second", *second}};
    Tree replacement = tool::ImportTree(
        Json{{"configs", Json::array({Json{{"name", "x"}, {"records", Json::array({one})}}})}});
    AppRecord* made = replacement->records;
    Tree tree = Take();
    record->features = features;
    record->firstCount = made->firstCount;
    record->secondCount = made->secondCount;
    std::swap(record->firstList, made->firstList);
    std::swap(record->secondList, made->secondList);
    Tree result(InFileOrder(tree.release()));
    return SaveEdited(result.get(), "Saved.");
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_latest(const char* appIdText, const char* majorText) {
  return Guarded([&] {
    const std::uint32_t appId = tool::ParseIdentifier(appIdText, "appId");
    std::optional<std::int32_t> major;
    if (majorText[0] != 0) major = tool::ParseMajor(majorText);
    return Answer(Json{{"ok", true}, {"lines", tool::LatestLines(tool::AskLatest(appId, major))}});
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_rominfo(const char* appIdText) {
  return Guarded([&] {
    const std::uint32_t appId = tool::ParseIdentifier(appIdText, "appId");
    if (!opened.tree) return Refuse("The opened database does not load.");
    return Answer(Json{{"ok", true},
                       {"lines", tool::RomInfoLines(tool::AskRomInfo(opened.tree.get(), appId))}});
  });
}

// Merges /work/incoming.cvc into the opened database.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_merge() {
  return Guarded([&] {
    Tree incoming(OpenDatabase(reinterpret_cast<const WideChar*>(kIncoming)));
    std::remove("/work/incoming.cvc");
    if (!incoming) return Refuse("The file to merge is not a database that loads.");
    if (!opened.tree) return Refuse("The opened database does not load.");
    Config* target = Take().release();
    const std::int32_t merged = MergeDatabase(&target, incoming.get());
    Tree result(target);
    if (merged != 1) return Unchanged("The merge stopped before its end; nothing was saved.");
    return SaveEdited(result.get(), "Merged.");
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_remove(const char* appIdText, const char* majorText) {
  return Guarded([&] {
    const std::uint32_t appId = tool::ParseIdentifier(appIdText, "appId");
    const std::int32_t major = tool::ParseMajor(majorText);
    if (!opened.tree) return Refuse("The opened database does not load.");
    Config* head = Take().release();
    const tool::EditOutcome outcome = tool::RemoveEmptyRecords(&head, appId, major);
    Tree result(head);
    if (!outcome.changed) return Unchanged(tool::OutcomeLine(outcome) + "; nothing was written");
    if (outcome.Emptied()) {
      // The tool deletes the database file, as a device would.
      Forget();
      return Answer(Json{{"ok", true},
                         {"emptied", true},
                         {"done", tool::OutcomeLine(outcome) +
                                      "; no configuration was left, so a device would delete its "
                                      "database file (as cvcdb remove does): there is nothing to "
                                      "download"}});
    }
    return SaveEdited(result.get(), tool::OutcomeLine(outcome));
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_convert(const char* oldText, const char* newText) {
  return Guarded([&] {
    const std::uint32_t oldId = tool::ParseIdentifier(oldText, "old appId");
    const std::uint32_t newId = tool::ParseIdentifier(newText, "new appId");
    if (!opened.tree) return Refuse("The opened database does not load.");
    Tree tree = Take();
    const tool::EditOutcome outcome = tool::ConvertIdentifier(tree.get(), oldId, newId);
    if (!outcome.changed) return Unchanged(tool::OutcomeLine(outcome) + "; nothing was written");
    return SaveEdited(tree.get(), tool::OutcomeLine(outcome));
  });
}

// Writes the opened database as the tool exports it to /work/export.json.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_export() {
  return Guarded([&] {
    if (!opened.tree) return Refuse("The opened database does not load.");
    {
      std::ofstream out(kJsonOut, std::ios::binary | std::ios::trunc);
      out << tool::WriteJsonText(tool::ExportTree(opened.tree.get()), 2) << "\n";
      if (!out) return Refuse("The JSON could not be written.");
    }
    return Answer(Json{{"ok", true}});
  });
}

}  // extern "C"

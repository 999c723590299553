// The edits: a record as the editor shows it and as it comes back, and the
// merge, the removal and the change of identifier, each on the opened tree
// and saved as the tool saves.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "cvcdb.h"
#include "editable_text.h"
#include "hex.h"
#include "json_text.h"
#include "numbers.h"
#include "render.h"
#include "tree.h"
#include "tree_edits.h"
#include "tree_json.h"
#include "unicode.h"
#include "whole_tree.h"
#include "web_answer.h"
#include "web_opened.h"

namespace cvcdb::web {
namespace {

using tool::Tree;

constexpr const char16_t* kIncoming = u"/work/incoming.cvc";

// The record editor takes records of up to this many strings, and of up to
// this many code units in all.
constexpr std::size_t kEditableStrings = 20000;
constexpr std::size_t kEditableUnits = 1 << 20;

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

// The opened tree, for an edit to change and save: what the page shows is
// released with it, and the page opens the database again after the edit,
// which answers with "reopen" whether it was made or not.
Tree Take() {
  Tree tree = std::move(opened.tree);
  CloseDatabase();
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

std::size_t Units(const StringNode* list) {
  std::size_t units = 0;
  for (; list != nullptr; list = list->next) {
    for (const WideChar* p = list->text; p != nullptr && *p != 0; ++p) ++units;
  }
  return units;
}

bool SameList(const StringNode* a, const StringNode* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (a->text == nullptr || b->text == nullptr) {
      if (a->text != b->text) return false;
    } else if (tool::WideString(a->text) != tool::WideString(b->text)) {
      return false;
    }
  }
  return a == b;
}

// Whether a record holds what `other` holds, field for field and string
// for string (not its identifier or its place).
bool SameRecord(const AppRecord* record, const AppRecord* other) {
  return record->features == other->features && record->firstCount == other->firstCount &&
         record->secondCount == other->secondCount &&
         SameList(record->firstList, other->firstList) &&
         SameList(record->secondList, other->secondList);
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
    const auto text = lines[i].is_string() ? tool::FromEditable(lines[i].get<std::string>(), fault)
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
    const std::size_t units =
        strings > kEditableStrings ? 0 : Units(r->firstList) + Units(r->secondList);
    if (strings > kEditableStrings || units > kEditableUnits) {
      return Refuse("This record holds " + std::to_string(strings) + " strings of " +
                    std::to_string(units) + " code units, more than the editor takes (" +
                    std::to_string(kEditableStrings) + " strings, " +
                    std::to_string(kEditableUnits) +
                    " code units): edit it with the cvcdb tool (export, change the JSON, import).");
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
    // As the tool's import refuses it: a save would drop the strings past
    // the count.
    for (const auto& [which, count, lines] : {std::tuple{"first", firstCount, first->size()},
                                              {"second", secondCount, second->size()}}) {
      if (lines > static_cast<std::size_t>(std::max(count, 0))) {
        return Refuse("The " + std::string(which) + " count " + std::to_string(count) +
                      " is less than the " + std::to_string(lines) + " " + which +
                      " strings, and a save writes only as many strings as the count; raise "
                      "the count or remove lines.");
      }
    }

    if (!opened.tree) return Refuse("The opened database does not load.");
    Config* config = Nth(opened.tree.get(), edit.at("config").get<std::size_t>());
    AppRecord* record =
        config == nullptr ? nullptr : Nth(config->records, edit.at("record").get<std::size_t>());
    if (record == nullptr || tool::HexWord(record->appId) != edit.at("appId").get<std::string>()) {
      return Refuse("That record is no longer in the database; choose it again.");
    }
    // The new strings come from the tool's own reader, in a tree of their
    // own whose lists then change places with the record's.
    Json one{{"appId", edit.at("appId")},
             {"firstCount", firstCount},
             {"secondCount", secondCount},
             {"first", *first},
             {"second", *second}};
    Tree replacement = tool::ImportTree(
        Json{{"configs", Json::array({Json{{"name", "x"}, {"records", Json::array({one})}}})}});
    AppRecord* made = replacement->records;
    made->features = features;
    if (SameRecord(record, made))
      return Refuse("nothing in the record changed; nothing was written");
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

// Merges /work/incoming.cvc (the file `name`) into the opened database;
// a merge that changes nothing writes nothing, as the tool's.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_merge(const char* name) {
  return Guarded([&] {
    tool::WholeLoad loaded = tool::OpenWhole(reinterpret_cast<const WideChar*>(kIncoming));
    std::remove("/work/incoming.cvc");
    if (loaded.outOfMemory) return Refuse(OutOfMemory());
    Tree incoming = std::move(loaded.tree);
    if (!incoming) return Refuse("The file to merge is not a database that loads.");
    if (!opened.tree) return Refuse("The opened database does not load.");
    Config* target = Take().release();
    tool::EditOutcome outcome = tool::MergeInto(&target, incoming.get());
    Tree result(target);
    // The opened database is kept on its file: a merge cut short is dropped.
    if (outcome.outOfMemory) return Unchanged(OutOfMemory());
    outcome.source = tool::ShowName(name);
    if (!outcome.changed) return Unchanged(tool::OutcomeLine(outcome) + "; nothing was written");
    return SaveEdited(result.get(), tool::OutcomeLine(outcome));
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

}  // extern "C"

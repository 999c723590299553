// The edits: a record as the editor shows it and as it comes back, and the
// merge, the removal and the change of identifier, each on the opened tree
// and saved as the tool saves.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "content_kind.h"
#include "cvcdb.h"
#include "cvcdb_host.h"
#include "editable_text.h"
#include "editor_counts.h"
#include "hex.h"
#include "image_walker.h"
#include "json_text.h"
#include "numbers.h"
#include "render.h"
#include "tree.h"
#include "tree_edits.h"
#include "tree_import.h"
#include "tree_json.h"
#include "unicode.h"
#include "whole_tree.h"
#include "web_answer.h"
#include "web_opened.h"

namespace cvcdb::web {
namespace {

using tool::Tree;


// The record editor takes records of up to this many strings, and of up to
// this many code units in all.
constexpr std::size_t kEditableStrings = 20000;
constexpr std::size_t kEditableUnits = 1 << 20;

// A count as typed: a signed 32-bit decimal.
std::int32_t ParseCount(const std::string& text, const char* what) {
  std::int32_t value = 0;
  const std::string shown = std::string(what) + " " + tool::Echo(text);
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

// The image before the last edit that changed the database, for undo, and
// the one an edit in progress would leave there.
std::vector<std::uint8_t> undoImage;
std::string undoWhat;
std::vector<std::uint8_t> takenImage;

// The opened tree, for an edit to change and save: what the page shows is
// released with it, and the page opens the database again after the edit,
// which answers with "reopen" whether it was made or not. Its image is
// kept until the edit is done, to become the undo's.
Tree Take() {
  takenImage = std::move(opened.image);
  Tree tree = std::move(opened.tree);
  CloseDatabase();
  return tree;
}

// `what` names the edit for its undo: "Undone: WHAT."
const char* Changed(const std::string& done, const std::string& what) {
  undoImage = std::move(takenImage);
  undoWhat = what;
  takenImage.clear();
  return Answer(Json{{"ok", true}, {"reopen", true}, {"done", done}, {"undo", undoWhat}});
}

const char* Unchanged(const std::string& why) {
  takenImage.clear();
  return Answer(Json{{"ok", false}, {"reopen", true}, {"error", why}});
}

// An edit's head pointer, which the edit may move: released, wherever it
// then points, when the edit throws, and handed back as a tree otherwise.
template <class Edit>
Tree EditHead(Tree tree, Edit edit) {
  Config* head = tree.release();
  try {
    edit(&head);
  } catch (...) {
    FreeDatabase(head);
    throw;
  }
  return Tree(head);
}

// Each edit names the open it was made for: one that reaches the module
// after another database was opened is refused, never made in that one.
constexpr const char* kClosed =
    "The database that this edit was for was closed before it could be made; nothing was changed.";

bool IsOpenAt(int generation) {
  return static_cast<std::uint32_t>(generation) == openGeneration && opened.tree != nullptr;
}

// A 1-based number of something the page lists, as typed.
std::size_t ParseNumber(const std::string& text, const char* what, std::size_t total) {
  std::int32_t value = 0;
  if (tool::ReadMajor(text, value) != tool::NumberFault::kNone || value < 1 ||
      static_cast<std::size_t>(value) > total) {
    throw tool::InputError(std::string(what) + " " + tool::Echo(text) +
                           " is not a number from 1 to " + std::to_string(total));
  }
  return static_cast<std::size_t>(value - 1);
}

// Saves a tree as the opened database, its Configs in the order they stand.
const char* SaveEdited(Config* configs, const std::string& done, const std::string& what) {
  if (configs == nullptr) return Unchanged("A database must hold at least one configuration.");
  if (SaveDatabase(nullptr, configs) != 1) return Unchanged("The database could not be saved.");
  return Changed(done, what);
}

const char* SaveEdited(Config* configs, const std::string& done) {
  return SaveEdited(configs, done, done);
}

std::vector<std::uint8_t> ReadIncoming() {
  std::ifstream in(kIncoming, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::remove(kIncoming);
  return bytes;
}

// The tree of the file to merge, the tool's JSON or an image as its bytes
// tell; a file that is no database is refused with the reason, as an open
// gives it.
Tree LoadIncoming(const std::string& name) {
  std::vector<std::uint8_t> bytes = ReadIncoming();
  const std::string refused = name + " is not a database that loads: ";
  if (tool::LooksLikeJson(bytes)) {
    try {
      Tree tree = tool::ImportJsonText(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!tree) throw tool::InputError("configs: a database holds at least one Config");
      return tree;
    } catch (const Json::exception& error) {
      throw tool::InputError(refused + "the JSON is not a database: " + error.what() +
                             ". Nothing was merged.");
    } catch (const tool::InputError& error) {
      throw tool::InputError(refused + "the JSON is not a database: " + error.what() +
                             ". Nothing was merged.");
    }
  }
  const tool::ImageReport report = tool::WalkImage(bytes);
  if (report.fault) {
    throw tool::InputError(refused + report.fault->message +
                           (report.size >= 12
                                ? " (the link at offset " + std::to_string(report.fault->link) + ")"
                                : std::string()) +
                           ". Nothing was merged.");
  }
  tool::WholeLoad loaded = tool::LoadImageWhole(bytes.data(), bytes.size());
  if (loaded.outOfMemory) throw std::bad_alloc();
  if (!loaded.tree) throw tool::InputError(refused + "the library refused it. Nothing was merged.");
  return std::move(loaded.tree);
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

// A text box of the editor back to the JSON of strings, a string a line
// that is not blank; the place of a line that is not one in `why`.
std::optional<Json> ReadLines(std::string_view text, const char* which, std::string& why) {
  Json strings = Json::array();
  std::size_t number = 0;
  for (const std::string_view line : tool::EditorLines(text)) {
    ++number;
    std::string fault;
    const auto units = tool::FromEditable(line, fault);
    if (!units) {
      why = "String " + std::to_string(number) + " of the " + which + " strings: " + fault + ".";
      return std::nullopt;
    }
    strings.push_back(tool::TextToJson(units->c_str()));
  }
  return strings;
}

}  // namespace

void ForgetUndo() {
  std::vector<std::uint8_t>().swap(undoImage);
  undoWhat.clear();
}

}  // namespace cvcdb::web

using namespace cvcdb;
using namespace cvcdb::web;

extern "C" {

// One record for the editor, its Config's and its own number as typed
// (1-based): its strings one a line (see editable_text.h), and what the
// count rule does with each list.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_record(const char* configText, const char* recordText) {
  return Guarded([&] {
    if (opened.loaded.empty()) return Refuse("No database is open.");
    const std::size_t index = ParseNumber(configText, "Config number", opened.loaded.size());
    const Config* c = opened.loaded[index];
    if (opened.recordCounts[index] == 0) return Refuse(tool::ConfigLine(c) + " holds no record.");
    const std::size_t record =
        ParseNumber(recordText, "record number", opened.recordCounts[index]);
    const AppRecord* r = Nth(c->records, record);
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
    const std::string which = tool::ConfigLine(c) + ", record " + std::to_string(record + 1) +
                              " of " + std::to_string(opened.recordCounts[index]) + ": app " +
                              tool::HexWord(r->appId);
    return Answer(Json{{"ok", true},
                       {"which", which},
                       {"configIndex", index},
                       {"recordIndex", record},
                       {"rule", tool::kCountRule},
                       {"firstNote", tool::CountNote(r->firstCount, Length(r->firstList))},
                       {"secondNote", tool::CountNote(r->secondCount, Length(r->secondList))},
                       {"appId", tool::HexWord(r->appId)},
                       {"features", tool::HexWord(r->features)},
                       {"firstCount", r->firstCount},
                       {"secondCount", r->secondCount},
                       {"first", EditorLines(r->firstList)},
                       {"second", EditorLines(r->secondList)}});
  });
}

// Saves one record as the editor sends it: {config, record, appId,
// features, firstCount, secondCount}, numbers as typed, and each list as
// the text of its box (WTF-8: a lone surrogate pasted in stays one). Each count is chosen by the editor's
// count rule (editor_counts.h); a save that would drop a line is refused.
// Everything else of the database stays as it was.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_save_record(int generation, const char* text,
                                                       const char* firstText,
                                                       const char* secondText) {
  return Guarded([&] {
    if (!IsOpenAt(generation)) return Refuse(kClosed);
    const Json edit = tool::ReadJsonText(text);
    std::string why;
    const auto features = tool::ParseIdentifier(edit.at("features").get<std::string>(), "features");
    const auto firstCount = ParseCount(edit.at("firstCount").get<std::string>(), "first count");
    const auto secondCount = ParseCount(edit.at("secondCount").get<std::string>(), "second count");
    const auto first = ReadLines(firstText, "first", why);
    if (!first) return Refuse(why);
    const auto second = ReadLines(secondText, "second", why);
    if (!second) return Refuse(why);
    if (!opened.tree) return Refuse("The opened database does not load.");
    Config* config = Nth(opened.tree.get(), edit.at("config").get<std::size_t>());
    AppRecord* record =
        config == nullptr ? nullptr : Nth(config->records, edit.at("record").get<std::size_t>());
    if (record == nullptr || tool::HexWord(record->appId) != edit.at("appId").get<std::string>()) {
      return Refuse("That record is no longer in the database; choose it again.");
    }
    const tool::CountChoice firstChoice = tool::ChooseCount(
        "first", record->firstCount, Length(record->firstList), firstCount, first->size());
    if (firstChoice.refusal) return Refuse(*firstChoice.refusal);
    const tool::CountChoice secondChoice = tool::ChooseCount(
        "second", record->secondCount, Length(record->secondList), secondCount, second->size());
    if (secondChoice.refusal) return Refuse(*secondChoice.refusal);
    // The new strings come from the tool's own reader, in a tree of their
    // own whose lists then change places with the record's.
    Json one{{"appId", edit.at("appId")},
             {"firstCount", firstChoice.count},
             {"secondCount", secondChoice.count},
             {"first", *first},
             {"second", *second}};
    Tree replacement = tool::ImportTree(
        Json{{"configs", Json::array({Json{{"name", "x"}, {"records", Json::array({one})}}})}});
    AppRecord* made = replacement->records;
    made->features = features;
    if (SameRecord(record, made))
      return Refuse("nothing in the record changed; nothing was written");
    const std::string what = "the change to record " +
                             std::to_string(edit.at("record").get<std::size_t>() + 1) + " of " +
                             tool::ConfigLine(config);
    Tree tree = Take();
    record->features = features;
    record->firstCount = made->firstCount;
    record->secondCount = made->secondCount;
    std::swap(record->firstList, made->firstList);
    std::swap(record->secondList, made->secondList);
    Tree result(InFileOrder(tree.release()));
    return SaveEdited(result.get(),
                      "The record is changed in the page; download the database to keep it.",
                      what);
  });
}

// Merges /work/incoming.cvc (the file `name`, an image or the tool's
// JSON) into the opened database; a merge that changes nothing writes
// nothing, as the tool's.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_merge(int generation, const char* name) {
  return Guarded([&] {
    if (!IsOpenAt(generation)) {
      std::remove(kIncoming);
      return Refuse(kClosed);
    }
    if (!opened.tree) {
      std::remove(kIncoming);
      return Refuse("The opened database does not load.");
    }
    Tree incoming = LoadIncoming(tool::ShowName(name));
    tool::EditOutcome outcome;
    Tree result = EditHead(Take(), [&](Config** head) {
      outcome = tool::MergeInto(head, incoming.get());
    });
    // The opened database is kept on its file: a merge cut short is dropped.
    if (outcome.outOfMemory) return Unchanged(OutOfMemory());
    outcome.source = tool::ShowName(name);
    if (!outcome.changed) return Unchanged(tool::OutcomeLine(outcome) + "; nothing was written");
    return SaveEdited(result.get(), tool::OutcomeLine(outcome));
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_remove(int generation, const char* appIdText,
                                                  const char* majorText) {
  return Guarded([&] {
    if (!IsOpenAt(generation)) return Refuse(kClosed);
    const std::uint32_t appId = tool::ParseIdentifier(appIdText, "appId");
    const std::int32_t major = tool::ParseMajor(majorText);
    if (!opened.tree) return Refuse("The opened database does not load.");
    tool::EditOutcome outcome;
    Tree result = EditHead(Take(), [&](Config** head) {
      outcome = tool::RemoveEmptyRecords(head, appId, major);
    });
    if (!outcome.changed) return Unchanged(tool::OutcomeLine(outcome) + "; nothing was written");
    if (outcome.Emptied()) {
      // The tool deletes the database file, as a device would.
      Forget();
      undoImage = std::move(takenImage);
      undoWhat = tool::OutcomeLine(outcome);
      takenImage.clear();
      return Answer(Json{{"ok", true},
                         {"emptied", true},
                         {"undo", undoWhat},
                         {"done", tool::OutcomeLine(outcome) +
                                      "; no configuration was left, so a device would delete its "
                                      "database file (as cvcdb remove does): there is nothing to "
                                      "download"}});
    }
    return SaveEdited(result.get(), tool::OutcomeLine(outcome));
  });
}

// Brings back the database as it stood before the last edit that changed
// it (one edit: an undo is not undone).
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_undo(int generation) {
  return Guarded([&] {
    if (static_cast<std::uint32_t>(generation) != openGeneration) return Refuse(kClosed);
    if (undoImage.empty()) return Refuse("There is no edit to undo.");
    {
      std::ofstream out(kDatabase, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(undoImage.data()),
                static_cast<std::streamsize>(undoImage.size()));
      if (!out) return Refuse("The database before the edit could not be written back.");
    }
    const std::string done = "Undone: " + undoWhat + ".";
    ForgetUndo();
    CloseDatabase();
    return Answer(Json{{"ok", true}, {"reopen", true}, {"done", done}});
  });
}

EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_convert(int generation, const char* oldText,
                                                   const char* newText) {
  return Guarded([&] {
    if (!IsOpenAt(generation)) return Refuse(kClosed);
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

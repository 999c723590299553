#include "tree_json.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "hex.h"
#include "numbers.h"
#include "tree_heap.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

// A node without text becomes a null item rather than being skipped, so later strings keep their
// index. A null list gives [].
Json ListToJson(const StringNode* list) {
  Json out = Json::array();
  for (const StringNode* node = list; node != nullptr; node = node->next) {
    out.push_back(TextToJson(node->text));
  }
  return out;
}

// --- Import -------------------------------------------------------------

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw InputError(where + ": " + what);
}

// Runs before any lookup in the object, which needs it to be one. Refusing unknown keys means a
// misspelled optional key is an error instead of silently counting as left out.
void CheckKeys(const Json& object, const std::string& where,
               std::initializer_list<const char*> allowed) {
  if (!object.is_object()) Fail(where, "expected an object");
  for (const auto& item : object.items()) {
    bool known = false;
    for (const char* key : allowed) known = known || item.key() == key;
    if (!known) Fail(where, "unknown key \"" + ToQuoted(FromUtf8(item.key()).c_str()) + "\"");
  }
}

// Accepts 4294967295 but not 4294967296, a negative number or a fraction; text goes through
// ReadIdentifier.
std::uint32_t ReadWord(const Json& value, const std::string& where) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFu) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  std::uint32_t parsed = 0;
  if (value.is_string() && ReadIdentifier(value.get<std::string>(), parsed) == NumberFault::kNone) {
    return parsed;
  }
  Fail(where,
       "expected a 32-bit unsigned value (a number, or a string of decimal digits or "
       "0x and hex digits such as \"0x10\")");
}

std::int32_t ReadCount(const Json& value, const std::string& where) {
  if (value.is_number_integer()) {
    const auto parsed = value.get<std::int64_t>();
    // The unsigned test is needed because a large value wraps when read as signed:
    // 18446744073709551615 becomes -1, which the range test alone would accept. Negative counts
    // are allowed.
    const bool fits = !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT32_MAX) &&
                      parsed >= INT32_MIN && parsed <= INT32_MAX;
    if (fits) return static_cast<std::int32_t>(parsed);
  }
  Fail(where, "expected an integer from -2147483648 to 2147483647");
}

WideChar* ReadString(const Json& value, const std::string& where, std::size_t factor) {
  WideString units;
  if (value.is_string()) {
    units = FromUtf8(value.get<std::string>());
  } else if (value.is_object() && value.size() == 1 && value.contains("utf16") &&
             value["utf16"].is_array()) {
    const Json& list = value["utf16"];
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Json& unit = list[i];
      if (!unit.is_number_unsigned() || unit.get<std::uint64_t>() == 0 ||
          unit.get<std::uint64_t>() > 0xFFFF) {
        Fail(where + ".utf16[" + std::to_string(i) + "]", "expected a code unit from 1 to 65535");
      }
      units += static_cast<WideChar>(unit.get<std::uint64_t>());
    }
  } else {
    Fail(where, "expected a string, or an object {\"utf16\": [code units]}");
  }
  if (units.find(WideChar{0}) != WideString::npos) Fail(where, "a string cannot hold U+0000");
  // The library's own name blocks are twice the size a name needs; match it.
  auto* block =
      static_cast<WideChar*>(AllocateTreeBlock((units.size() + 1) * factor, sizeof(WideChar)));
  std::memcpy(block, units.c_str(), (units.size() + 1) * sizeof(WideChar));
  return block;
}

template <class T>
T* Allocate() {
  return static_cast<T*>(AllocateTreeBlock(1, sizeof(T)));
}

// The readers below release each value of the JSON once it is in the tree,
// so that the document and the tree built from it are not held whole at
// once.

// Reads a list into *head and returns its length.
std::int32_t ReadList(Json& record, const char* key, const std::string& where,
                      StringNode** head) {
  if (!record.contains(key)) return 0;
  Json& list = record[key];
  const std::string place = where + "." + key;
  if (!list.is_array()) Fail(place, "expected an array of strings");
  // The length is returned as a 32-bit signed count.
  if (list.size() > INT32_MAX) Fail(place, "too many strings");
  // Points at the link to fill next, first the head and then each node's next, so appending needs
  // no walk and no special case for the first node.
  StringNode** tail = head;
  for (std::size_t i = 0; i < list.size(); ++i) {
    StringNode* node = Allocate<StringNode>();
    *tail = node;
    tail = &node->next;
    node->text = ReadString(list[i], place + "[" + std::to_string(i) + "]", 1);
    // Set to null instead of erased, so the array keeps its size for the loop and for the returned
    // length.
    list[i] = nullptr;
  }
  return static_cast<std::int32_t>(list.size());
}

void ReadRecord(Json& json, const std::string& where, AppRecord* record) {
  CheckKeys(json, where, {"appId", "features", "firstCount", "secondCount", "first", "second"});
  if (!json.contains("appId")) Fail(where, "missing \"appId\"");
  record->appId = ReadWord(json["appId"], where + ".appId");
  if (json.contains("features")) record->features = ReadWord(json["features"], where + ".features");
  const std::int32_t firstLength = ReadList(json, "first", where, &record->firstList);
  const std::int32_t secondLength = ReadList(json, "second", where, &record->secondList);
  // A count left out is the length of its list.
  record->firstCount = json.contains("firstCount")
                           ? ReadCount(json["firstCount"], where + ".firstCount")
                           : firstLength;
  record->secondCount = json.contains("secondCount")
                            ? ReadCount(json["secondCount"], where + ".secondCount")
                            : secondLength;
  // A count above its list is kept (a loaded record may hold fewer strings
  // than it counts); below it, the image would hold only `count` strings.
  for (const auto& [key, count, length] : {std::tuple{"first", record->firstCount, firstLength},
                                           {"second", record->secondCount, secondLength}}) {
    if (length > std::max(count, 0)) {
      Fail(where, std::string(key) + "Count " + std::to_string(count) + " is less than the " +
                      std::to_string(length) + " strings of \"" + key +
                      "\", and a save writes only as many as the count");
    }
  }
}

// The name is required, while a Config without "records" is valid and keeps a null list.
void ReadConfig(Json& json, const std::string& where, Config* config) {
  CheckKeys(json, where, {"name", "records"});
  if (!json.contains("name")) Fail(where, "missing \"name\"");
  config->name = ReadString(json["name"], where + ".name", 2);
  if (!json.contains("records")) return;
  Json& records = json["records"];
  if (!records.is_array()) Fail(where + ".records", "expected an array");
  AppRecord** tail = &config->records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    AppRecord* record = Allocate<AppRecord>();
    *tail = record;
    tail = &record->next;
    ReadRecord(records[i], where + ".records[" + std::to_string(i) + "]", record);
    records[i] = nullptr;
  }
}

}  // namespace

// Falls back to code units when ToUtf8 finds a lone surrogate: the units 0x41, 0xD800 become
// {"utf16": [65, 55296]}. ReadString takes both forms back.
Json TextToJson(const WideChar* text) {
  if (text == nullptr) return nullptr;
  if (auto utf8 = ToUtf8(text)) return *utf8;
  Json units = Json::array();
  for (const WideChar* p = text; *p != 0; ++p) units.push_back(static_cast<std::uint16_t>(*p));
  return Json{{"utf16", units}};
}

// Json is an ordered type, so the keys are written in the order given here.
Json RecordToJson(const AppRecord* record) {
  return Json{{"appId", HexWord(record->appId)},        {"features", HexWord(record->features)},
              {"firstCount", record->firstCount},       {"secondCount", record->secondCount},
              {"first", ListToJson(record->firstList)}, {"second", ListToJson(record->secondList)}};
}

Json ConfigToJson(const Config* config) {
  Json records = Json::array();
  for (const AppRecord* r = config->records; r != nullptr; r = r->next) {
    records.push_back(RecordToJson(r));
  }
  return Json{{"name", TextToJson(config->name)}, {"records", records}};
}

Json ExportTree(const Config* loaded) {
  std::vector<const Config*> configs;
  for (const Config* config = loaded; config != nullptr; config = config->next) {
    configs.push_back(config);
  }
  Json list = Json::array();
  // The list is singly linked, so the Configs are first collected and then visited from the last
  // to the first.
  for (auto it = configs.rbegin(); it != configs.rend(); ++it) list.push_back(ConfigToJson(*it));
  return Json{{"configs", list}};
}

// Owns its copy of the document, which the readers empty as they go. Configs are linked in the
// order of the array, not reversed, and an empty array gives a null Tree.
Tree ImportTree(Json json) {
  CheckKeys(json, "(top)", {"configs"});
  if (!json.contains("configs") || !json["configs"].is_array()) {
    Fail("configs", "expected an array of configurations");
  }
  Json& configs = json["configs"];
  Tree tree;
  Config* tail = nullptr;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    Config* config = Allocate<Config>();
    // The first Config goes to the Tree, which owns the whole chain; later ones hang on the last.
    // This comes before ReadConfig, which may throw.
    if (tail == nullptr) {
      tree.reset(config);
    } else {
      tail->next = config;
    }
    tail = config;
    ReadConfig(configs[i], "configs[" + std::to_string(i) + "]", config);
    configs[i] = nullptr;
  }
  return tree;
}

}  // namespace cvcdb::tool

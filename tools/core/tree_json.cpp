#include "tree_json.h"

#include <cstdint>
#include <vector>

#include "hex.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

Json ListToJson(const StringNode* list) {
  Json out = Json::array();
  for (const StringNode* node = list; node != nullptr; node = node->next) {
    out.push_back(TextToJson(node->text));
  }
  return out;
}

}  // namespace

Json TextToJson(const WideChar* text) {
  if (text == nullptr) return nullptr;
  if (auto utf8 = ToUtf8(text)) return *utf8;
  Json units = Json::array();
  for (const WideChar* p = text; *p != 0; ++p) units.push_back(static_cast<std::uint16_t>(*p));
  return Json{{"utf16", units}};
}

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
  for (auto it = configs.rbegin(); it != configs.rend(); ++it) list.push_back(ConfigToJson(*it));
  return Json{{"configs", list}};
}

}  // namespace cvcdb::tool

// The tree as the page shows it: a filter's view of the Configs, a page of
// them at a time, and a page of one Config's records, in the lines of
// `cvcdb show`.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "cvcdb.h"
#include "hex.h"
#include "numbers.h"
#include "render.h"
#include "unicode.h"
#include "web_answer.h"
#include "web_lines.h"
#include "web_opened.h"

namespace cvcdb::web {
namespace {

std::size_t Matching(const Config* c, std::uint32_t appId) {
  std::size_t matching = 0;
  for (const AppRecord* r = c->records; r != nullptr; r = r->next) matching += r->appId == appId;
  return matching;
}

bool Holds(const Config* c, std::uint32_t appId) { return Matching(c, appId) != 0; }

}  // namespace
}  // namespace cvcdb::web

using namespace cvcdb;
using namespace cvcdb::web;

extern "C" {

// Narrows the tree to the Configs whose name holds the text (as it stands,
// or as the tool quotes it) and, when the text is an identifier, to those
// that hold a record of it. An empty text shows every Config.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_filter(const char* text) {
  return Guarded([&] {
    const std::string_view typed(text);
    View& view = opened.view;
    if (typed.empty()) {
      opened.ShowAll();
      return Answer(
          Json{{"ok", true}, {"shown", view.configs.size()}, {"appId", nullptr}, {"line", ""}});
    }
    std::uint32_t appId = 0;
    const bool byId = tool::ReadIdentifier(typed, appId) == tool::NumberFault::kNone;
    const tool::WideString units = tool::FromUtf8(typed);
    view = View();
    if (byId) view.appId = appId;
    for (std::size_t i = 0; i < opened.loaded.size(); ++i) {
      const Config* c = opened.loaded[i];
      const tool::WideString name = c->name != nullptr ? c->name : u"";
      const bool byName = name.find(units) != tool::WideString::npos ||
                          tool::ToQuoted(c->name).find(typed) != std::string::npos;
      if (byName || (byId && Holds(c, appId))) {
        view.configs.push_back(i);
        view.byName.push_back(byName);
      }
    }
    const std::size_t shown = view.configs.size();
    const std::string line =
        tool::Plural(shown, "Config") + (shown == 1 ? " matches" : " match") +
        (byId ? " (by name, or holding a record of " + tool::HexWord(appId) + ")" : " by name");
    return Answer(Json{{"ok", true},
                       {"shown", shown},
                       {"appId", byId ? Json(tool::HexWord(appId)) : Json(nullptr)},
                       {"line", line}});
  });
}

// The Configs of the tree's view from `start`, at most `count`: each one's
// line, its records, and how many of them match the filter's appId when
// its name did not match.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_configs(int start, int count) {
  return Guarded([&] {
    const View& view = opened.view;
    Json configs = Json::array();
    const auto first = static_cast<std::size_t>(std::max(start, 0));
    const auto end =
        std::min(view.configs.size(), first + static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t k = first; k < end; ++k) {
      const std::size_t i = view.configs[k];
      const Config* c = opened.loaded[i];
      std::string records = tool::Plural(opened.recordCounts[i], "record");
      if (view.appId && !view.byName[k]) {
        records = tool::Plural(Matching(c, *view.appId), "record") + " of " +
                  std::to_string(opened.recordCounts[i]) + " match";
      }
      configs.push_back(Json{{"index", i},
                             {"line", Shortened(tool::ConfigLine(c))},
                             {"records", records}});
    }
    return Answer(Json{{"ok", true}, {"total", view.configs.size()}, {"configs", configs}});
  });
}

// The records of one Config from `start`, at most `count`, in the lines of
// `cvcdb show`; only the filter's appId when the Config matched by it.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_records(int config, int start, int count) {
  return Guarded([&] {
    if (config < 0 || static_cast<std::size_t>(config) >= opened.loaded.size()) {
      return Refuse("No such Config.");
    }
    const View& view = opened.view;
    const auto c = static_cast<std::size_t>(config);
    const auto at = std::find(view.configs.begin(), view.configs.end(), c);
    const bool narrowed = view.appId && at != view.configs.end() &&
                          !view.byName[static_cast<std::size_t>(at - view.configs.begin())];
    const auto first = static_cast<std::size_t>(std::max(start, 0));
    const auto last = first + static_cast<std::size_t>(std::max(count, 0));
    Json records = Json::array();
    std::size_t shown = 0, index = 0;
    for (const AppRecord* r = opened.loaded[c]->records; r != nullptr; r = r->next, ++index) {
      if (narrowed && r->appId != *view.appId) continue;
      if (shown >= first && shown < last) {
        tool::Lines lines = tool::RecordLines(r, kLongestLine);
        for (std::string& line : lines) line = Shortened(std::move(line));
        records.push_back(Json{{"index", index}, {"lines", lines}});
      }
      ++shown;
    }
    return Answer(Json{{"ok", true}, {"total", shown}, {"records", records}});
  });
}

}  // extern "C"

// The browser page's side in WebAssembly: the library itself on emscripten's
// in-memory file system, and the tool's core for what the page shows.
// The opened database is the device database of the device root /device,
// so that the queries, which read the device database, see it, and every
// edit is a load, a change and a save, as the tool makes it. Each function
// answers with JSON text in the module's memory, valid until the next call
// (cvcdb_web_answer_size gives its length); text comes in the same way, in
// blocks the page allocates, and files through the file system. This file
// opens and reads; web_tree.cpp shows the tree and web_edits.cpp edits.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "cvcdb.h"
#include "cvcdb_host.h"
#include "json_text.h"
#include "numbers.h"
#include "query_answers.h"
#include "render.h"
#include "tree.h"
#include "tree_import.h"
#include "tree_json.h"
#include "web_answer.h"
#include "web_lines.h"
#include "web_opened.h"

namespace cvcdb::web {
namespace {

using tool::Tree;

constexpr const char* kJsonIn = "/work/open.json";
constexpr const char* kJsonOut = "/work/export.json";

// The tree of the JSON that the page wrote at kJsonIn, read in pieces (twice)
// as the tool reads a file; the file is gone after, whatever the outcome.
Tree ImportWrittenJson() {
  struct Removed {
    ~Removed() { std::remove(kJsonIn); }
  } removed;
  std::ifstream in(kJsonIn, std::ios::binary);
  return tool::ImportJsonText(
      [&](char* buffer, std::size_t size) {
        in.read(buffer, static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(in.gcount());
      },
      [&] {
        in.clear();
        in.seekg(0);
      });
}

Json Summary() {
  Json fault = nullptr;
  if (opened.fault) {
    const FaultTarget target = opened.Target();
    fault = Json{{"message", opened.fault->message},
                 {"link", target.hasLink ? Json(target.link) : Json(nullptr)},
                 {"target", target.inside ? Json::array({target.from, target.to}) : Json(nullptr)}};
  }
  return Json{{"size", opened.size},
              {"wellFormed", !opened.fault},
              {"configs", opened.configs},
              {"records", opened.records},
              {"strings", opened.strings},
              {"unreached", opened.unreached},
              {"fault", fault},
              {"pieces", opened.Pieces()}};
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
          try {
            Tree tree = ImportWrittenJson();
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
        // A load that ran out of memory gives no tree, not one that lacks
        // what it could not build.
        if (opened.outOfMemory) answer["error"] = OutOfMemory();
        if (opened.tree) {
          opened.ShowAll();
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
      place = Json{{"config", p.config},
                   {"record", p.record},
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

// Writes the opened database as the tool exports it to /work/export.json.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_export() {
  return Guarded([&] {
    if (!opened.tree) return Refuse("The opened database does not load.");
    {
      std::ofstream out(kJsonOut, std::ios::binary | std::ios::trunc);
      tool::StreamExportJson(opened.tree.get(), [&](std::string_view part) {
        out.write(part.data(), static_cast<std::streamsize>(part.size()));
      });
      if (!out) return Refuse("The JSON could not be written.");
    }
    return Answer(Json{{"ok", true}});
  });
}

}  // extern "C"

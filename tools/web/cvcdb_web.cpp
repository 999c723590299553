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

#include "content_kind.h"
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


// A message as a sentence of its own: its end a full stop, so that two
// never run together.
std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

// What the walk met, as `cvcdb inspect` words it, and why it stopped.
std::string FaultText() {
  const FaultTarget target = opened.Target();
  return opened.fault->message +
         (target.hasLink ? " (the link at offset " + std::to_string(target.link) + ")" : "");
}

tool::ImageReport Report() {
  tool::ImageReport report;
  report.size = opened.size;
  report.pieces = opened.Pieces();
  report.fault = opened.fault;
  report.configs = opened.configs, report.records = opened.records;
  report.strings = opened.strings, report.unreached = opened.unreached;
  return report;
}

// The status line of an open: what the database holds, or why it does not
// load, and what follows from it.
std::string OpenLine(const std::string& name, const Json& answer) {
  if (answer["ok"].get<bool>()) {
    return name + ": " + tool::Plural(opened.size, "byte") + ", " +
           tool::Plural(opened.configs, "Config") + ", " +
           tool::Plural(opened.records, "AppRecord") + ", " +
           tool::Plural(opened.strings, "string") + ".";
  }
  const std::string cannot = " Nothing of it can be edited or downloaded.";
  if (answer.contains("error")) {
    return name + " was not loaded: " + Sentence(answer["error"].get<std::string>()) + cannot;
  }
  if (opened.fault) return name + " will not load: " + Sentence(FaultText()) + cannot;
  return name + " will not load: the library refused it." + cannot;
}


std::vector<std::uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Json Summary(const std::string& name) {
  Json fault = nullptr;
  std::string line;
  if (opened.fault) {
    const FaultTarget target = opened.Target();
    line = name + ": " + tool::Plural(opened.size, "byte") + ": " +
           tool::Plural(opened.configs, "Config") + ", " +
           tool::Plural(opened.records, "AppRecord") + ", " +
           tool::Plural(opened.strings, "string") + "; the walk stopped here";
    fault = Json{{"message", opened.fault->message},
                 {"text", FaultText()},
                 {"link", target.hasLink ? Json(target.link) : Json(nullptr)},
                 {"target", target.inside ? Json::array({target.from, target.to}) : Json(nullptr)}};
  }
  if (!opened.fault) line = tool::InspectSummary(name, Report());
  return Json{{"size", opened.size},
              {"line", line},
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

// Sets the module up; answers what the page must know before it reads a
// file: the largest it opens, where it puts files for the module, and the
// kinds of pieces by the numbers that the pieces' words hold.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_start() {
  CvcdbSetDeviceRoot("/device");
  CvcdbSetErrorBoxSink(&CollectBox, nullptr);
  Json kinds = Json::array();
  for (const auto kind : {tool::PieceKind::kConfig, tool::PieceKind::kAppRecord,
                          tool::PieceKind::kStringNode, tool::PieceKind::kNameSlot,
                          tool::PieceKind::kStringSlot}) {
    kinds.push_back(tool::KindName(kind));
  }
  return Answer(Json{{"ok", true},
                     {"largestFile", kLargestFile},
                     {"kinds", kinds},
                     {"files", Json{{"database", kDatabase},
                                    {"openIn", kOpenIn},
                                    {"jsonOut", kJsonOut},
                                    {"incoming", kIncoming}}}});
}

// The sentence that refuses a file of `size` bytes before it is read, or
// {"ok": true} for one the page opens; `open` names the database that
// stays open.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_check_size(const char* nameText, double size,
                                                      const char* openText) {
  return Guarded([&] {
    if (size <= static_cast<double>(kLargestFile)) return Answer(Json{{"ok", true}});
    const std::string open = openText[0] != 0 ? " " + tool::ShowName(openText) + " stays open." : "";
    return Refuse(tool::ShowName(nameText) + " is " +
                  tool::Plural(static_cast<std::uint64_t>(size), "byte") +
                  ": larger than the 64 MiB this page opens. Use the cvcdb tool for it." + open);
  });
}

EMSCRIPTEN_KEEPALIVE std::size_t cvcdb_web_answer_size() { return AnswerSize(); }

// Opens what the page wrote to /work/open.bin (fresh 1), the tool's JSON
// or an image as its bytes tell (not its name), saved as the device
// database; or the device database again after an edit (fresh 0). `name`
// is the file's as the page shows it. Answers the image's summary and the
// status line; whatever fails, nothing of a database opened before stays
// open or saved.
EMSCRIPTEN_KEEPALIVE const char* cvcdb_web_open(int fresh, const char* nameText) {
  const std::string name = tool::ShowName(nameText);
  return Guarded(
      [&] {
        CloseDatabase();
        if (fresh != 0) {
          ++openGeneration;
          ForgetUndo();
          std::vector<std::uint8_t> bytes = ReadBytes(kOpenIn);
          std::remove(kOpenIn);
          if (tool::LooksLikeJson(bytes)) {
            try {
              Tree tree = tool::ImportJsonText(
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
              std::vector<std::uint8_t>().swap(bytes);
              if (!tree) throw tool::InputError("configs: a database holds at least one Config");
              if (SaveDatabase(nullptr, tree.get()) != 1) {
                Forget();
                return Refuse(name + " was not opened: The database could not be saved. No "
                              "database is open.");
              }
            } catch (const Json::exception& error) {
              Forget();
              return Refuse(name + " was not opened: " +
                            Sentence(std::string("The JSON is not a database: ") + error.what()) +
                            " No database is open.");
            } catch (const tool::InputError& error) {
              Forget();
              return Refuse(name + " was not opened: " +
                            Sentence(std::string("The JSON is not a database: ") + error.what()) +
                            " No database is open.");
            }
          } else {
            std::ofstream out(kDatabase, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            if (!out) return Refuse(name + " was not opened: " + OutOfMemory());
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
        answer["report"] = Summary(name);
        answer["loaded"] = opened.loaded.size();
        answer["said"] = OpenLine(name, answer);
        answer["name"] = name;
        answer["generation"] = openGeneration;
        // What reopening the download would meet: the page opens files of
        // up to kLargestFile bytes.
        answer["tooLarge"] = opened.tree && opened.size > kLargestFile
                                 ? Json("This database is " + tool::Plural(opened.size, "byte") +
                                        ": larger than the 64 MiB the page opens, so the download "
                                        "cannot be opened here again (the cvcdb tool opens it).")
                                 : Json(nullptr);
        return Answer(answer);
      },
      [] { Forget(); });
}

// Whether the module holds an opened tree: after an edit that failed, the
// page opens the database again when it does not.
EMSCRIPTEN_KEEPALIVE int cvcdb_web_is_open() { return opened.tree != nullptr ? 1 : 0; }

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

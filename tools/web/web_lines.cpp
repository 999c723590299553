#include "web_lines.h"

#include "hex.h"
#include "unicode.h"

namespace cvcdb::web {
namespace {

using tool::PieceKind;

std::string Quoted(const WideChar* text) { return "\"" + tool::ToQuoted(text) + "\""; }

std::string ListLine(const char* label, std::int32_t count, const StringNode* list) {
  std::size_t length = 0;
  for (const StringNode* n = list; n != nullptr; n = n->next) ++length;
  std::string line = std::string("    ") + label + " (" + std::to_string(count);
  if (count > 0 && static_cast<std::size_t>(count) > length) {
    line += ", the list holds only " + std::to_string(length);
  }
  line += "):";
  std::size_t shown = 0;
  for (; list != nullptr && shown < kShownStrings; list = list->next, ++shown) {
    line += " " + Quoted(list->text);
  }
  if (shown < length) line += " ... and " + std::to_string(length - shown) + " more";
  return line;
}

std::string Fields(const Opened& o, std::size_t piece) {
  const std::uint64_t at = o.Offset(piece);
  const auto word = [&](std::uint64_t field) { return std::to_string(o.Word(at + field)); };
  const auto hex = [&](std::uint64_t field) { return tool::HexWord(o.Word(at + field)); };
  const auto count = [&](std::uint64_t field) {
    return std::to_string(static_cast<std::int32_t>(o.Word(at + field)));
  };
  switch (o.Kind(piece)) {
    case PieceKind::kConfig:
      return "records=" + word(0) + " name=" + word(4) + " next=" + word(8);
    case PieceKind::kAppRecord:
      return "appId=" + hex(0) + " features=" + hex(4) + " firstCount=" + count(8) +
             " secondCount=" + count(12) + " firstList=" + word(16) + " secondList=" + word(20) +
             " next=" + word(24);
    case PieceKind::kStringNode:
      return "text=" + word(0) + " next=" + word(4);
    case PieceKind::kNameSlot:
    case PieceKind::kStringSlot:
      break;
  }
  std::string text = Quoted(o.Text(piece).c_str());
  if (o.Padding(piece) != 0) {
    text += ", then " + std::to_string(o.Padding(piece)) + " bytes of slot padding";
  }
  return text;
}

}  // namespace

std::string ConfigLine(const Config* config) { return "Config " + Quoted(config->name); }

std::vector<std::string> RecordLines(const AppRecord* r) {
  return {"  app " + tool::HexWord(r->appId) + "  features " + tool::HexWord(r->features),
          ListLine("first ", r->firstCount, r->firstList),
          ListLine("second", r->secondCount, r->secondList)};
}

std::vector<std::string> LatestLines(const tool::LatestAnswer& a) {
  if (!a.installed) {
    return {tool::HexWord(a.appId) + " is not installed" +
            (a.major ? " in major version " + std::to_string(*a.major) : std::string())};
  }
  return {"version: " + tool::ToQuoted(a.version.c_str()),
          "suite:   " + (a.suite.empty() ? std::string("(none)") : tool::ToQuoted(a.suite.c_str()))};
}

std::vector<std::string> RomLines(const tool::RomAnswer& a) {
  const auto text = [](const std::optional<tool::WideString>& t) {
    return t ? tool::ToQuoted(t->c_str()) : std::string("(none)");
  };
  return {"rom:     " + text(a.rom), "version: " + text(a.version)};
}

std::string PieceLine(std::size_t piece) {
  return std::string(tool::KindName(opened.Kind(piece))) + " at offset " +
         std::to_string(opened.Offset(piece)) + ", " + std::to_string(opened.Size(piece)) +
         " bytes: " + Fields(opened, piece);
}

}  // namespace cvcdb::web

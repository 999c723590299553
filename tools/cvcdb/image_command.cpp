// `cvcdb inspect FILE...`: each image piece by piece, or why it will not load.
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "hex.h"
#include "image_report_json.h"
#include "image_walker.h"

namespace cvcdb::tool {
namespace {

std::string Fields(const Piece& piece) {
  const auto& w = piece.words;
  const auto n = [](std::uint32_t value) { return std::to_string(value); };
  const auto count = [](std::uint32_t value) {
    return std::to_string(static_cast<std::int32_t>(value));
  };
  switch (piece.kind) {
    case PieceKind::kConfig:
      return "records=" + n(w[0]) + " name=" + n(w[1]) + " next=" + n(w[2]);
    case PieceKind::kAppRecord:
      return "appId=" + HexWord(w[0]) + " features=" + HexWord(w[1]) +
             " firstCount=" + count(w[2]) + " secondCount=" + count(w[3]) +
             " firstList=" + n(w[4]) + " secondList=" + n(w[5]) + " next=" + n(w[6]);
    case PieceKind::kStringNode:
      return "text=" + n(w[0]) + " next=" + n(w[1]);
    case PieceKind::kNameSlot:
    case PieceKind::kStringSlot:
      return "\"" + ToQuoted(piece.text.c_str()) + "\" (" + std::to_string(piece.text.size()) +
             " code units)";
  }
  return {};
}

void PrintListing(const std::string& name, const ImageReport& report) {
  std::cout << "  offset    size  kind         content\n";
  for (const Piece& piece : report.pieces) {
    char head[48];
    std::snprintf(
        head, sizeof head, "%8llu  %6llu  %-11s  ", static_cast<unsigned long long>(piece.offset),
        static_cast<unsigned long long>(piece.size + piece.padding), KindName(piece.kind));
    std::cout << head << Fields(piece) << "\n";
  }
  if (report.fault) return;
  std::cout << name << ": " << report.size << " bytes: " << report.configs << " Configs, "
            << report.records << " AppRecords, " << report.strings << " strings; well formed";
  if (report.unreached != 0) std::cout << " (" << report.unreached << " bytes lie in no piece)";
  std::cout << "\n";
}

}  // namespace

int InspectCommand(const std::vector<std::string>& files, bool quiet, bool json) {
  bool trouble = false;
  bool malformed = false;
  for (const std::string& file : files) {
    const std::string name = file == "-" ? "standard input" : ShowName(file);
    ImageReport report;
    try {
      report = WalkImage(ReadImage(file));
    } catch (const CommandError& error) {
      std::cerr << "cvcdb: " << error.what() << "\n";
      trouble = true;
      continue;
    }
    malformed = malformed || report.fault.has_value();
    if (json && (!quiet || report.fault)) {
      std::cout << ReportToJson(name, report).dump() << "\n";
    } else if (!json && !quiet) {
      PrintListing(name, report);
    }
    if (report.fault) {
      std::cerr << "cvcdb: " << name << ": malformed: " << report.fault->message
                << " (the link at offset " << report.fault->link << ")\n";
    }
  }
  if (trouble) return kExitTrouble;
  return malformed ? kExitNo : kExitOk;
}

}  // namespace cvcdb::tool

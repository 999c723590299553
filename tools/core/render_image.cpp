// The lines of `cvcdb inspect`, and its JSON written as the walk goes.
#include <cstdio>

#include "hex.h"
#include "image_report_json.h"
#include "json_text.h"
#include "render.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

// Words are picked by their place in the block, so each index here must agree with the image's
// field order.
std::string Fields(const Piece& piece) {
  const auto n = [&](std::size_t index) { return std::to_string(piece.Word(index)); };
  // Counts are shown as signed: a word of 0xFFFFFFFF prints as -1, not as 4294967295.
  const auto count = [&](std::size_t index) {
    return std::to_string(static_cast<std::int32_t>(piece.Word(index)));
  };
  switch (piece.kind) {
    case PieceKind::kConfig:
      return "records=" + n(0) + " name=" + n(1) + " next=" + n(2);
    case PieceKind::kAppRecord:
      return "appId=" + HexWord(piece.Word(0)) + " features=" + HexWord(piece.Word(1)) +
             " firstCount=" + count(2) + " secondCount=" + count(3) + " firstList=" + n(4) +
             " secondList=" + n(5) + " next=" + n(6);
    case PieceKind::kStringNode:
      return "text=" + n(0) + " next=" + n(1);
    case PieceKind::kNameSlot:
    case PieceKind::kStringSlot:
      // The unit count comes from the piece's size, less the terminator: 12 bytes give "5 code
      // units".
      return "\"" + ToQuoted(piece.Text().c_str()) + "\" (" + Plural(piece.Units(), "code unit") +
             ")";
  }
  return {};
}

}  // namespace

// The columns match the widths in PieceLine's format (8, 6 and 11, two spaces apart); change both
// together.
std::string InspectHeading() { return "  offset    size  kind         content"; }

std::string PieceLine(const Piece& piece) {
  char head[48];
  // The size shown includes the padding, so that offset plus size is the end of the whole slot.
  std::snprintf(head, sizeof head, "%8llu  %6llu  %-11s  ",
                static_cast<unsigned long long>(piece.offset),
                static_cast<unsigned long long>(piece.size + piece.padding), KindName(piece.kind));
  return head + Fields(piece);
}

std::string InspectSummary(const std::string& name, const ImageReport& report) {
  std::string line = name + ": " + Plural(report.size, "byte") + ": " +
                     Plural(report.configs, "Config") + ", " + Plural(report.records, "AppRecord") +
                     ", " + Plural(report.strings, "string") + "; well formed";
  if (report.unreached != 0) {
    line += " (" + Plural(report.unreached, "byte") + (report.unreached == 1 ? " lies" : " lie") +
            " in no piece)";
  }
  return line;
}

std::string FaultLine(const std::string& name, const ImageFault& fault) {
  return name + ": malformed: " + fault.message + " (the link at offset " +
         std::to_string(fault.link) + ")";
}

Json FileNameJson(std::string_view name) {
  const WideString units = FromWtf8(name);
  if (const std::optional<std::string> utf8 = ToUtf8(units.c_str()); utf8 && *utf8 == name) {
    return std::string(name);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  }
  return Json{{"bytes", hex}};
}

void StreamReportJson(std::string_view file, std::span<const std::uint8_t> image,
                      const std::function<void(std::string_view)>& write) {
  Json head{{"file", FileNameJson(file)}};
  head.update(ReportSummaryToJson(WalkImage(image)));
  head["pieces"] = Json::array();
  std::string text = WriteJsonText(head);
  text.resize(text.size() - 2);  // "]}": the pieces follow
  write(text);
  bool first = true;
  WalkImage(image, [&](const Piece& piece) {
    write(first ? "" : ",");
    first = false;
    write(WriteJsonText(PieceToJson(piece)));
  });
  write("]}");
}

}  // namespace cvcdb::tool

/*
 * Turns what the image walker found into JSON, one function for a single piece and one for the
 * totals. A piece's fields are read from the image bytes when it is converted, so those bytes must
 * still exist then.
 */
#include "image_report_json.h"

#include "hex.h"

namespace cvcdb::tool {

Json PieceToJson(const Piece& piece) {
  Json out{{"offset", piece.offset}, {"size", piece.size}, {"kind", KindName(piece.kind)}};
  const auto w = [&](std::size_t index) { return piece.Word(index); };
  switch (piece.kind) {
    case PieceKind::kConfig:
      out["records"] = w(0), out["name"] = w(1), out["next"] = w(2);
      break;
    case PieceKind::kAppRecord:
      out["appId"] = HexWord(w(0)), out["features"] = HexWord(w(1));
      // Counts are signed, so a stored 0xFFFFFFFE appears as -2; offsets stay unsigned.
      out["firstCount"] = static_cast<std::int32_t>(w(2));
      out["secondCount"] = static_cast<std::int32_t>(w(3));
      out["firstList"] = w(4), out["secondList"] = w(5), out["next"] = w(6);
      break;
    case PieceKind::kStringNode:
      out["text"] = w(0), out["next"] = w(1);
      break;
    case PieceKind::kNameSlot:
    case PieceKind::kStringSlot:
      out["string"] = TextToJson(piece.Text().c_str());
      out["padding"] = piece.padding;
      break;
  }
  return out;
}

Json ReportSummaryToJson(const ImageReport& report) {
  // Stays null for a well-formed image, so the fault key is present either way.
  Json fault = nullptr;
  if (report.fault) fault = Json{{"message", report.fault->message}, {"link", report.fault->link}};
  return Json{{"size", report.size},
              {"wellFormed", !report.fault},
              {"configs", report.configs},
              {"records", report.records},
              {"strings", report.strings},
              {"unreached", report.unreached},
              {"fault", fault}};
}

}  // namespace cvcdb::tool

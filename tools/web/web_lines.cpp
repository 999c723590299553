/*
 * Turns one piece of the opened image into a line of text for the page. PieceLine takes the piece
 * from the shared opened state, puts its kind, offset and size before the words that Fields reads
 * from it, and passes the result through Shortened, so a slot with a huge string still gives a
 * line of bounded length.
 */
#include "web_lines.h"

#include "hex.h"
#include "unicode.h"

namespace cvcdb::web {
namespace {

using tool::PieceKind;

std::string Fields(const tool::Piece& piece) {
  const auto word = [&](std::size_t field) { return std::to_string(piece.Word(field)); };
  const auto hex = [&](std::size_t field) { return tool::HexWord(piece.Word(field)); };
  const auto count = [&](std::size_t field) {
    // Counts are signed, so a stored 0xFFFFFFFF shows as -1 and not as 4294967295.
    return std::to_string(static_cast<std::int32_t>(piece.Word(field)));
  };
  switch (piece.kind) {
    case PieceKind::kConfig:
      return "records=" + word(0) + " name=" + word(1) + " next=" + word(2);
    case PieceKind::kAppRecord:
      return "appId=" + hex(0) + " features=" + hex(1) + " firstCount=" + count(2) +
             " secondCount=" + count(3) + " firstList=" + word(4) + " secondList=" + word(5) +
             " next=" + word(6);
    case PieceKind::kStringNode:
      return "text=" + word(0) + " next=" + word(1);
    case PieceKind::kNameSlot:
    case PieceKind::kStringSlot:
      break;
  }
  std::string text = "\"" + tool::ToQuoted(piece.Text().c_str()) + "\"";
  if (piece.padding != 0) {
    text += ", then " + std::to_string(piece.padding) + " bytes of slot padding";
  }
  return text;
}

}  // namespace

std::string Shortened(std::string line) {
  if (line.size() <= kLongestLine) return line;
  // Backs over UTF-8 continuation bytes (10xxxxxx) to the start of a character: if a three-byte
  // one begins at 16383, the cut moves from 16384 to 16383.
  std::size_t cut = kLongestLine;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  const std::size_t more = line.size() - cut;
  line.resize(cut);
  return line + " ... (the line goes on for " + std::to_string(more) + " more bytes)";
}

std::string PieceLine(std::size_t index) {
  const tool::Piece piece = opened.PieceView(index);
  return Shortened(std::string(tool::KindName(piece.kind)) + " at offset " +
                   std::to_string(piece.offset) + ", " + std::to_string(piece.size) +
                   " bytes: " + Fields(piece));
}

}  // namespace cvcdb::web

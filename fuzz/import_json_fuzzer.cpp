// Whatever the bytes, the strict JSON reader and the import neither crash
// nor leak; the import as its values come (in memory, and in pieces) takes
// what the import of the whole document takes, and builds the same tree;
// the JSON of a tree that imports holds none of the characters that no
// output may show as they stand, reads back to the same strings, and
// imports again to the same tree.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json_text.h"
#include "render.h"
#include "tree_import.h"
#include "tree_json.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Whether `text` holds the UTF-8 of a C0 or C1 control, DEL, a separator
// or a bidirectional control, all of which the writer escapes.
bool HoldsRawControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
    if (c == 0xE2 && i + 2 < text.size()) {
      const auto a = static_cast<unsigned char>(text[i + 1]);
      const auto b = static_cast<unsigned char>(text[i + 2]);
      if (a == 0x80 && (b == 0x8E || b == 0x8F || (b >= 0xA8 && b <= 0xAE))) return true;
      if (a == 0x81 && b >= 0xA6 && b <= 0xA9) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using cvcdb::tool::ExportTree;
  using cvcdb::tool::ImportTree;
  using cvcdb::tool::Json;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto refused = [](const auto& import, cvcdb::tool::Tree& tree) {
    try {
      tree = import();
      return false;
    } catch (const cvcdb::tool::InputError&) {
      return true;  // refused, with a message
    }
  };
  cvcdb::tool::Tree tree, inMemory, inPieces;
  const bool whole = refused([&] { return ImportTree(cvcdb::tool::ReadJsonText(input)); }, tree);
  Require(refused([&] { return cvcdb::tool::ImportJsonText(input); }, inMemory) == whole);
  std::size_t at = 0;
  const cvcdb::tool::ReadPiece read = [&](char* buffer, std::size_t room) {
    const std::size_t n = std::min({room, std::size_t{3}, input.size() - at});
    std::memcpy(buffer, input.data() + at, n);
    at += n;
    return n;
  };
  Require(refused([&] { return cvcdb::tool::ImportJsonText(read); }, inPieces) == whole);
  if (whole) return 0;
  // ImportTree gives the Configs in file order and ExportTree takes them as
  // a load gives them, reversed: each export reverses the list.
  const Json exported = ExportTree(tree.get());
  Require(ExportTree(inMemory.get()) == exported && ExportTree(inPieces.get()) == exported);
  const std::string text = cvcdb::tool::WriteJsonText(exported);
  Require(!HoldsRawControl(text));
  // The export that the tool writes a record at a time is the same text.
  std::string streamed;
  cvcdb::tool::StreamExportJson(tree.get(), [&](std::string_view part) { streamed += part; });
  Require(streamed == cvcdb::tool::WriteJsonText(exported, 2) + "\n");
  const Json again = cvcdb::tool::ReadJsonText(text);
  Require(again == exported);
  Require(ExportTree(ImportTree(ExportTree(ImportTree(again).get())).get()) == exported);
  return 0;
}

/*
 * Turns a database image into the state the page reads: the raw bytes, four words for each walked
 * piece, and the library's tree loaded from the same bytes. OpenDeviceDatabase fills the shared
 * `opened` after CloseDatabase has emptied it, and leaves the view empty until ShowAll or a filter
 * fills it. The lookups store nothing: they rescan the pieces from one end and read links out of
 * the image, so their cost grows with the number of pieces.
 */
#include "web_opened.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "cvcdb.h"
#include "whole_tree.h"

namespace cvcdb::web {

using tool::PieceKind;

Opened opened;

namespace {

// Opening at the end lets tellg give the size before the seek back to the start. A file that
// cannot be opened gives the same empty vector as an empty file.
std::vector<std::uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Only blocks hold links; name and string slots hold text, so Target passes over them.
bool IsBlock(PieceKind kind) {
  return kind == PieceKind::kConfig || kind == PieceKind::kAppRecord ||
         kind == PieceKind::kStringNode;
}

}  // namespace

PieceKind Opened::Kind(std::size_t piece) const { return static_cast<PieceKind>(words[4 * piece]); }

// Reads little-endian, byte by byte, so `at` needs no alignment. Where four bytes do not fit the
// result is 0: in a 10-byte image, at 7 gives 0 since 11 > 10.
std::uint32_t Opened::Word(std::uint64_t at) const {
  if (at + 4 > image.size()) return 0;
  const std::uint8_t* p = image.data() + static_cast<std::size_t>(at);
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

tool::Piece Opened::PieceView(std::size_t piece) const {
  return tool::Piece{Kind(piece), Offset(piece), Size(piece), Padding(piece), image};
}

Place Opened::Locate(std::size_t piece) const {
  Place place;
  long fileConfig = -1;
  std::uint32_t firstHead = 0, secondHead = 0;
  for (std::size_t i = 0; i <= piece && i < Pieces(); ++i) {
    switch (Kind(i)) {
      case PieceKind::kConfig:
        ++fileConfig;
        place.record = -1, place.list = 0, place.string = -1;
        break;
      case PieceKind::kAppRecord:
        ++place.record;
        place.list = 0, place.string = -1;
        firstHead = Word(Offset(i) + 16), secondHead = Word(Offset(i) + 20);
        break;
      // A node carries no mark of its list, so its offset is compared with the two heads read from
      // the record before it. With an empty first list, the node at the second head goes straight
      // to list 2.
      case PieceKind::kStringNode:
        if (place.list == 0 && Offset(i) == firstHead) {
          place.list = 1, place.string = 0;
        } else if (place.list != 2 && Offset(i) == secondHead) {
          place.list = 2, place.string = 0;
        } else {
          ++place.string;
        }
        break;
      // A slot moves nothing, so it gets the place of the last block walked before it.
      case PieceKind::kNameSlot:
      case PieceKind::kStringSlot:
        break;
    }
  }
  // The walk meets Configs in file order; the library loads them reversed.
  place.config = fileConfig < 0 ? -1 : static_cast<long>(configs) - 1 - fileConfig;
  return place;
}

std::optional<std::size_t> Opened::PieceOf(std::size_t config, long record) const {
  if (config >= configs) return std::nullopt;
  // The inverse of Locate's reversal: with 3 Configs, load index 0 is the last in the file, 2.
  const std::size_t fileConfig = configs - 1 - config;
  std::size_t seenConfigs = 0;
  long seenRecords = -1;
  for (std::size_t i = 0; i < Pieces(); ++i) {
    if (Kind(i) == PieceKind::kConfig) {
      // A later Config has begun, so the wanted record does not exist.
      if (seenConfigs > fileConfig) return std::nullopt;
      if (seenConfigs++ == fileConfig && record < 0) return i;
    } else if (Kind(i) == PieceKind::kAppRecord && seenConfigs == fileConfig + 1) {
      if (++seenRecords == record) return i;
    }
  }
  return std::nullopt;
}

FaultTarget Opened::Target() const {
  FaultTarget target;
  if (!fault || size < 12) return target;
  target.hasLink = true;
  target.link = fault->link;
  const std::uint32_t named = Word(fault->link);
  // The kind of what the link names, from where the link lies in its block.
  std::uint64_t length = 0;
  bool string = false;
  for (std::size_t i = Pieces(); i-- > 0;) {
    if (!IsBlock(Kind(i)) || fault->link < Offset(i) || fault->link >= Offset(i) + Size(i)) {
      continue;
    }
    const std::uint64_t field = fault->link - Offset(i);
    switch (Kind(i)) {
      case PieceKind::kConfig:
        // A Config's field 0 leads to a 28-byte record, field 4 to its name, and field 8 to the
        // next 12-byte Config.
        length = field == 0 ? 28 : 12, string = field == 4;
        break;
      case PieceKind::kAppRecord:
        length = field == 24 ? 28 : 8;
        break;
      default:
        length = 8, string = field == 0;
        break;
    }
    break;
  }
  if (length == 0 && !string) return target;  // the link lies in no block met
  if (named == 0 || named >= size) return target;
  std::uint64_t end = named + length;
  if (string) {
    // A string's length is found by scanning two-byte units up to a zero one, which is counted in:
    // three units at 40 end at 48, or at the image's end if that comes first.
    end = named;
    while (end + 2 <= size && (Byte(end) | Byte(end + 1)) != 0) end += 2;
    end = std::min<std::uint64_t>(end + 2, size);
  }
  target.inside = true;
  target.from = named;
  target.to = std::min<std::uint64_t>(end, size);
  return target;
}

void Opened::ShowAll() {
  view = View();
  view.configs.resize(loaded.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) view.configs[i] = i;
  // Marking each Config as matched by name keeps its records from being narrowed.
  view.byName.assign(loaded.size(), true);
}

void Forget() {
  CloseDatabase();
  std::remove(kDatabase);
}

void CloseDatabase() {
  opened.tree.reset();
  opened = Opened();
}

void OpenDeviceDatabase(const char* path) {
  CloseDatabase();
  opened.image = ReadBytes(path);
  const tool::ImageReport report = tool::WalkImage(opened.image, [](const tool::Piece& piece) {
    opened.words.insert(
        opened.words.end(),
        {static_cast<std::uint32_t>(piece.kind), static_cast<std::uint32_t>(piece.offset),
         static_cast<std::uint32_t>(piece.size), static_cast<std::uint32_t>(piece.padding)});
  });
  opened.size = report.size;
  opened.fault = report.fault;
  opened.configs = report.configs, opened.records = report.records;
  opened.strings = report.strings, opened.unreached = report.unreached;
  // The bytes just walked, loaded in memory as a load of the file loads
  // them. A load that memory cut short gives no tree: the page must not
  // take such a tree for the database.
  tool::WholeLoad load = tool::LoadImageWhole(opened.image.data(), opened.image.size());
  opened.tree = std::move(load.tree);
  opened.outOfMemory = load.outOfMemory;
  // `loaded` and `recordCounts` grow together, so one load-order index serves both.
  for (Config* c = opened.tree.get(); c != nullptr; c = c->next) {
    opened.loaded.push_back(c);
    std::size_t records = 0;
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) ++records;
    opened.recordCounts.push_back(records);
  }
}

}  // namespace cvcdb::web

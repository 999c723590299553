// The database the page has open: the bytes of its image walked piece by
// piece, and the tree the library loaded from them. Pieces are kept as four
// 32-bit words (kind, offset, size, padding), and every piece's fields and
// place in the tree are read again from the bytes when asked for, so that a
// large image costs little beyond the library's own tree.
#ifndef CVCDB_WEB_OPENED_H
#define CVCDB_WEB_OPENED_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_walker.h"
#include "tree.h"

namespace cvcdb::web {

// Where a piece lies in the tree, in the order the library loads the
// Configs (the order `cvcdb show` lists them); -1 for what it is not in.
struct Place {
  long config = -1;
  long record = -1;
  int list = 0;  // 0 none, 1 the first list, 2 the second
  long string = -1;
};

// What the link that breaks a limit names: the bytes it points at, clipped
// to the image; none when the image is too short to hold a link at all.
struct FaultTarget {
  bool hasLink = false;
  std::uint64_t link = 0;
  bool inside = false;  // some of the bytes it names lie in the image
  std::uint64_t from = 0, to = 0;
};

// The device database: what the page opened, saved where the library
// looks for it.
inline constexpr const char* kDatabase = "/device/windows/zrapps1.cvc";
// Where the page writes a file to open and a file to merge, and finds the
// JSON export, on the module's file system.
inline constexpr const char* kOpenIn = "/work/open.bin";
inline constexpr const char* kIncoming = "/work/incoming.cvc";
inline constexpr const char* kJsonOut = "/work/export.json";

// The largest file the page opens or merges (64 MiB): its image and the
// tree a load builds stay within what a page's memory holds.
inline constexpr std::uint64_t kLargestFile = 64ull * 1024 * 1024;

// The Configs that the tree shows after the last filter (indices in load
// order), whether each matched by its name, and the appId that the records
// of the others are narrowed to.
struct View {
  std::vector<std::size_t> configs;
  std::vector<bool> byName;
  std::optional<std::uint32_t> appId;
};

struct Opened {
  std::vector<std::uint8_t> image;
  std::vector<std::uint32_t> words;  // four a piece, in walk order
  std::uint64_t size = 0;
  std::optional<tool::ImageFault> fault;
  std::size_t configs = 0, records = 0, strings = 0;  // as the walk counted them
  std::uint64_t unreached = 0;

  tool::Tree tree;              // null when the image does not load
  bool outOfMemory = false;     // the load ran out of memory (tree is null then)
  std::vector<Config*> loaded;  // the tree's Configs, head first
  std::vector<std::size_t> recordCounts;
  View view;

  void ShowAll();  // the view of every Config

  std::size_t Pieces() const { return words.size() / 4; }
  tool::PieceKind Kind(std::size_t piece) const;
  std::uint64_t Offset(std::size_t piece) const { return words[4 * piece + 1]; }
  std::uint64_t Size(std::size_t piece) const { return words[4 * piece + 2]; }
  std::uint64_t Padding(std::size_t piece) const { return words[4 * piece + 3]; }
  std::uint8_t Byte(std::uint64_t at) const { return image[static_cast<std::size_t>(at)]; }
  std::uint32_t Word(std::uint64_t offset) const;
  tool::Piece PieceView(std::size_t piece) const;  // its fields read from the image

  Place Locate(std::size_t piece) const;
  // The piece of a Config's block (record -1) or of one of its records' blocks.
  std::optional<std::size_t> PieceOf(std::size_t config, long record) const;
  FaultTarget Target() const;
};

extern Opened opened;

// Walks and loads the device database as it now stands; a previous one is
// released first.
void OpenDeviceDatabase(const char* path);
void CloseDatabase();
// Closes it and removes its file: nothing is left to edit or download.
void Forget();
// Counts the databases opened afresh (not again after an edit): an edit
// names the one it was made for.
inline std::uint32_t openGeneration = 0;

// Drops the image that undo would bring back (web_edits.cpp): a database
// opened afresh has no edit to undo.
void ForgetUndo();

}  // namespace cvcdb::web

#endif  // CVCDB_WEB_OPENED_H

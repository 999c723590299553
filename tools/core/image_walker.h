// A database image piece by piece, in the order that a reader follows the
// links, and for an image that will not load, the limit that it breaks and
// where. `cvcdb inspect` prints it; the browser page draws it.
#ifndef CVCDB_TOOL_IMAGE_WALKER_H
#define CVCDB_TOOL_IMAGE_WALKER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unicode.h"

namespace cvcdb::tool {

enum class PieceKind { kConfig, kAppRecord, kStringNode, kNameSlot, kStringSlot };

const char* KindName(PieceKind kind);  // "Config", "AppRecord", ..., "string slot"

struct Piece {
  PieceKind kind;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;            // a block's size; a string's code units and terminator
  std::vector<std::uint32_t> words;  // a block's fields, in image order
  WideString text;                   // a string's code units
  std::uint64_t padding = 0;         // the zero half of a string slot, after `size`
};

struct ImageFault {
  std::string message;     // the limit that the link breaks, in words
  std::uint64_t link = 0;  // the offset of the link that breaks it
};

struct ImageReport {
  std::uint64_t size = 0;
  std::vector<Piece> pieces;
  std::optional<ImageFault> fault;  // none: the image is well formed
  std::size_t configs = 0, records = 0, strings = 0;
  std::uint64_t unreached = 0;  // bytes in no piece (of a well formed image)
};

// The walk stops at the first link that breaks a limit of the loader's.
ImageReport WalkImage(const std::vector<std::uint8_t>& image);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_IMAGE_WALKER_H

// A database image piece by piece, in the order that a reader follows the
// links, and for an image that will not load, the limit that it breaks and
// where. `cvcdb inspect` prints it; the browser page draws it.
#ifndef CVCDB_TOOL_IMAGE_WALKER_H
#define CVCDB_TOOL_IMAGE_WALKER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "unicode.h"

namespace cvcdb::tool {

enum class PieceKind { kConfig, kAppRecord, kStringNode, kNameSlot, kStringSlot };

const char* KindName(PieceKind kind);  // "Config", "AppRecord", ..., "string slot"

// A piece as a view of the image that holds it: its fields and its text are
// read from the image when asked for, so that a walk holds no copy of them.
struct Piece {
  PieceKind kind = PieceKind::kConfig;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;     // a block's size; a string's code units and terminator
  std::uint64_t padding = 0;  // the zero half of a string slot, after `size`
  std::span<const std::uint8_t> image;

  // A block's field `index`, in image order.
  std::uint32_t Word(std::size_t index) const;
  // A string's code units, without the terminator.
  WideString Text() const;
  std::uint64_t Units() const { return size / 2 - 1; }
};

struct ImageFault {
  std::string message;     // the limit that the link breaks, in words
  std::uint64_t link = 0;  // the offset of the link that breaks it
};

struct ImageReport {
  std::uint64_t size = 0;
  std::uint64_t pieces = 0;
  std::optional<ImageFault> fault;  // none: the image is well formed
  std::size_t configs = 0, records = 0, strings = 0;
  std::uint64_t unreached = 0;  // bytes in no piece (of a well formed image)
};

// Hands each piece, as it is met, to `met` (which may be empty). The walk
// stops at the first link that breaks a limit of the loader's.
using PieceSink = std::function<void(const Piece&)>;
ImageReport WalkImage(std::span<const std::uint8_t> image, const PieceSink& met = {});

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_IMAGE_WALKER_H

// Turns a database image in memory into a tree.
#ifndef CVCDB_STORE_IMAGE_READER_H
#define CVCDB_STORE_IMAGE_READER_H

#include <cstdint>
#include <span>

#include "cvcdb.h"
#include "store/image_verifier.h"

namespace cvcdb {

// Builds the tree of an image that CheckImage accepted, in the order that
// the loader promises: Configs reversed, records and strings as stored.
// Null, after "Out of memory!!", when a Config or its name cannot be
// allocated; nothing of the partial tree is left. `shape` is what the check
// found: in the writer's layout each string's length is where its slot
// ends, and only the image's last string is scanned for its terminator;
// otherwise every string is.
Config* BuildTreeFromImage(std::span<const std::uint8_t> image,
                           ImageShape shape = ImageShape::kOther);

}  // namespace cvcdb

#endif  // CVCDB_STORE_IMAGE_READER_H

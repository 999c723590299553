// Turns a database image in memory into a tree.
#ifndef CVCDB_STORE_IMAGE_READER_H
#define CVCDB_STORE_IMAGE_READER_H

#include <cstdint>
#include <span>

#include "cvcdb.h"

namespace cvcdb {

// Builds the tree of an image that VerifyImage accepted, in the order that
// the loader promises: Configs reversed, records and strings as stored.
// Null, after "Out of memory!!", when a Config or its name cannot be
// allocated; nothing of the partial tree is left.
Config* BuildTreeFromImage(std::span<const std::uint8_t> image);

}  // namespace cvcdb

#endif  // CVCDB_STORE_IMAGE_READER_H

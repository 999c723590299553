// Turns a database image in memory into a tree.
#ifndef CVCDB_STORE_IMAGE_READER_H
#define CVCDB_STORE_IMAGE_READER_H

#include <cstdint>
#include <span>
#include <string>

#include "cvcdb.h"

namespace cvcdb {

// Why an image is not well formed, and at which offset; for tools that explain
// a file that will not load.
struct ImageFault {
  std::string limit;         // empty when the image is well formed
  std::uint64_t offset = 0;  // where the offending block, slot or link lies
};

// Checks every limit of a well-formed image before anything follows it: at
// least one Config block; every offset followed, and the whole block or
// string it names, inside the image; every Config a name and every node a
// text, each terminated inside the image; no two blocks or strings sharing a
// byte, which also rules out chains that come back on themselves and blocks
// named by two links. Such an image builds a tree no larger than a small
// multiple of itself.
ImageFault VerifyImage(std::span<const std::uint8_t> image);

// Builds the tree of an image that VerifyImage accepted, in the order that
// the loader promises: Configs reversed, records and strings as stored.
// Null, after "Out of memory!!", when a Config or its name cannot be
// allocated; nothing of the partial tree is left.
Config* BuildTreeFromImage(std::span<const std::uint8_t> image);

}  // namespace cvcdb

#endif  // CVCDB_STORE_IMAGE_READER_H

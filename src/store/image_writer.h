// Turns a tree into a database image.
#ifndef CVCDB_STORE_IMAGE_WRITER_H
#define CVCDB_STORE_IMAGE_WRITER_H

#include <cstdint>
#include <span>

#include "cvcdb.h"

namespace cvcdb {

// The exact size of the image of `configs`, counted from the strings that the
// image will hold (not from the counts, which a list may fall short of).
// False when the image would not fit 32-bit offsets.
bool MeasureImage(const Config* configs, std::uint64_t& size);

// Lays the image out in `buffer`, whose size MeasureImage gave: Config by
// Config in list order, each block followed by its strings, without gaps.
// Every byte of the buffer is written. A missing name or text is written as
// the empty string.
void LayOutImage(const Config* configs, std::span<std::uint8_t> buffer);

}  // namespace cvcdb

#endif  // CVCDB_STORE_IMAGE_WRITER_H

// `cvcdb inspect`: a database image block by block, and for an image that
// will not load, the limit that it breaks and where.
#ifndef CVCDB_TOOL_IMAGE_WALKER_H
#define CVCDB_TOOL_IMAGE_WALKER_H

#include <cstdint>
#include <ostream>
#include <vector>

namespace cvcdb::tool {

// Prints the blocks in the order that a reader follows them. Returns true
// when the image is well formed; otherwise the last line names the fault.
bool InspectImage(const std::vector<std::uint8_t>& image, std::ostream& out);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_IMAGE_WALKER_H

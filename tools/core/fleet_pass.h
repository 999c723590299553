// The four questions that a fleet of device databases is asked, answered
// for many files in one call: whether each loads (and if not, why, with
// inspect's fault), the latest version of an application, its ROM info,
// and whether merging an update would change it. For the Python package,
// whose threads then run side by side with one call per batch of files.
#ifndef CVCDB_TOOL_FLEET_PASS_H
#define CVCDB_TOOL_FLEET_PASS_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cvcdb.h"

namespace cvcdb::tool {

struct FleetQuestions {
  std::uint32_t appId = 0;
  std::optional<std::int32_t> major;
  const Config* update = nullptr;  // none: no merge is asked
};

// The answers of the files that `names` lists (host names, each ended by a
// NUL byte), as one block:
//   uint64 files, int64 numbers[7 * files], uint16 units[]
// numbers, for each file: status (0 loaded, 1 the file cannot be read as
// an image, 2 the image does not load, 3 memory ran out), the errno of
// status 1 (or 0), the fault's link (or -1), ROM info found, latest found,
// changed by the update (1, 0, or -1 when none was asked), and a mask of
// the texts that are present (bit i for text i). units: six texts for each
// file, each ended by 0: ROM, ROM version, latest version, suite version,
// the message of a file that did not load, and inspect's fault message.
std::vector<std::uint8_t> FleetPass(std::string_view names, const FleetQuestions& questions);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_FLEET_PASS_H

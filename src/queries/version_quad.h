// VersionQuad: a Config name read as four unsigned 32-bit numbers, their
// order, their text form, and the walks that find the newest version of an
// application in a list.
#ifndef CVCDB_QUERIES_VERSION_QUAD_H
#define CVCDB_QUERIES_VERSION_QUAD_H

#include <cstddef>
#include <cstdint>

#include "cvcdb.h"

namespace cvcdb {

struct VersionQuad {
  std::uint32_t part[4] = {0, 0, 0, 0};
};

// The longest text form, "-2147483648" four times with three full stops, and
// its terminator.
inline constexpr std::size_t kVersionTextUnits = CVCDB_VERSION_TEXT_UNITS;

// Scans the name with "%d.%d.%d.%d"; components that the scan does not reach
// stay 0, and a negative number keeps its two's-complement pattern. The scan
// saturates numbers outside the signed 32-bit range. A missing name reads as
// 0.0.0.0.
VersionQuad ReadVersionQuad(const WideChar* name);

// Component by component, each compared as unsigned; equal is not newer.
bool IsNewerVersion(const VersionQuad& candidate, const VersionQuad& current);

// "%d.%d.%d.%d", or "%d.%d.%d" when the fourth component is 0; each component
// prints as a signed decimal. Writes at most kVersionTextUnits code units.
void FormatVersionQuad(const VersionQuad& quad, WideChar* buffer);

// Walks every record of every Config in list order. A record matches when
// its appId equals appId, or does once its bit 31 is cleared. For each match,
// best becomes its Config's version when that is newer. Returns 1 when a
// record matched, else 0.
std::int32_t FindLatestVersion(const Config* configs, std::uint32_t appId, VersionQuad& best);

// The same walk, counting only matches whose version has the major number
// `major` as its first component.
std::int32_t FindLatestVersionOfMajor(const Config* configs, std::uint32_t appId,
                                      std::int32_t major, VersionQuad& best);

}  // namespace cvcdb

#endif  // CVCDB_QUERIES_VERSION_QUAD_H

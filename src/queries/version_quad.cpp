/*
 * Finds the highest version of an application in a list of Configs. Both finders run Walk, which
 * reads the version from the name of the Config that holds a matching record and keeps the highest
 * in best. The caller's best is also the starting value: only a newer version replaces it.
 */
#include "queries/version_quad.h"

#include "platform/wide_string.h"

namespace cvcdb {
namespace {

bool MatchesApp(std::uint32_t recordId, std::uint32_t appId) {
  // Bit 31 is ignored on the record's side only: record 0x80000012 matches application 0x12, but
  // record 0x12 does not match application 0x80000012.
  return recordId == appId || (recordId & 0x7FFFFFFFu) == appId;
}

// The walk shared by both finders; `counts` decides whether a matching
// record's version takes part.
template <class Counts>
std::int32_t Walk(const Config* configs, std::uint32_t appId, VersionQuad& best, Counts counts) {
  std::int32_t found = 0;
  for (const Config* config = configs; config != nullptr; config = config->next) {
    for (const AppRecord* record = config->records; record != nullptr; record = record->next) {
      if (!MatchesApp(record->appId, appId)) continue;
      const VersionQuad version = ReadVersionQuad(config->name);
      if (!counts(version)) continue;
      if (IsNewerVersion(version, best)) best = version;
      // Set even when best stays as it was, so a record under a Config without a readable version
      // still counts as found.
      found = 1;
    }
  }
  return found;
}

}  // namespace

VersionQuad ReadVersionQuad(const WideChar* name) {
  VersionQuad quad;
  if (name == nullptr) return quad;
  // Parts that the scan does not reach stay 0: "5.2" reads as 5.2.0.0.
  std::int32_t values[4] = {0, 0, 0, 0};
  std::int32_t* outs[4] = {&values[0], &values[1], &values[2], &values[3]};
  platform::WideScan(name, CVCDB_WIDE("%d.%d.%d.%d"), outs, 4);
  for (int i = 0; i < 4; ++i) quad.part[i] = static_cast<std::uint32_t>(values[i]);
  return quad;
}

bool IsNewerVersion(const VersionQuad& candidate, const VersionQuad& current) {
  for (int i = 0; i < 4; ++i) {
    if (candidate.part[i] != current.part[i]) return candidate.part[i] > current.part[i];
  }
  return false;
}

void FormatVersionQuad(const VersionQuad& quad, WideChar* buffer) {
  // Reverses the cast in ReadVersionQuad: a part read as -1 prints as -1, although it compares as
  // 4294967295.
  const auto component = [&quad](int i) { return static_cast<std::int32_t>(quad.part[i]); };
  if (quad.part[3] != 0) {
    platform::WidePrint(buffer, kVersionTextUnits, CVCDB_WIDE("%d.%d.%d.%d"),
                        {component(0), component(1), component(2), component(3)});
  } else {
    platform::WidePrint(buffer, kVersionTextUnits, CVCDB_WIDE("%d.%d.%d"),
                        {component(0), component(1), component(2)});
  }
}

std::int32_t FindLatestVersion(const Config* configs, std::uint32_t appId, VersionQuad& best) {
  return Walk(configs, appId, best, [](const VersionQuad&) { return true; });
}

std::int32_t FindLatestVersionOfMajor(const Config* configs, std::uint32_t appId,
                                      std::int32_t major, VersionQuad& best) {
  return Walk(configs, appId, best, [major](const VersionQuad& version) {
    return version.part[0] == static_cast<std::uint32_t>(major);
  });
}

}  // namespace cvcdb

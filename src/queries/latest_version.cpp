// GetLatestVersionStr and GetLatestVersionStrEx: the newest installed version
// of an application and of its suite, from the device database.
#include <optional>

#include "cvcdb.h"
#include "cvcdb_host.h"
#include "queries/version_quad.h"
#include "store/tree.h"

namespace cvcdb {
namespace {

// Every identifier with bit 31, bit 5 or bit 6 set belongs to the suite
// 0x80000060; all others to 0x80000F9F.
std::uint32_t SuiteIdFor(std::uint32_t appId) {
  return (appId & 0x80000060u) != 0 ? 0x80000060u : 0x80000F9Fu;
}

std::int32_t Find(const Config* configs, std::uint32_t appId, std::optional<std::int32_t> major,
                  VersionQuad& best) {
  return major ? FindLatestVersionOfMajor(configs, appId, *major, best)
               : FindLatestVersion(configs, appId, best);
}

// The answer of both calls for a loaded tree, which is only read.
std::int32_t LatestVersionsIn(const Config* tree, std::uint32_t appId,
                              std::optional<std::int32_t> major, WideChar* versionOut,
                              WideChar* suiteVersionOut) {
  VersionQuad best;
  const std::int32_t found = Find(tree, appId, major, best);
  // Written even when nothing was found; it then reads 0.0.0.
  FormatVersionQuad(best, versionOut);
  suiteVersionOut[0] = 0;
  VersionQuad suiteBest;
  if (Find(tree, SuiteIdFor(appId), major, suiteBest) != 0) {
    FormatVersionQuad(suiteBest, suiteVersionOut);
  }
  return found;
}

std::int32_t LatestVersions(std::uint32_t appId, std::optional<std::int32_t> major,
                            WideChar* versionOut, WideChar* suiteVersionOut) {
  Config* tree = OpenDatabase(nullptr);
  if (tree == nullptr) return 0;
  const std::int32_t found = LatestVersionsIn(tree, appId, major, versionOut, suiteVersionOut);
  ReleaseConfigList(&tree);
  return found;
}

}  // namespace
}  // namespace cvcdb

extern "C" {

int32_t GetLatestVersionStr(uint32_t appId, WideChar* versionOut,
                            WideChar* suiteVersionOut) noexcept {
  return cvcdb::LatestVersions(appId, std::nullopt, versionOut, suiteVersionOut);
}

int32_t GetLatestVersionStrEx(uint32_t appId, int32_t major, WideChar* versionOut,
                              WideChar* suiteVersionOut) noexcept {
  return cvcdb::LatestVersions(appId, major, versionOut, suiteVersionOut);
}

#if defined(CVCDB_HOST_EMULATION)
int32_t CvcdbLatestVersionIn(const Config* configs, uint32_t appId, const int32_t* major,
                             WideChar* versionOut, WideChar* suiteVersionOut) CVCDB_NOEXCEPT {
  if (major == nullptr) {
    return cvcdb::LatestVersionsIn(configs, appId, std::nullopt, versionOut, suiteVersionOut);
  }
  return cvcdb::LatestVersionsIn(configs, appId, *major, versionOut, suiteVersionOut);
}
#endif

}  // extern "C"

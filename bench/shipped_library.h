// The shipped shared library, loaded as a program loads it, so that the
// benchmarks time the calls that users make: through the dynamic linker,
// with the allocations and releases of the shared object.
#ifndef CVCDB_BENCH_SHIPPED_LIBRARY_H
#define CVCDB_BENCH_SHIPPED_LIBRARY_H

#include "cvcdb.h"
#include "cvcdb_host.h"

namespace cvcdb::bench {

struct ShippedLibrary {
  decltype(&::OpenDatabase) OpenDatabase;
  decltype(&::SaveDatabase) SaveDatabase;
  decltype(&::FreeDatabase) FreeDatabase;
  decltype(&::MergeDatabase) MergeDatabase;
  decltype(&::RemoveApps) RemoveApps;
  decltype(&::GetLatestVersionStr) GetLatestVersionStr;
  decltype(&::GetROMInfo) GetROMInfo;
  decltype(&::CvcdbSetDeviceRoot) CvcdbSetDeviceRoot;
};

// Loads the library once (its path is fixed at build time); aborts when it
// cannot.
const ShippedLibrary& Shipped();

}  // namespace cvcdb::bench

#endif  // CVCDB_BENCH_SHIPPED_LIBRARY_H

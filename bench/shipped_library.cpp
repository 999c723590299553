/*
 * Opens the shared library at run time and looks up its functions by name, giving the benchmarks a
 * table of pointers to call through. A missing library or symbol ends the program with the
 * linker's message.
 */
#include "shipped_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace cvcdb::bench {
namespace {

template <class Function>
void Resolve(void* library, const char* name, Function& function) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "%s: %s\n", CVCDB_SHIPPED_LIBRARY, ::dlerror());
    std::abort();
  }
  function = reinterpret_cast<Function>(symbol);
}

ShippedLibrary Load() {
  // RTLD_NOW binds the library's functions here, so that no timed call pays for it.
  void* library = ::dlopen(CVCDB_SHIPPED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    std::abort();
  }
  ShippedLibrary shipped{};
  Resolve(library, "OpenDatabase", shipped.OpenDatabase);
  Resolve(library, "SaveDatabase", shipped.SaveDatabase);
  Resolve(library, "FreeDatabase", shipped.FreeDatabase);
  Resolve(library, "MergeDatabase", shipped.MergeDatabase);
  Resolve(library, "RemoveApps", shipped.RemoveApps);
  Resolve(library, "GetLatestVersionStr", shipped.GetLatestVersionStr);
  Resolve(library, "GetROMInfo", shipped.GetROMInfo);
  Resolve(library, "CvcdbSetDeviceRoot", shipped.CvcdbSetDeviceRoot);
  return shipped;
}

}  // namespace

const ShippedLibrary& Shipped() {
  // Loaded on the first call and never closed, so the pointers stay valid until exit.
  static const ShippedLibrary shipped = Load();
  return shipped;
}

}  // namespace cvcdb::bench

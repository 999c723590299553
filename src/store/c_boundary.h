// Where C++ meets the C interface: nothing may throw across it. The only
// exception that the library raises is std::bad_alloc from working memory;
// RAII has given everything back by the time it arrives here, and the call
// fails as it does when a buffer of the heap cannot be had.
#ifndef CVCDB_STORE_C_BOUNDARY_H
#define CVCDB_STORE_C_BOUNDARY_H

#include <new>

#include "platform/device_services.h"
#include "platform/allocation_failures.h"
#include "store/tree_copy.h"

namespace cvcdb {

template <class Result, class Call>
Result FailCleanlyOnOutOfMemory(Result failed, Call call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    platform::NoteAllocationFailure();
    platform::ShowErrorBox(OutOfMemoryText());
  } catch (...) {
  }
  return failed;
}

}  // namespace cvcdb

#endif  // CVCDB_STORE_C_BOUNDARY_H

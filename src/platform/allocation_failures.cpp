#include "platform/allocation_failures.h"

namespace cvcdb::platform {
namespace {

// Per thread, so that a caller learns of its own calls' failures alone.
thread_local std::int64_t failures = 0;

}  // namespace

void NoteAllocationFailure() noexcept { ++failures; }

std::int64_t AllocationFailures() noexcept { return failures; }

std::int64_t TakeAllocationFailures() noexcept {
  const std::int64_t taken = failures;
  failures = 0;
  return taken;
}

}  // namespace cvcdb::platform

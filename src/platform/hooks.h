// The state behind the host hooks of cvcdb_host.h, shared by every platform:
// the device root, the error-box sink, and the failures that tests inject
// into the heap and into writes. Each is safe to use from any thread.
#ifndef CVCDB_PLATFORM_HOOKS_H
#define CVCDB_PLATFORM_HOOKS_H

#include <string>

#include "cvcdb.h"

namespace cvcdb::platform::hooks {

// The folder set with SetDeviceRoot, without trailing separators; "" when
// none is set.
std::string DeviceRoot();

// Hands an error box to the sink; false when no sink is set.
bool SendToSink(const WideChar* caption, const WideChar* text);

// Counts one allocation of the heap and tells whether it is to fail.
bool AllocationFails();
void NoteAllocated();
void NoteReleased();

bool WritesFail();

// While on, every new heap block is filled with 0xA5 before it is handed
// out, so that a test sees any byte that the library forgets to write.
void SetScribble(bool on);
bool Scribble();

}  // namespace cvcdb::platform::hooks

#endif  // CVCDB_PLATFORM_HOOKS_H

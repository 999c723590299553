// Host emulation: the state behind cvcdb_host.h, with which a desktop build
// stands a folder for the device's file system and takes the error boxes
// that a device would show. It is built where CVCDB_HOST_EMULATION is set
// (every POSIX build, and the test variant on Windows); elsewhere device
// paths are used as they stand and every error box goes to the screen.
#ifndef CVCDB_PLATFORM_EMULATION_H
#define CVCDB_PLATFORM_EMULATION_H

#include "cvcdb.h"
#include "platform/working_memory.h"

namespace cvcdb::platform::emulation {

#if defined(CVCDB_HOST_EMULATION)

// Appends the folder set with CvcdbSetDeviceRoot (without trailing
// separators; nothing when none is set) to `out`. False when the last
// setting could not be stored: device paths then name no file at all rather
// than a file below some other folder.
bool AppendDeviceRoot(WorkingString& out);

// Hands an error box to the sink; false when no sink is set.
bool SendToSink(const WideChar* caption, const WideChar* text);

#else

inline bool AppendDeviceRoot(WorkingString& /*out*/) { return true; }
inline bool SendToSink(const WideChar* /*caption*/, const WideChar* /*text*/) { return false; }

#endif

}  // namespace cvcdb::platform::emulation

#endif  // CVCDB_PLATFORM_EMULATION_H

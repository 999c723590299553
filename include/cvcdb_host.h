/*
 * Hooks of the host build, for development and tests on a desktop.
 *
 * On the host the library runs against a folder that stands for the device's
 * file system, and these calls let a test drive every failure path. All of
 * them are safe to call from any thread.
 */
#ifndef CVCDB_HOST_H
#define CVCDB_HOST_H

#include "cvcdb.h"

/* The shared library of a host build exports the hooks. A Windows DLL
 * exports only the functions of cvcdb.h; there the hooks are in the static
 * library, for tests. */
#if defined(_WIN32)
#define CVCDB_HOST_API
#else
#define CVCDB_HOST_API CVCDB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A device path (one that begins with a backslash) resolves to hostFolder
 * followed by the path, backslashes turned into slashes. Null or "" means the
 * host's own root. Any other path is a host path, used as it stands. */
CVCDB_HOST_API void SetDeviceRoot(const char* hostFolder);

/* Receives every error box instead of the screen (or stderr). */
typedef void (*ErrorBoxSink)(const WideChar* caption, const WideChar* text, void* context);

/* Routes every error box to sink; null restores the default. */
CVCDB_HOST_API void SetErrorBoxSink(ErrorBoxSink sink, void* context);

/* From this call on, the nth allocation of the library's heap fails (1 = the
 * next one); with persistent non-zero, that one and every later one fail.
 * nth 0 turns failures off. */
CVCDB_HOST_API void FailAllocation(int64_t nth, int32_t persistent);

/* While on, every write to a file writes nothing, as on a full disk. */
CVCDB_HOST_API void FailWrites(int32_t on);

/* The blocks of the library's heap allocated and not yet released. */
CVCDB_HOST_API int64_t CountLiveBlocks(void);

#ifdef __cplusplus
}
#endif

#endif /* CVCDB_HOST_H */

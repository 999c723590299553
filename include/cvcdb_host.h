/*
 * Host emulation of the host (desktop) build.
 *
 * On a desktop the library runs against a folder that stands for the
 * device's file system, and its error boxes can go to the program instead of
 * the screen or stderr. These calls are safe to use from any thread.
 *
 * The POSIX shared library exports them beside the functions of cvcdb.h. A
 * Windows DLL exports only the functions of cvcdb.h: there these calls are
 * in the test variant of the library alone.
 */
#ifndef CVCDB_HOST_H
#define CVCDB_HOST_H

#include "cvcdb.h"

#if defined(_WIN32)
#define CVCDB_HOST_API
#else
#define CVCDB_HOST_API CVCDB_API
#endif

/* The default database path needs this many code units, terminator included. */
#define CVCDB_PATH_UNITS 260

#ifdef __cplusplus
extern "C" {
#endif

/* A device path (one that begins with a backslash) resolves to hostFolder
 * followed by the path, backslashes turned into slashes. Null or "" means the
 * host's own root. Any other path is a host path, used as it stands.
 *
 * On POSIX a path's UTF-16 becomes the UTF-8 bytes of the host's name, with
 * one escape: a lone code unit from 0xDC80 to 0xDCFF stands for the byte
 * from 0x80 to 0xFF that it names (0xDC00 + byte). So a name that is not
 * UTF-8 is passed with each byte outside a valid sequence written that way.
 * When SaveDatabase returns 0 there, errno holds the reason that the failing
 * system call gave (it is left as it was when the save refused the target by
 * its own rules: a directory, device, FIFO or socket, or a file with more
 * than one hard link). */
CVCDB_HOST_API void CVCDB_CALL CvcdbSetDeviceRoot(const char* hostFolder) CVCDB_NOEXCEPT;

/* Receives every error box instead of the screen (or stderr). */
typedef void (*CvcdbErrorBoxSink)(const WideChar* caption, const WideChar* text, void* context);

/* Routes every error box to sink; null restores the default. */
CVCDB_HOST_API void CVCDB_CALL CvcdbSetErrorBoxSink(CvcdbErrorBoxSink sink,
                                                    void* context) CVCDB_NOEXCEPT;

/* Writes the device path of the default database into buffer, which must
 * hold CVCDB_PATH_UNITS code units: "zrapps1.cvc" in "\IPSM\windows" if that
 * folder exists (below the device root), else in "\Storage\windows" if that
 * exists, else in "\windows". It is what OpenDatabase and SaveDatabase use
 * for a null path, chosen anew on each call. */
CVCDB_HOST_API void CVCDB_CALL CvcdbDefaultDatabasePath(WideChar* buffer) CVCDB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CVCDB_HOST_H */

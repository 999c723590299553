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

#include <stddef.h>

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
 *
 * When SaveDatabase returns 0, errno says why. The save refuses these by its
 * own rules, and touches nothing:
 *   EISDIR  the path names a directory;
 *   EINVAL  a FIFO, socket or device (on Windows: NUL, CON, \.\...);
 *   EMLINK  a file with more than one hard link, whose other names would
 *           keep the old content;
 *   ELOOP   a loop of symbolic links, or more than the 40 that Linux follows;
 *   EACCES  a file that the saver may not write (on Windows a read-only
 *           file), or a link that the kernel does not follow for the saver
 *           (fs.protected_symlinks), as it would not for a load either.
 * Otherwise (POSIX) errno is the reason that the failing system call gave:
 * ENOENT for a folder that does not exist, EACCES for one that the saver may
 * not write, EROFS, ENOSPC or EIO, EWOULDBLOCK when other saves of the same
 * database held every name of its fresh file for more than ten seconds, or
 * the reason that the flush after the replace failed. On Windows errno is
 * EBUSY when another program held the file open without letting it be
 * replaced for the five seconds that the save waits, and otherwise the
 * POSIX errno nearest to the system's error (ENOENT, ENAMETOOLONG, EACCES,
 * ENOSPC, EROFS, else EIO).
 *
 * A save on POSIX follows symbolic links as the kernel follows them for a
 * load and replaces the file that the last one names (a dangling link gets
 * the file that it names); the link stays. The new file keeps the old one's
 * mode, owner and group, and its extended attributes with its access ACL
 * (and no ACL where it had none, whatever the folder's default ACL), as far
 * as the saver may set them: a saver that is not root keeps its own
 * name as owner, and the old group where it belongs to it; an attribute that
 * it may not set (trusted.*, security.*) is left out without a word.
 *
 * What a process that dies while saving can leave: nothing while the new
 * image is written where Linux offers unnamed files (O_TMPFILE); otherwise,
 * and in the moment of the rename, one fresh file beside the database named
 * ".cvcdb-", 16 hex digits and a digit from 0 to 3 (four names fixed for
 * each database). It stays until the next save of that database, which
 * removes it. On Windows that fresh file is named after the database with
 * ".new-", the saver's process id, "-" and a number; the next save of the
 * database removes every such file whose process has ended. A save through
 * a dangling
 * link creates the file that the link names, empty, before it renames the
 * new content over it; a death in between leaves that empty file, which
 * loads as no database.
 *
 * A load builds at most CVCDB_BUILD_BUDGET_CEILING (1 GiB, cvcdb.h) of the
 * device's tree, whatever the file's size: a file that would build more
 * loads as null before anything of it is built. */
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

/* How many allocations of the library failed on the calling thread since the
 * last call, which starts the count again at 0. A load or a merge that runs
 * out of memory does not always fail as a whole: a string whose node or text
 * cannot be allocated is left out of its list without a message, so the
 * tree that OpenDatabase, CvcdbLoadImage or MergeDatabase hands back may hold
 * less than its source. A program that must not keep or save such a tree
 * calls this before the load or merge (to start from 0) and after it; any
 * count but 0 means the tree may be partial. Failures that a call reports
 * itself (a null tree after "Out of memory!!") are counted too. */
CVCDB_HOST_API int64_t CVCDB_CALL CvcdbTakeAllocationFailures(void) CVCDB_NOEXCEPT;

/* Loads a database image held in memory, as OpenDatabase loads a file with
 * these bytes: the same checks, the same build budget and the same tree (the
 * Configs reversed). Null when the bytes are no database, when size is
 * below 12 bytes or above 4 GiB - 1, or when memory runs out. The bytes are
 * only read, and may be released once the call returns. */
CVCDB_HOST_API Config* CVCDB_CALL CvcdbLoadImage(const void* bytes, size_t size) CVCDB_NOEXCEPT;

/* The image that SaveDatabase would write for configs, byte for byte, in one
 * block of the library's heap that the caller releases with CvcdbFreeImage;
 * *size receives its length. Null (and *size 0) with errno EINVAL for a
 * null tree, EFBIG for a tree whose image would pass 4 GiB, and ENOMEM
 * (after "Out of memory!!") when memory runs out. The tree is only read. */
CVCDB_HOST_API void* CVCDB_CALL CvcdbImageOf(const Config* configs, size_t* size) CVCDB_NOEXCEPT;

/* Releases an image from CvcdbImageOf; null is accepted. */
CVCDB_HOST_API void CVCDB_CALL CvcdbFreeImage(void* image) CVCDB_NOEXCEPT;

/* GetLatestVersionStr (major null) or GetLatestVersionStrEx (*major) asked of
 * a loaded tree instead of the device database: the same walk and rule, and
 * buffers of CVCDB_VERSION_TEXT_UNITS code units written as they write them
 * (versionOut reads "0.0.0" when nothing is found, suiteVersionOut is empty
 * when the suite has no version). 1 when the application has a version,
 * else 0. The tree is only read. */
CVCDB_HOST_API int32_t CVCDB_CALL CvcdbLatestVersionIn(const Config* configs, uint32_t appId,
                                                       const int32_t* major, WideChar* versionOut,
                                                       WideChar* suiteVersionOut) CVCDB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CVCDB_HOST_H */

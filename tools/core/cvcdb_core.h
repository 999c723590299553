/*
 * libcvcdb_core: what the tool, the browser page and the Python package
 * share, for programs that are not C++: the tool's JSON of a tree both
 * ways, the check that a load or a merge built its whole tree, the
 * sentences that say why a file did not load or was not saved, the report
 * of `cvcdb inspect --json`, and a tree read or built in one call.
 *
 * It calls libcvcdb (cvcdb.h, cvcdb_host.h), which a program loads first.
 * Every function may be called from any thread; none lets an exception
 * out. Texts are UTF-8, NUL-terminated, in blocks that CvcdbCoreFree
 * releases; a null text means that memory ran out (errno ENOMEM).
 */
#ifndef CVCDB_CORE_H
#define CVCDB_CORE_H

#include <stddef.h>
#include <stdint.h>

#include "cvcdb.h"

#if defined(_WIN32)
#define CVCDB_CORE_API
#else
#define CVCDB_CORE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Releases a block that a function of this library returned; null is accepted. */
CVCDB_CORE_API void CvcdbCoreFree(void* block) CVCDB_NOEXCEPT;

/* A host name or argument for a message, as the tool shows it: its UTF-8
 * as it stands, each byte outside a valid sequence as \xNN and control
 * characters escaped. */
CVCDB_CORE_API char* CvcdbCoreShowName(const char* name) CVCDB_NOEXCEPT;

/* Reads JSON text as `cvcdb import` reads it and builds its tree, Configs
 * in the order of the text (the order SaveDatabase writes), into *tree
 * (null for no Config). 1 when done; 0 with *message (released with
 * CvcdbCoreFree) saying where the JSON is wrong in the tool's words
 * ("line 1, column 33 (byte 32): ...", "configs[0].name: ...") or
 * "Out of memory!!", and *tree null. */
CVCDB_CORE_API int32_t CvcdbCoreImportJson(const char* text, size_t size, Config** tree,
                                           char** message) CVCDB_NOEXCEPT;

/* The text that `cvcdb export` prints for a loaded tree (Configs reversed
 * back to file order), final line end included; *size gets its bytes. */
CVCDB_CORE_API char* CvcdbCoreExportJson(const Config* loaded, size_t* size) CVCDB_NOEXCEPT;

/* The whole-tree check around a load or a merge on this thread: Begin
 * before it, IsWhole after it; 0 when an allocation of the library failed
 * in between, so that the tree may lack a record or a string. */
CVCDB_CORE_API void CvcdbCoreBeginWholeTree(void) CVCDB_NOEXCEPT;
CVCDB_CORE_API int32_t CvcdbCoreTreeIsWhole(void) CVCDB_NOEXCEPT;

/* MergeDatabase with the whole-tree check: its result, *changed 1 when the
 * target's content changed (new Configs, records or strings; overwritten
 * values), *whole 0 when an allocation failed on the way. */
CVCDB_CORE_API int32_t CvcdbCoreMerge(Config** target, Config* incoming, int32_t* changed,
                                      int32_t* whole) CVCDB_NOEXCEPT;

/* FreeDatabase of *head, and *head null, in one step. */
CVCDB_CORE_API void CvcdbCoreFreeTree(Config** head) CVCDB_NOEXCEPT;

/* Why the host file at `path` (its bytes) does not load, as the tool says
 * it, named `shown` (shown with its odd bytes as \xNN): "no such file",
 * "cannot be read: REASON", "is a directory", "not a regular file (a
 * device, FIFO or socket)", "larger than the 4294967295 bytes that a load
 * accepts"; null when none of these stands in the way (then the content
 * is at fault: see CvcdbCoreWhyImageNotLoaded). *reason receives the errno
 * that fits (ENOENT, EACCES, EISDIR, ...) or 0. */
CVCDB_CORE_API char* CvcdbCoreWhyNotLoaded(const char* path, const char* shown,
                                           int32_t* reason) CVCDB_NOEXCEPT;

/* Why image bytes named `shown` do not load: "NAME: malformed: LIMIT (the
 * link at offset N)" as `cvcdb inspect` says it, or "NAME: not a database
 * that loads" when the walk finds every link within the limits. */
CVCDB_CORE_API char* CvcdbCoreWhyImageNotLoaded(const void* image, size_t size,
                                                const char* shown) CVCDB_NOEXCEPT;

/* Why SaveDatabase to `path` failed with errno `reason`, as the tool says
 * it: "NAME: could not be written: it has 2 hard links, whose other names
 * would keep the old content", ... With `replaced` (the file at path is
 * another one than before the save: the rename was done, the flush of
 * the folder after it failed) the line says that the file holds the new
 * content. *reasonAt receives where the reason starts in the line. */
CVCDB_CORE_API char* CvcdbCoreWhyNotSaved(const char* path, const char* shown, int32_t reason,
                                          int32_t replaced, size_t* reasonAt) CVCDB_NOEXCEPT;

/* `cvcdb inspect --json` of image bytes named `shown`, on one line:
 * {file, size, wellFormed, configs, records, strings, unreached, fault:
 * {message, link} or null, pieces}; the pieces only with `pieces`. */
CVCDB_CORE_API char* CvcdbCoreInspectJson(const void* image, size_t size, const char* shown,
                                          int32_t pieces, size_t* length) CVCDB_NOEXCEPT;

/* GetROMInfo with buffers as long as any text it may copy: 1 found, 0 not;
 * *rom and *version receive the texts that the call wrote (released with
 * CvcdbCoreFree), null for a buffer it left unwritten. -1 when memory ran
 * out. */
CVCDB_CORE_API int32_t CvcdbCoreRomInfo(Config* configs, uint32_t appId, WideChar** rom,
                                        WideChar** version) CVCDB_NOEXCEPT;

/* A tree as one flat block, and a tree built from one:
 *   uint64 n, uint64 u, uint32 numbers[n], uint16 units[u]
 * numbers: the count of Configs; for each, its count of records; for each
 * record appId, features, firstCount, secondCount (two's complement), the
 * lengths of its first and second list; then the count of texts that are
 * null and their indexes. units: every text in order (a Config's name,
 * then its records' first and second strings), each ended by 0.
 * CvcdbCoreTreeBlock gives the block of a tree (*size its bytes);
 * CvcdbCoreBuildTree the tree of a block, blocks from FreeDatabase's heap,
 * a name block twice the size its name needs, as the library's own. Null
 * with errno EINVAL for a block that does not hold its counts, ENOMEM
 * when memory runs out (nothing is left behind). */
CVCDB_CORE_API void* CvcdbCoreTreeBlock(const Config* configs, size_t* size) CVCDB_NOEXCEPT;
CVCDB_CORE_API Config* CvcdbCoreBuildTree(const void* block, size_t size) CVCDB_NOEXCEPT;

/* The questions of a fleet, asked of each host file that `names` lists
 * (`size` bytes: names each ended by a NUL byte) in one call: whether it
 * loads, and why not (the words of CvcdbCoreWhyNotLoaded and
 * CvcdbCoreWhyImageNotLoaded, and inspect's fault); for one that loads,
 * CvcdbLatestVersionIn of `appId` (with *major when not null), GetROMInfo
 * of `appId`, and with `update` whether merging it would change the tree
 * (merged into the call's own copy: the file stays as it is). One block,
 * *length its bytes:
 *   uint64 files, int64 numbers[7 * files], uint16 units[]
 * numbers of each file: status (0 loaded, 1 the file cannot be read as an
 * image, 2 the image does not load, 3 memory ran out), the errno of status
 * 1 (or 0), the fault's link (or -1), ROM info found, latest found,
 * changed (1, 0, or -1 when no update was given), and a mask of the texts
 * present (bit i: text i). units: six texts of each file, each ended by
 * 0: ROM, ROM version, latest version, suite version, the sentence of a
 * file that did not load, inspect's fault. Null when memory ran out. */
CVCDB_CORE_API void* CvcdbCoreFleetPass(const char* names, size_t size, uint32_t appId,
                                        const int32_t* major, const Config* update,
                                        size_t* length) CVCDB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CVCDB_CORE_H */

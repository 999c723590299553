/*
 * Fault injection of the test variant of cvcdb (the static library
 * cvcdb_testing). The shipped libraries do not have these functions; this
 * header is not installed.
 *
 * Every request that can fail on purpose is numbered within its kind from
 * the call that arms that kind: heap blocks of the tree (and the file and
 * image buffers), working memory (path strings, the loader's scratch, the
 * writer's string lengths, file state), and file steps.
 */
#ifndef CVCDB_TESTING_H
#define CVCDB_TESTING_H

#include "cvcdb_host.h"

#ifdef __cplusplus
extern "C" {
#endif

/* From this call on, the nth allocation of the library's heap fails (1 = the
 * next one); with persistent non-zero, that one and every later one fail.
 * nth 0 turns failures off. Resets CvcdbFaultsFired. */
void CvcdbFailAllocation(int64_t nth, int32_t persistent);

/* The same for the library's working memory, whose failure the library
 * reports as running out of memory. Resets CvcdbFaultsFired. */
void CvcdbFailWorkingMemory(int64_t nth, int32_t persistent);

/* While on, every write to a file writes nothing, as on a full disk. */
void CvcdbFailWrites(int32_t on);

/* While on, flushing a written file to disk fails. */
void CvcdbFailSyncs(int32_t on);

/* While on, putting a fresh file in the target's place is refused. */
void CvcdbFailReplaces(int32_t on);

/* While on, flushing a folder after a replace fails with EIO, as does every
 * other way of putting the replace on disk. */
void CvcdbFailFolderSyncs(int32_t on);

/* While on, a save names its fresh file from the start, as where the system
 * offers no unnamed files (O_TMPFILE on Linux). */
void CvcdbFailUnnamedFiles(int32_t on);

/* Receives the name of each step that a save takes on a file, once the step
 * is done: "create" (the fresh file, named from the start) or
 * "create-unnamed" (without a name), "write", "flush" (the data to disk),
 * "link" (the unnamed file given its name), "rename" (the fresh file put in
 * the target's place), "unlink" (a fresh file removed after a failure),
 * "reclaim" (the fresh file of a save that died removed), "flush-folder"
 * (the folder flushed) or "flush-filesystem" (its file system flushed, where
 * the folder may not be opened). */
typedef void (*CvcdbFileStepHook)(const char* step, void* context);

/* Sends every step to hook, with context; null turns it off. */
void CvcdbOnFileStep(CvcdbFileStepHook hook, void* context);

/* How many requests failed on purpose since the last CvcdbFailAllocation or
 * CvcdbFailWorkingMemory call. A sweep that arms the nth request and sees
 * nothing fire has passed the last one. */
int64_t CvcdbFaultsFired(void);

/* The blocks of the library's heap allocated and not yet released. */
int64_t CvcdbCountLiveBlocks(void);

/* While on, every new heap block is filled with 0xA5 before it is handed out,
 * so that a test sees any byte that the library forgets to write. */
void CvcdbScribble(int32_t on);

#ifdef __cplusplus
}
#endif

#endif /* CVCDB_TESTING_H */

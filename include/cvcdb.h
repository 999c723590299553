/*
 * cvcdb: the configuration database of the handheld application family.
 *
 * The database is a list of configurations (Config), each named by a product
 * version such as 5.2.1059.0 and holding one record (AppRecord) per
 * application. Trees cross this interface as plain linked structures whose
 * fields callers read directly; their field order and widths are part of the
 * interface.
 *
 * Every block of a tree comes from the library's heap and is released only
 * by the library. A tree that a caller builds and hands to FreeDatabase,
 * DeleteConfig, MergeDatabase or RemoveApps must therefore come from that
 * heap too: the C heap (malloc) on POSIX hosts, the process heap
 * (HeapAlloc(GetProcessHeap(), ...)) on Windows.
 *
 * Results are 1 for success and 0 for failure, a pointer or null, or nothing.
 * Text goes into buffers of 16-bit code units that the caller provides; no
 * size is passed, and each function says how large its buffers must be. No
 * function takes a lock (but for the lock that a POSIX save holds on its own
 * fresh file, which only another save of the same database waits for) or
 * keeps state between calls, and none throws.
 *
 * The header is C99 (it needs <stdint.h>) and compiles as C++ too.
 */
#ifndef CVCDB_H
#define CVCDB_H

#include <stdint.h>

/* CVCDB_API marks the exported functions; a build that links the library in
 * some other way may define it before including this header. */
#ifndef CVCDB_API
#if defined(_WIN32)
#if defined(CVCDB_STATIC)
#define CVCDB_API
#elif defined(CVCDB_BUILDING)
#define CVCDB_API __declspec(dllexport)
#else
#define CVCDB_API __declspec(dllimport)
#endif
#else
#define CVCDB_API __attribute__((visibility("default")))
#endif
#endif

/* The calling convention of the exported functions is pinned, so that a
 * caller compiled with another default still calls them correctly. DllMain
 * has the platform loader's convention. */
#if defined(_WIN32)
#define CVCDB_CALL __cdecl
#define CVCDB_ENTRY_CALL __stdcall
#else
#define CVCDB_CALL
#define CVCDB_ENTRY_CALL
#endif

/* C++ callers may rely on it: no exported function throws. */
#ifdef __cplusplus
#define CVCDB_NOEXCEPT noexcept
#else
#define CVCDB_NOEXCEPT
#endif

/* The code units, terminator included, that a version text may need: four
 * signed 32-bit decimals of up to 11 code units each and three full stops.
 * GetLatestVersionStr and GetLatestVersionStrEx need buffers of this size. */
#define CVCDB_VERSION_TEXT_UNITS 48

/* What a load may build, in bytes of the device's tree (12 bytes a Config, 28
 * a record, 8 a node, 2 bytes a code unit of a text and 4 of a name):
 * CVCDB_BUILD_BUDGET_MULTIPLE times the file's size, never less than
 * CVCDB_BUILD_BUDGET_FLOOR and never more than CVCDB_BUILD_BUDGET_CEILING
 * (1 GiB), whatever the file's size. A file whose links would build more,
 * which only a file that names its strings many times over or a file of over
 * 1 GiB can, loads as null, and nothing of it is built. */
#define CVCDB_BUILD_BUDGET_MULTIPLE 66
#define CVCDB_BUILD_BUDGET_FLOOR (66 * 1024)
#define CVCDB_BUILD_BUDGET_CEILING (1024 * 1024 * 1024)

#ifdef __cplusplus
extern "C" {
#endif

/* One UTF-16 code unit: wchar_t where that is 16 bits, char16_t elsewhere
 * (in C, char16_t is uint_least16_t, the same 16-bit type). */
#if defined(_WIN32)
typedef wchar_t WideChar;
#elif defined(__cplusplus)
typedef char16_t WideChar;
#else
typedef uint_least16_t WideChar;
#endif

/* One string of a record's list. The node owns its text. */
typedef struct StringNode {
  WideChar* text;
  struct StringNode* next;
} StringNode;

/* One application's record within a Config. A count equals the length of its
 * list; a count below 1 stands for an empty list. A list may be shorter than
 * its count (a copy that ran out of memory, or a file that held fewer). */
typedef struct AppRecord {
  uint32_t appId;
  uint32_t features;
  int32_t firstCount;
  int32_t secondCount;
  StringNode* firstList;
  StringNode* secondList;
  struct AppRecord* next;
} AppRecord;

/* One configuration, named by a product version. Owns its name and records. */
typedef struct Config {
  AppRecord* records;
  WideChar* name;
  struct Config* next;
} Config;

/* Compile-time checks of the layout. They work in C and C++ alike. */
typedef char cvcdb_widechar_is_16_bits[sizeof(WideChar) == 2 ? 1 : -1];
typedef char cvcdb_config_layout[(sizeof(void*) != 4 || sizeof(Config) == 12) ? 1 : -1];
typedef char cvcdb_record_layout[(sizeof(void*) != 4 || sizeof(AppRecord) == 28) ? 1 : -1];
typedef char cvcdb_node_layout[(sizeof(void*) != 4 || sizeof(StringNode) == 8) ? 1 : -1];

/* Loads a database file into a new tree that the caller owns and releases with
 * FreeDatabase. A null path means the device database at its default place;
 * an empty path gives null at once. The Configs come in the reverse of their
 * order in the file; records and strings keep theirs. Null when the file is
 * missing or is not a regular file, cannot be read, breaks a limit of the
 * format, or when memory runs out for the file's buffer, a Config or a
 * Config's name ("Out of memory!!" is shown then). Memory that runs out
 * further down does not make it null: a record that cannot be allocated is
 * left out of its Config (with "Out of memory!!"), and a string whose node or
 * text cannot be allocated is left out of its list without a message, so the
 * tree returned then holds less than the file. A host program learns of
 * that from CvcdbTakeAllocationFailures (cvcdb_host.h). */
CVCDB_API Config* CVCDB_CALL OpenDatabase(const WideChar* path) CVCDB_NOEXCEPT;

/* Writes the tree as a database image, in list order, replacing the file as a
 * whole: a failed save leaves the previous file as it was. A null path means
 * the default place. The tree is only read. 1 once the new content is in the
 * file's place and that place is on disk, so that it survives a power cut:
 * after the replace the folder is flushed (on Linux, where the saver may
 * write the folder but not read it, its whole file system), and where the
 * system offers no way to flush it the replace alone gives 1. 0 when configs
 * is null, when memory runs out or the disk is full (with "Out of memory!!"
 * or "Run out of disk space!!"), and, without a message, when the file cannot
 * be created or replaced, and when that last flush fails: then alone the new
 * content may already be in place, but may not survive a power cut. */
CVCDB_API int32_t CVCDB_CALL SaveDatabase(const WideChar* path, Config* configs) CVCDB_NOEXCEPT;

/* Releases a whole list. 1 when a list was released, 0 for null. */
CVCDB_API int32_t CVCDB_CALL FreeDatabase(Config* configs) CVCDB_NOEXCEPT;

/* Releases the records of one Config; the Config, its name and its place in
 * its list stay. */
CVCDB_API void CVCDB_CALL DeleteConfig(Config* config) CVCDB_NOEXCEPT;

/* The Config's own name block (not a copy), or null. */
CVCDB_API WideChar* CVCDB_CALL GetVersionString(Config* config) CVCDB_NOEXCEPT;

/* The library entry: needs no set-up and always reports success. */
CVCDB_API int32_t CVCDB_ENTRY_CALL DllMain(void* module, uint32_t reason,
                                           void* reserved) CVCDB_NOEXCEPT;

/* Folds incoming into the list behind target: adds copies of the Configs and
 * records that target lacks (at the head of their lists) and overwrites
 * records with the same appId where they stand. incoming is only read and
 * must share no node with target.
 * 1 when the merge ran to the end of incoming. 0 when an argument is null, or
 * when a new Config or the block for its name could not be allocated: the
 * merge stops there, keeping what it merged before. A record or string that
 * cannot be copied does not stop the merge and still gives 1: a record that
 * cannot be allocated is left out (with "Out of memory!!"), and a string list
 * that runs out of memory ends shorter than its count (no message). */
CVCDB_API int32_t CVCDB_CALL MergeDatabase(Config** target, Config* incoming) CVCDB_NOEXCEPT;

/* In the Configs of major version `major`, removes removeId's records whose
 * two counts are both 0, then the Configs of that version left empty. */
CVCDB_API void CVCDB_CALL RemoveApps(Config** head, uint32_t removeId,
                                     int32_t major) CVCDB_NOEXCEPT;

/* Changes oldId into newId throughout the device database, saving it only
 * when a record changed. 1 when the database could be loaded (whether or not
 * the save succeeded), 0 otherwise. When memory ran out during the load, so
 * that the tree may lack a string or a record of the file, nothing is saved
 * (the result is still 1; CvcdbTakeAllocationFailures tells a host). */
CVCDB_API int32_t CVCDB_CALL ConvertConfiguration(uint32_t oldId, uint32_t newId) CVCDB_NOEXCEPT;

/* The newest installed version of appId and of its suite, as text. Each
 * buffer must hold CVCDB_VERSION_TEXT_UNITS code units, and neither may be
 * null. 1 when appId was found. With no database, 0 and neither buffer is
 * written. */
CVCDB_API int32_t CVCDB_CALL GetLatestVersionStr(uint32_t appId, WideChar* versionOut,
                                                 WideChar* suiteVersionOut) CVCDB_NOEXCEPT;

/* As GetLatestVersionStr, looking only at versions of major version `major`. */
CVCDB_API int32_t CVCDB_CALL GetLatestVersionStrEx(uint32_t appId, int32_t major,
                                                   WideChar* versionOut,
                                                   WideChar* suiteVersionOut) CVCDB_NOEXCEPT;

/* The ROM information string of appId's newest record in configs, and that
 * Config's name as stored. 1 when a record with a non-zero first count was
 * found. Neither buffer may be null, and each must hold a whole string with
 * its terminator: romOut the longest text among the first firstCount strings
 * of every record of appId in configs, versionOut the longest Config name of
 * configs. A buffer is written only when a newer record supplies it. */
CVCDB_API int32_t CVCDB_CALL GetROMInfo(Config* configs, uint32_t appId, WideChar* romOut,
                                        WideChar* versionOut) CVCDB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CVCDB_H */

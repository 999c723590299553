/*
 * cvcdb: the configuration database of the handheld application family.
 *
 * The database is a list of configurations (Config), each named by a product
 * version such as 5.2.1059.0 and holding one record (AppRecord) per
 * application. Trees cross this interface as plain linked structures whose
 * fields callers read directly; their field order and widths are part of the
 * interface. Every block of a tree comes from the library's heap (the C heap
 * on the host) and is released only by the library.
 *
 * Results are 1 for success and 0 for failure, a pointer or null, or nothing.
 * Text goes into buffers of 16-bit code units that the caller provides.
 */
#ifndef CVCDB_H
#define CVCDB_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(CVCDB_STATIC)
#define CVCDB_API
#elif defined(CVCDB_BUILDING)
#define CVCDB_API __declspec(dllexport)
#else
#define CVCDB_API __declspec(dllimport)
#endif
#define CVCDB_ENTRY_CALL __stdcall
#else
#define CVCDB_API __attribute__((visibility("default")))
#define CVCDB_ENTRY_CALL
#endif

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

/* Compile-time checks of the layout. They work in C89 and C++ alike. */
typedef char cvcdb_widechar_is_16_bits[sizeof(WideChar) == 2 ? 1 : -1];
typedef char cvcdb_config_layout[(sizeof(void*) != 4 || sizeof(Config) == 12) ? 1 : -1];
typedef char cvcdb_record_layout[(sizeof(void*) != 4 || sizeof(AppRecord) == 28) ? 1 : -1];
typedef char cvcdb_node_layout[(sizeof(void*) != 4 || sizeof(StringNode) == 8) ? 1 : -1];

/* Loads a database file into a new tree that the caller owns and releases with
 * FreeDatabase. A null path means the device database at its default place.
 * Null when the file is missing, unreadable, malformed or memory runs out. */
CVCDB_API Config* OpenDatabase(const WideChar* path);

/* Writes the tree as a database image, replacing the file as a whole: a failed
 * save leaves the previous file as it was. A null path means the default
 * place. 1 when written, 0 otherwise. The tree is only read. */
CVCDB_API int32_t SaveDatabase(const WideChar* path, Config* configs);

/* Releases a whole list. 1 when a list was released, 0 for null. */
CVCDB_API int32_t FreeDatabase(Config* configs);

/* Releases the records of one Config; the Config, its name and its place in
 * its list stay. */
CVCDB_API void DeleteConfig(Config* config);

/* The Config's own name block (not a copy), or null. */
CVCDB_API WideChar* GetVersionString(Config* config);

/* The library entry: needs no set-up and always reports success. */
CVCDB_API int32_t CVCDB_ENTRY_CALL DllMain(void* module, uint32_t reason, void* reserved);

/* Folds incoming into the list behind target: adds missing Configs and
 * records, overwrites records with the same appId. incoming is only read.
 * 1 when merged to the end, 0 when an argument is null or memory ran out. */
CVCDB_API int32_t MergeDatabase(Config** target, Config* incoming);

/* In the Configs of major version `major`, removes removeId's records whose
 * two counts are both 0, then the Configs of that version left empty. */
CVCDB_API void RemoveApps(Config** head, uint32_t removeId, int32_t major);

/* Changes oldId into newId throughout the device database, saving it only
 * when a record changed. 1 when the database could be loaded, 0 otherwise. */
CVCDB_API int32_t ConvertConfiguration(uint32_t oldId, uint32_t newId);

/* The newest installed version of appId and of its suite, as text. Each
 * buffer must hold 48 code units. 1 when appId was found. */
CVCDB_API int32_t GetLatestVersionStr(uint32_t appId, WideChar* versionOut,
                                      WideChar* suiteVersionOut);

/* As GetLatestVersionStr, looking only at versions of major version `major`. */
CVCDB_API int32_t GetLatestVersionStrEx(uint32_t appId, int32_t major, WideChar* versionOut,
                                        WideChar* suiteVersionOut);

/* The ROM information string of appId's newest record in configs, and that
 * Config's name as stored. 1 when a record with a non-zero first count was
 * found. */
CVCDB_API int32_t GetROMInfo(Config* configs, uint32_t appId, WideChar* romOut,
                             WideChar* versionOut);

#ifdef __cplusplus
}
#endif

#endif /* CVCDB_H */

/* A C11 program built against an installed cvcdb alone: it saves a database,
 * loads it, merges it into an empty list, saves that, asks the newest version
 * and releases everything. The first argument is the folder that stands for
 * the device: on POSIX the host emulation's device root; on Windows, whose
 * libraries have no host emulation and whose device paths name the root of
 * the current drive, the root of a drive (subst, or a Wine drive letter). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cvcdb.h>
#include <cvcdb_version.h>

#if CVCDB_VERSION_NUMBER < 300
#error "cvcdb 0.3 or later is needed"
#endif

#ifdef _WIN32
#include <direct.h>
#include <windows.h>

static int EnterDevice(const char* folder) { return _chdir(folder) == 0; }

/* Trees that the library takes come from the process heap. */
static void* Zeroed(size_t count, size_t size) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}
#else
#include <cvcdb_host.h>

static int EnterDevice(const char* folder) {
  CvcdbSetDeviceRoot(folder);
  return 1;
}

static void* Zeroed(size_t count, size_t size) { return calloc(count, size); }
#endif

static WideChar* Text(const char* ascii, size_t factor) {
  size_t length = strlen(ascii);
  WideChar* text = Zeroed((length + 1) * factor, sizeof(WideChar));
  for (size_t i = 0; i < length; ++i) text[i] = (WideChar)(unsigned char)ascii[i];
  return text;
}

static void Path(WideChar* out, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != 0; ++i) out[i] = (WideChar)(unsigned char)ascii[i];
  out[i] = 0;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!EnterDevice(argv[1])) return 3;
  StringNode* node = Zeroed(1, sizeof *node);
  AppRecord* record = Zeroed(1, sizeof *record);
  Config* config = Zeroed(1, sizeof *config);
  node->text = Text("5.2.1059 ROM", 1);
  record->appId = 0x10;
  record->firstCount = 1;
  record->firstList = node;
  config->name = Text("5.2.1059.0", 2);
  config->records = record;

  WideChar file[64];
  Path(file, "\\windows\\incoming.cvc");
  if (SaveDatabase(file, config) != 1) return 10;
  Config* incoming = OpenDatabase(file);
  if (incoming == NULL) return 11;
  Config* merged = NULL;
  if (MergeDatabase(&merged, incoming) != 1) return 12;
  if (SaveDatabase(NULL, merged) != 1) return 13;
  WideChar version[CVCDB_VERSION_TEXT_UNITS], suite[CVCDB_VERSION_TEXT_UNITS];
  if (GetLatestVersionStr(0x10, version, suite) != 1) return 14;
  WideChar expected[CVCDB_VERSION_TEXT_UNITS];
  Path(expected, "5.2.1059");
  if (memcmp(version, expected, 9 * sizeof(WideChar)) != 0) return 15;
  FreeDatabase(merged);
  FreeDatabase(incoming);
  FreeDatabase(config);
  printf("cvcdb %s: ok\n", CVCDB_VERSION_STRING);
  return 0;
}

/* A C99 program on the public header and the shared library alone: it builds
 * a tree of its own, saves it, loads it back, merges it into a second tree,
 * asks for the ROM information and releases everything. The first argument
 * is the database file to use. Blocks that the library may release come from
 * its heap: the C heap, or the process heap on Windows. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvcdb.h"

#if defined(_WIN32)
#include <windows.h>
static void* Allocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }
#else
static void* Allocate(size_t bytes) { return calloc(1, bytes); }
#endif

static WideChar* Text(const char* ascii, size_t factor) {
  size_t length = strlen(ascii);
  WideChar* text = Allocate((length + 1) * factor * sizeof(WideChar));
  size_t i;
  for (i = 0; i <= length; ++i) text[i] = (WideChar)(unsigned char)ascii[i];
  return text;
}

static Config* OneConfig(const char* name, uint32_t appId, const char* rom) {
  StringNode* node = Allocate(sizeof *node);
  AppRecord* record = Allocate(sizeof *record);
  Config* config = Allocate(sizeof *config);
  node->text = Text(rom, 1);
  record->appId = appId;
  record->firstCount = 1;
  record->firstList = node;
  config->name = Text(name, 2);
  config->records = record;
  return config;
}

static int Same(const WideChar* text, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != 0; ++i) {
    if (text[i] != (WideChar)(unsigned char)ascii[i]) return 0;
  }
  return text[i] == 0;
}

static int failures = 0;

static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "c_caller: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  WideChar path[1024];
  WideChar rom[32];
  WideChar version[32];
  Config* built;
  Config* loaded;
  Config* target;
  size_t i;
  if (argc < 2 || strlen(argv[1]) >= 1024) return 2;
  for (i = 0; i <= strlen(argv[1]); ++i) path[i] = (WideChar)(unsigned char)argv[1][i];

  built = OneConfig("5.2.1059.7", 16, "5.2 ROM");
  Check(SaveDatabase(path, built) == 1, "save failed");
  Check(FreeDatabase(built) == 1, "release of the built tree failed");

  loaded = OpenDatabase(path);
  Check(loaded != NULL, "load failed");
  if (loaded == NULL) return 1;
  Check(loaded->records != NULL && loaded->records->appId == 16, "wrong record");
  Check(GetVersionString(loaded) == loaded->name, "wrong name");

  target = OneConfig("4.0", 32, "4.0 ROM");
  Check(MergeDatabase(&target, loaded) == 1, "merge failed");
  Check(target != NULL && Same(target->name, "5.2.1059.7"), "the new Config is not at the head");
  Check(GetROMInfo(target, 16, rom, version) == 1, "ROM information not found");
  Check(Same(rom, "5.2 ROM") && Same(version, "5.2.1059.7"), "wrong ROM information");

  Check(FreeDatabase(loaded) == 1 && FreeDatabase(target) == 1, "release failed");
  Check(FreeDatabase(NULL) == 0, "release of null");
  return failures == 0 ? 0 : 1;
}

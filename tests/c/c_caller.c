/* A C11 program on the public header and the shared library: it saves a
 * small tree that it built with malloc, loads it back, asks for the newest
 * version and releases everything. The first argument is a scratch folder
 * that stands for the device. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "cvcdb.h"
#include "cvcdb_host.h"

static WideChar* Wide(const char* ascii, size_t unitsPerChar) {
  size_t length = strlen(ascii);
  WideChar* text = malloc((length + 1) * unitsPerChar * sizeof(WideChar));
  size_t i;
  for (i = 0; i <= length; ++i) text[i] = (WideChar)(unsigned char)ascii[i];
  return text;
}

static int Check(int condition, const char* what) {
  if (!condition) fprintf(stderr, "c_caller: %s\n", what);
  return condition ? 0 : 1;
}

int main(int argc, char** argv) {
  char folder[4096];
  Config* config;
  AppRecord* record;
  StringNode* node;
  Config* loaded;
  int64_t live;
  int failures = 0;
  if (argc < 2) return 2;
  mkdir(argv[1], 0755);
  snprintf(folder, sizeof folder, "%s/windows", argv[1]);
  mkdir(folder, 0755);
  SetDeviceRoot(argv[1]);

  node = calloc(1, sizeof *node);
  node->text = Wide("ab", 1);
  record = calloc(1, sizeof *record);
  record->appId = 16;
  record->firstCount = 1;
  record->firstList = node;
  config = calloc(1, sizeof *config);
  config->name = Wide("5.2.1059.7", 2);
  config->records = record;

  failures += Check(SaveDatabase(NULL, config) == 1, "save failed");
  failures += Check(FreeDatabase(config) == 1, "free failed");
  /* The library counts only the blocks that it allocated itself. */
  live = CountLiveBlocks();
  loaded = OpenDatabase(NULL);
  failures += Check(loaded != NULL, "load failed");
  if (loaded != NULL) {
    failures += Check(loaded->records != NULL && loaded->records->appId == 16, "wrong record");
    failures += Check(GetVersionString(loaded) == loaded->name, "wrong name");
    failures += Check(FreeDatabase(loaded) == 1, "free of the loaded tree failed");
  }
  failures += Check(CountLiveBlocks() == live, "blocks left allocated");
  failures += Check(DllMain(NULL, 1, NULL) == 1, "library entry failed");
  return failures == 0 ? 0 : 1;
}

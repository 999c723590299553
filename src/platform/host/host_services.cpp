// The host's storage probe, message box and heap. The heap is the C heap, so
// that a tree that a caller builds with malloc can be released here.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/device_services.h"
#include "platform/hooks.h"
#include "platform/host/device_root.h"
#include "platform/host/utf8.h"
#include "platform/wide_string.h"

namespace cvcdb::platform {

bool FolderExists(const WideChar* path) {
  struct stat info;
  return ::stat(host::ResolvePath(path).c_str(), &info) == 0;
}

// Without a screen, a message box is one line on stderr.
void ShowErrorBox(const WideChar* text) {
  static const WideChar caption[] = CVCDB_WIDE("Error");
  if (hooks::SendToSink(caption, text)) return;
  std::fprintf(stderr, "%s: %s\n", host::ToUtf8(caption).c_str(), host::ToUtf8(text).c_str());
}

void* HeapAllocate(std::size_t bytes) {
  if (hooks::AllocationFails()) return nullptr;
  return hooks::NoteAllocated(std::malloc(bytes != 0 ? bytes : 1), bytes);
}

void HeapRelease(void* block) {
  if (block == nullptr) return;
  std::free(block);
  hooks::NoteReleased();
}

}  // namespace cvcdb::platform

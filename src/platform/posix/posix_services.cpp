// The host's storage probe, message box and heap. The heap is the C heap, so
// that a tree that a caller builds with malloc can be released here.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/allocation_failures.h"
#include "platform/device_services.h"
#include "platform/emulation.h"
#include "platform/fault_injection.h"
#include "platform/posix/device_paths.h"
#include "platform/posix/utf8.h"
#include "platform/wide_string.h"

namespace cvcdb::platform {

bool FolderExists(const WideChar* path) {
  const WorkingString hostPath = posix::ResolvePath(path);
  struct stat info;
  return !hostPath.empty() && ::stat(hostPath.c_str(), &info) == 0;
}

// Without a screen, a message box is one line on stderr. It takes no memory,
// since it may be reporting that there is none, and it leaves errno as the
// failure that it reports left it.
void ShowErrorBox(const WideChar* text) {
  const int reason = errno;
  static const WideChar caption[] = CVCDB_WIDE("Error");
  if (!emulation::SendToSink(caption, text)) {
    posix::PutUtf8(caption, stderr);
    std::fputs(": ", stderr);
    posix::PutUtf8(text, stderr);
    std::fputc('\n', stderr);
  }
  errno = reason;
}

void* HeapAllocate(std::size_t bytes) {
  void* block = fault::HeapAllocationFails() ? nullptr : std::malloc(bytes != 0 ? bytes : 1);
  if (block == nullptr) NoteAllocationFailure();
  return fault::NoteAllocated(block, bytes);
}

void HeapRelease(void* block) {
  if (block == nullptr) return;
  std::free(block);
  fault::NoteReleased();
}

}  // namespace cvcdb::platform

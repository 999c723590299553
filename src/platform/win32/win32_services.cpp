// The storage probe, message box and heap on the Win32 calls of the device's
// core library.
#include <windows.h>

#include "platform/allocation_failures.h"
#include "platform/device_services.h"
#include "platform/emulation.h"
#include "platform/fault_injection.h"
#include "platform/wide_string.h"
#include "platform/win32/device_paths.h"

namespace cvcdb::platform {

bool FolderExists(const WideChar* path) {
  const auto resolved = win32::ResolvePath(path);
  return !resolved.empty() && ::GetFileAttributesW(resolved.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A modal box with no owner window, the caption "Error" and one OK button.
void ShowErrorBox(const WideChar* text) {
  static const WideChar caption[] = CVCDB_WIDE("Error");
  if (emulation::SendToSink(caption, text)) return;
  ::MessageBoxW(nullptr, text, caption, MB_OK);
}

void* HeapAllocate(std::size_t bytes) {
  void* block = fault::HeapAllocationFails() ? nullptr : ::HeapAlloc(::GetProcessHeap(), 0, bytes != 0 ? bytes : 1);
  if (block == nullptr) NoteAllocationFailure();
  return fault::NoteAllocated(block, bytes);
}

void HeapRelease(void* block) {
  if (block == nullptr) return;
  ::HeapFree(::GetProcessHeap(), 0, block);
  fault::NoteReleased();
}

}  // namespace cvcdb::platform

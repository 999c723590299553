// The device services: the few operations of the device's core library that
// the rest of the library relies on (storage probe, files, message box, heap).
// Each platform implements this interface in a folder of its own; nothing here
// names a type of any one operating system. The wide-string helpers are
// portable and live in wide_string.h.
#ifndef CVCDB_PLATFORM_DEVICE_SERVICES_H
#define CVCDB_PLATFORM_DEVICE_SERVICES_H

#include <cstddef>
#include <cstdint>

#include "cvcdb.h"
#include "platform/working_memory.h"

namespace cvcdb::platform {

// True when the storage probe finds something at `path`. Only existence
// matters, as with the device's file-attributes query.
bool FolderExists(const WideChar* path);

// A modal message box with the caption "Error" and one OK button.
void ShowErrorBox(const WideChar* text);

// The heap that every block of a tree comes from. HeapAllocate yields null
// on failure; HeapRelease accepts null. (Working memory, which no tree holds,
// comes from working_memory.h.)
void* HeapAllocate(std::size_t bytes);
void HeapRelease(void* block);

// Both file classes keep their platform's state behind a pointer to working
// memory, so that nothing here names a type of one operating system; their
// constructors throw std::bad_alloc when that memory cannot be had.

// A file opened for reading in binary mode; closed when destroyed.
class FileReader {
 public:
  explicit FileReader(const WideChar* path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool IsOpen() const;
  // The file's size in bytes; false when it cannot be told.
  bool TellSize(std::uint64_t& size);
  // Reads `bytes` bytes in one call; false when fewer arrived.
  bool ReadAll(void* buffer, std::size_t bytes);

 private:
  struct State;
  WorkingPtr<State> state_;
};

// Replaces a file as a whole. The new content goes to a fresh file beside the
// target; Commit flushes it to disk and puts it in the target's place in one
// atomic step, so that the target holds either its old content or the new
// one at every moment. Dropped without Commit, the fresh file is removed and
// the target stays as it was.
class FileReplacer {
 public:
  explicit FileReplacer(const WideChar* path);
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  bool IsOpen() const;
  // Writes the whole buffer as one element; false when it did not all go.
  bool Write(const void* data, std::size_t bytes);

  enum class CommitResult { kDone, kWriteFailed, kReplaceFailed, kNotDurable };
  // Flushes the written data to disk (kWriteFailed when the disk refuses it),
  // renames the fresh file over the target (kReplaceFailed when that is
  // refused) and makes the rename survive a power cut (kNotDurable when the
  // flush that would fails: the new content is in place, but may not stay).
  CommitResult Commit();

 private:
  struct State;
  WorkingPtr<State> state_;
};

}  // namespace cvcdb::platform

#endif  // CVCDB_PLATFORM_DEVICE_SERVICES_H

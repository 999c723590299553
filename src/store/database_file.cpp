// OpenDatabase and SaveDatabase: one read of the whole file into one buffer,
// and one image built in one buffer and put in place as a whole.
#include "store/database_file.h"

#include <cerrno>
#include <cstdint>
#include <span>

#include "cvcdb_host.h"
#include "platform/device_services.h"
#include "platform/wide_string.h"
#include "store/c_boundary.h"
#include "store/image_format.h"
#include "store/image_reader.h"
#include "store/image_verifier.h"
#include "store/image_writer.h"
#include "store/tree_copy.h"

namespace cvcdb {
namespace {

using HeapBuffer = HeapImage;

HeapBuffer AllocateBuffer(std::size_t bytes) {
  return HeapBuffer(static_cast<std::uint8_t*>(platform::HeapAllocate(bytes)));
}

const WideChar* kFileName = CVCDB_WIDE("zrapps1.cvc");

// Reads the whole file into a heap buffer. Null when the file cannot be read
// whole; "Out of memory!!" when the buffer cannot be had.
HeapBuffer ReadWholeFile(const WideChar* path, std::size_t& size) {
  platform::FileReader reader(path);
  if (!reader.IsOpen()) return nullptr;
  std::uint64_t fileSize = 0;
  if (!reader.TellSize(fileSize)) return nullptr;
  // A file that cannot hold an image, or whose offsets could not reach all of
  // it, is no database; it is refused before any memory is spent on it.
  if (!MayHoldImage(fileSize)) return nullptr;
  size = static_cast<std::size_t>(fileSize);
  HeapBuffer buffer = AllocateBuffer(size);
  if (!buffer) {
    platform::ShowErrorBox(OutOfMemoryText());
    return nullptr;
  }
  if (!reader.ReadAll(buffer.get(), size)) return nullptr;
  return buffer;
}

Config* Open(const WideChar* path) {
  WideChar defaultPath[kPathUnits];
  if (path == nullptr) {
    DefaultDatabasePath(defaultPath);
    path = defaultPath;
  } else if (path[0] == 0) {
    return nullptr;
  }
  std::size_t size = 0;
  HeapBuffer buffer = ReadWholeFile(path, size);
  if (!buffer) return nullptr;
  return LoadImage(std::span<const std::uint8_t>(buffer.get(), size));
}

std::int32_t Save(const WideChar* path, const Config* configs) {
  if (configs == nullptr) return 0;
  std::size_t size = 0;
  HeapImage buffer = BuildImage(configs, size);
  if (!buffer) return 0;

  WideChar defaultPath[kPathUnits];
  if (path == nullptr) {
    DefaultDatabasePath(defaultPath);
    path = defaultPath;
  }
  platform::FileReplacer file(path);
  if (!file.IsOpen()) return 0;
  const bool written = file.Write(buffer.get(), size);
  buffer.reset();
  using Commit = platform::FileReplacer::CommitResult;
  const Commit committed = written ? file.Commit() : Commit::kWriteFailed;
  if (committed == Commit::kWriteFailed) {
    platform::ShowErrorBox(CVCDB_WIDE("Run out of disk space!!"));
  }
  return committed == Commit::kDone ? 1 : 0;
}

}  // namespace

bool MayHoldImage(std::uint64_t size) {
  return size >= image::kConfigBlockBytes && size <= image::kMaxImageBytes && size <= SIZE_MAX;
}

Config* LoadImage(std::span<const std::uint8_t> image) {
  if (!MayHoldImage(image.size())) return nullptr;
  const ImageShape shape = CheckImage(image);
  if (shape == ImageShape::kMalformed) return nullptr;
  return BuildTreeFromImage(image, shape);
}

HeapImage BuildImage(const Config* configs, std::size_t& size) {
  size = 0;
  ImageLayout layout;
  if (!layout.Measure(configs)) {
    errno = EFBIG;
    return nullptr;
  }
  const auto bytes = static_cast<std::size_t>(layout.Size());
  HeapBuffer buffer = AllocateBuffer(bytes);
  if (!buffer) {
    errno = ENOMEM;
    platform::ShowErrorBox(OutOfMemoryText());
    return nullptr;
  }
  layout.LayOut(configs, std::span<std::uint8_t>(buffer.get(), bytes));
  size = bytes;
  return buffer;
}

void DefaultDatabasePath(WideChar* buffer) {
  const WideChar* format = CVCDB_WIDE("\\windows\\%s");
  if (platform::FolderExists(CVCDB_WIDE("\\IPSM\\windows"))) {
    format = CVCDB_WIDE("\\IPSM\\windows\\%s");
  } else if (platform::FolderExists(CVCDB_WIDE("\\Storage\\windows"))) {
    format = CVCDB_WIDE("\\Storage\\windows\\%s");
  }
  platform::WidePrint(buffer, kPathUnits, format, {kFileName});
}

}  // namespace cvcdb

extern "C" {

Config* OpenDatabase(const WideChar* path) noexcept {
  return cvcdb::FailCleanlyOnOutOfMemory<Config*>(nullptr, [&] { return cvcdb::Open(path); });
}

int32_t SaveDatabase(const WideChar* path, Config* configs) noexcept {
  return cvcdb::FailCleanlyOnOutOfMemory(0, [&] { return cvcdb::Save(path, configs); });
}

#if defined(CVCDB_HOST_EMULATION)
void CvcdbDefaultDatabasePath(WideChar* buffer) noexcept {
  buffer[0] = 0;
  cvcdb::FailCleanlyOnOutOfMemory(0, [&] {
    cvcdb::DefaultDatabasePath(buffer);
    return 1;
  });
}
#endif

}  // extern "C"

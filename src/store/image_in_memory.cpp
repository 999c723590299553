// The host's in-memory load and save: an image given as bytes becomes a
// tree as a file's content does, and a tree becomes the bytes that a save
// would write, without a file on either side.
#include <cerrno>
#include <cstdint>
#include <span>

#include "cvcdb_host.h"
#include "store/c_boundary.h"
#include "store/database_file.h"

#if defined(CVCDB_HOST_EMULATION)

extern "C" {

Config* CvcdbLoadImage(const void* bytes, size_t size) CVCDB_NOEXCEPT {
  if (bytes == nullptr) return nullptr;
  return cvcdb::FailCleanlyOnOutOfMemory<Config*>(nullptr, [&] {
    return cvcdb::LoadImage(std::span(static_cast<const std::uint8_t*>(bytes), size));
  });
}

void* CvcdbImageOf(const Config* configs, size_t* size) CVCDB_NOEXCEPT {
  if (size == nullptr) return nullptr;
  *size = 0;
  if (configs == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  errno = ENOMEM;  // what a failure of working memory leaves
  return cvcdb::FailCleanlyOnOutOfMemory<void*>(nullptr, [&]() -> void* {
    std::size_t bytes = 0;
    cvcdb::HeapImage image = cvcdb::BuildImage(configs, bytes);
    if (image) *size = bytes;
    return image.release();
  });
}

void CvcdbFreeImage(void* image) CVCDB_NOEXCEPT { cvcdb::platform::HeapRelease(image); }

}  // extern "C"

#endif  // CVCDB_HOST_EMULATION

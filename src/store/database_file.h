// Where the device database lives, and loading and saving it.
#ifndef CVCDB_STORE_DATABASE_FILE_H
#define CVCDB_STORE_DATABASE_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "cvcdb.h"
#include "platform/device_services.h"

namespace cvcdb {

inline constexpr std::size_t kPathUnits = 260;

// "zrapps1.cvc" in the first of "\IPSM\windows" and "\Storage\windows" that
// exists, else in "\windows". Formed anew on every call.
void DefaultDatabasePath(WideChar* buffer);

struct HeapDeleter {
  void operator()(void* block) const { platform::HeapRelease(block); }
};
// A buffer of the library's heap: a file read whole, or an image built.
using HeapImage = std::unique_ptr<std::uint8_t[], HeapDeleter>;

// True when `size` bytes can be a database image at all: a Config block at
// least, and offsets that reach every byte.
bool MayHoldImage(std::uint64_t size);

// The tree of an image in memory, checked and built as a file's content is.
// Null when the image is malformed, when it would build more than the
// loader's budget, or when a Config or its name cannot be allocated (after
// "Out of memory!!"). Working memory: std::bad_alloc.
Config* LoadImage(std::span<const std::uint8_t> image);

// The image that a save writes for `configs`, exactly, in a heap buffer of
// `size` bytes. Null when the image would not fit 32-bit offsets, or when
// the buffer cannot be allocated (after "Out of memory!!"). Working memory:
// std::bad_alloc.
HeapImage BuildImage(const Config* configs, std::size_t& size);

}  // namespace cvcdb

#endif  // CVCDB_STORE_DATABASE_FILE_H

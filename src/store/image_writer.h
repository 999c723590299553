// Turns a tree into a database image, in two steps: measure, then lay out.
#ifndef CVCDB_STORE_IMAGE_WRITER_H
#define CVCDB_STORE_IMAGE_WRITER_H

#include <cstdint>
#include <span>

#include "cvcdb.h"
#include "platform/working_memory.h"

namespace cvcdb {

class ImageLayout {
 public:
  // Walks the tree once for the exact size of its image, counted from the
  // strings that the image will hold (not from the counts, which a list may
  // fall short of), and keeps each string's length for LayOut. False when
  // the image would not fit 32-bit offsets. The lengths are working memory:
  // std::bad_alloc when it runs out.
  bool Measure(const Config* configs);

  std::uint64_t Size() const { return size_; }

  // Lays the image of the measured tree out in `buffer` of Size() bytes:
  // Config by Config in list order, each block followed by its strings,
  // without gaps. Every byte is written. A missing name or text is written as
  // the empty string.
  void LayOut(const Config* configs, std::span<std::uint8_t> buffer) const;

 private:
  std::uint64_t size_ = 0;
  platform::WorkingVector<std::uint32_t> lengths_;  // of every string, in layout order
};

}  // namespace cvcdb

#endif  // CVCDB_STORE_IMAGE_WRITER_H

#include "store/image_verifier.h"

#include <algorithm>

#include "platform/working_memory.h"

#include "store/image_format.h"

namespace cvcdb {
namespace {

using namespace image;

// Which bytes of the image some block or string already occupies.
class ByteClaims {
 public:
  explicit ByteClaims(std::size_t size) : size_(size), bits_(size / 64 + 1, 0) {}

  // Claims [begin, begin + length); false when it leaves the image or meets
  // a byte claimed before.
  bool Claim(std::uint64_t begin, std::uint64_t length) {
    if (length > size_ || begin > size_ - length) return false;
    const std::uint64_t bit = begin % 64;
    if (bit + length <= 64) {  // the common case: a block within one word
      const std::uint64_t mask = (length == 64 ? ~0ull : (1ull << length) - 1) << bit;
      std::uint64_t& word = bits_[begin / 64];
      if ((word & mask) != 0) return false;
      word |= mask;
      return true;
    }
    const std::uint64_t end = begin + length;
    for (std::uint64_t i = begin; i < end;) {
      const std::uint64_t at = i % 64;
      const std::uint64_t run = std::min<std::uint64_t>(64 - at, end - i);
      const std::uint64_t mask = (run == 64 ? ~0ull : (1ull << run) - 1) << at;
      std::uint64_t& word = bits_[i / 64];
      if ((word & mask) != 0) return false;
      word |= mask;
      i += run;
    }
    return true;
  }

 private:
  std::uint64_t size_;
  platform::WorkingVector<std::uint64_t> bits_;
};

// Checks the image byte by byte: every block and string claims its bytes in
// a map of one bit per byte, and a byte claimed twice breaks the image.
class ByteMapCheck {
 public:
  explicit ByteMapCheck(std::span<const std::uint8_t> image)
      : image_(image), claims_(image.size()) {}

  bool Run() {
    if (image_.size() < kConfigBlockBytes) return false;
    claims_.Claim(0, kConfigBlockBytes);
    for (std::uint32_t config = 0;;) {
      if (!String(Field(config + kConfigName))) return false;
      if (!Records(Field(config + kConfigRecords))) return false;
      const std::uint32_t next = Field(config + kConfigNext);
      if (next == 0) return true;
      if (!Block(next, kConfigBlockBytes)) return false;
      config = next;
    }
  }

 private:
  std::uint32_t Field(std::uint32_t offset) const { return LoadU32(image_.data() + offset); }

  // A block that a link names: inside the image, and on bytes of its own.
  bool Block(std::uint32_t offset, std::uint32_t bytes) {
    if (offset >= image_.size() || bytes > image_.size() - offset) return false;
    return claims_.Claim(offset, bytes);
  }

  // A string that a link names: a nonzero offset inside the image, the
  // terminator inside it too, and bytes of its own up to the terminator.
  bool String(std::uint32_t offset) {
    if (offset == 0 || offset >= image_.size()) return false;
    const std::int64_t units = UnitsBeforeTerminator(image_.data(), image_.size(), offset);
    return units >= 0 && claims_.Claim(offset, 2 * (static_cast<std::uint64_t>(units) + 1));
  }

  bool Records(std::uint32_t record) {
    for (; record != 0; record = Field(record + kRecordNext)) {
      if (!Block(record, kRecordBlockBytes)) return false;
      if (!Strings(Field(record + kRecordFirstList))) return false;
      if (!Strings(Field(record + kRecordSecondList))) return false;
    }
    return true;
  }

  bool Strings(std::uint32_t node) {
    for (; node != 0; node = Field(node + kNodeNext)) {
      if (!Block(node, kNodeBlockBytes) || !String(Field(node + kNodeText))) return false;
    }
    return true;
  }

  std::span<const std::uint8_t> image_;
  ByteClaims claims_;
};

// Follows the image as the writer lays it out: every offset must name the
// byte right after the previous piece. Pieces that start where the one before
// ends and each lie inside the image cannot overlap, share or loop, so no
// map of taken bytes is needed. False at the first offset that is not the
// expected one, or that leaves the image.
class WriterOrderCheck {
 public:
  explicit WriterOrderCheck(std::span<const std::uint8_t> image) : image_(image) {}

  bool Run() {
    for (std::uint64_t config = 0;;) {
      if (!Piece(config, kConfigBlockBytes)) return false;
      if (!String(Field(config + kConfigName))) return false;
      const std::uint32_t records = Field(config + kConfigRecords);
      if (records != 0 && !Records(records)) return false;
      const std::uint32_t next = Field(config + kConfigNext);
      if (next == 0) return true;
      if (next != cursor_) return false;
      config = next;
    }
  }

 private:
  std::uint32_t Field(std::uint64_t at) const { return LoadU32(image_.data() + at); }

  // A block at `offset` of `bytes` bytes, expected at the cursor.
  bool Piece(std::uint64_t offset, std::uint64_t bytes) {
    if (offset != cursor_ || bytes > image_.size() || offset > image_.size() - bytes) return false;
    cursor_ = offset + bytes;
    return true;
  }

  // A string at the cursor; its slot of (L + 1) x 4 bytes moves the cursor.
  bool String(std::uint32_t offset) {
    if (offset == 0 || offset != cursor_ || offset >= image_.size()) return false;
    const std::int64_t units = UnitsBeforeTerminator(image_.data(), image_.size(), offset);
    if (units < 0) return false;
    cursor_ = offset + 4 * (static_cast<std::uint64_t>(units) + 1);
    return true;
  }

  bool Strings(std::uint32_t node) {
    for (; node != 0; node = Field(node + kNodeNext)) {
      if (!Piece(node, kNodeBlockBytes) || !String(Field(node + kNodeText))) return false;
      const std::uint32_t next = Field(node + kNodeNext);
      if (next != 0 && next != cursor_) return false;
    }
    return true;
  }

  bool Records(std::uint32_t record) {
    for (; record != 0; record = Field(record + kRecordNext)) {
      if (!Piece(record, kRecordBlockBytes)) return false;
      if (!Strings(Field(record + kRecordFirstList))) return false;
      if (!Strings(Field(record + kRecordSecondList))) return false;
      const std::uint32_t next = Field(record + kRecordNext);
      if (next != 0 && next != cursor_) return false;
    }
    return true;
  }

  std::span<const std::uint8_t> image_;
  std::uint64_t cursor_ = 0;
};

}  // namespace

bool IsInWriterOrder(std::span<const std::uint8_t> image) {
  return image.size() >= kConfigBlockBytes && WriterOrderCheck(image).Run();
}

bool VerifyImageByteByByte(std::span<const std::uint8_t> image) {
  return ByteMapCheck(image).Run();
}

bool VerifyImage(std::span<const std::uint8_t> image) {
  return IsInWriterOrder(image) || VerifyImageByteByByte(image);
}

}  // namespace cvcdb

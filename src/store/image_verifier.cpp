#include "store/image_verifier.h"

#include "platform/working_memory.h"

#include "store/image_format.h"

namespace cvcdb {
namespace {

using namespace image;

// The offsets at which a block was met: one bit per byte of the image.
class BlockStarts {
 public:
  explicit BlockStarts(std::size_t size) : bits_(size / 64 + 1, 0) {}

  // Marks a start; false when it was marked before.
  bool Mark(std::uint64_t offset) {
    std::uint64_t& word = bits_[static_cast<std::size_t>(offset / 64)];
    const std::uint64_t bit = 1ull << (offset % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
    return true;
  }

 private:
  platform::WorkingVector<std::uint64_t> bits_;
};

// Walks any image: every block inside the image and met once (a block met
// again is named by a second link, or closes a cycle); every string starting
// inside the image and terminated in it; and all of it within the budget,
// which also bounds the scans for terminators.
class GeneralCheck {
 public:
  explicit GeneralCheck(std::span<const std::uint8_t> image)
      : image_(image), starts_(image.size()), budget_(BuildBudget(image.size())) {}

  bool Run() {
    if (image_.size() < kConfigBlockBytes) return false;
    for (std::uint32_t config = 0;;) {
      if (!Block(config, kConfigBlockBytes)) return false;
      if (!String(Field(config + kConfigName), 4)) return false;
      if (!Records(Field(config + kConfigRecords))) return false;
      config = Field(config + kConfigNext);
      if (config == 0) return true;
    }
  }

 private:
  std::uint32_t Field(std::uint32_t offset) const { return LoadU32(image_.data() + offset); }

  bool Spend(std::uint64_t bytes) {
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }

  // A block that a link names: inside the image, met for the first time.
  bool Block(std::uint32_t offset, std::uint32_t bytes) {
    if (offset >= image_.size() || bytes > image_.size() - offset) return false;
    return starts_.Mark(offset) && Spend(bytes);
  }

  // A string that a link names, copied `factor` bytes a code unit: a nonzero
  // offset inside the image and its terminator inside it too. The scan goes
  // no further than the budget left could pay for.
  bool String(std::uint32_t offset, std::uint64_t factor) {
    if (offset == 0 || offset >= image_.size()) return false;
    const std::uint64_t affordableUnits = budget_ / factor;  // terminator included
    const std::uint64_t scanEnd = offset + 2 * affordableUnits;
    const std::size_t end =
        scanEnd < image_.size() ? static_cast<std::size_t>(scanEnd) : image_.size();
    const std::int64_t units = UnitsBeforeTerminator(image_.data(), end, offset);
    return units >= 0 && Spend(factor * (static_cast<std::uint64_t>(units) + 1));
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
      if (!Block(node, kNodeBlockBytes) || !String(Field(node + kNodeText), 2)) return false;
    }
    return true;
  }

  std::span<const std::uint8_t> image_;
  BlockStarts starts_;
  std::uint64_t budget_;
};

// Follows the image as the writer lays it out: every offset must name the
// byte right after the previous piece. Pieces that start where the one before
// ends and each lie inside the image cannot be shared or loop, so no map is
// needed, and each builds no more than its own bytes: a block itself, a text
// half its slot, a name its slot. What they build is still summed and held
// against the budget, which the ceiling may set below the image's size.
// False at the first offset that is not the expected one, or that leaves the
// image.
class WriterOrderCheck {
 public:
  explicit WriterOrderCheck(std::span<const std::uint8_t> image)
      : image_(image), budget_(BuildBudget(image.size())) {}

  bool Run() {
    for (std::uint64_t config = 0;;) {
      if (!Piece(config, kConfigBlockBytes)) return false;
      if (!String(Field(config + kConfigName), 4)) return false;
      const std::uint32_t records = Field(config + kConfigRecords);
      if (records != 0 && !Records(records)) return false;
      const std::uint32_t next = Field(config + kConfigNext);
      if (next == 0) return built_ <= budget_;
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
    built_ += bytes;
    return true;
  }

  // A string at the cursor, copied `factor` bytes a code unit; its slot of
  // (L + 1) x 4 bytes moves the cursor.
  bool String(std::uint32_t offset, std::uint64_t factor) {
    if (offset == 0 || offset != cursor_ || offset >= image_.size()) return false;
    const std::int64_t units = UnitsBeforeTerminator(image_.data(), image_.size(), offset);
    if (units < 0) return false;
    cursor_ = offset + 4 * (static_cast<std::uint64_t>(units) + 1);
    built_ += factor * (static_cast<std::uint64_t>(units) + 1);
    return true;
  }

  bool Strings(std::uint32_t node) {
    for (; node != 0; node = Field(node + kNodeNext)) {
      if (!Piece(node, kNodeBlockBytes) || !String(Field(node + kNodeText), 2)) return false;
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
  std::uint64_t budget_;
  std::uint64_t cursor_ = 0;
  std::uint64_t built_ = 0;  // never more than the cursor: it cannot overflow
};

}  // namespace

bool IsInWriterOrder(std::span<const std::uint8_t> image) {
  return image.size() >= kConfigBlockBytes && WriterOrderCheck(image).Run();
}

bool VerifyImageInGeneral(std::span<const std::uint8_t> image) { return GeneralCheck(image).Run(); }

ImageShape CheckImage(std::span<const std::uint8_t> image) {
  if (IsInWriterOrder(image)) return ImageShape::kWriterLayout;
  return VerifyImageInGeneral(image) ? ImageShape::kOther : ImageShape::kMalformed;
}

bool VerifyImage(std::span<const std::uint8_t> image) {
  return CheckImage(image) != ImageShape::kMalformed;
}

}  // namespace cvcdb

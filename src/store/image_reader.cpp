#include "store/image_reader.h"

#include "platform/device_services.h"
#include "store/image_format.h"
#include "store/tree.h"
#include "store/tree_copy.h"

namespace cvcdb {
namespace {

using namespace image;

// The image has been verified: every offset followed lies inside it and
// every string ends inside it.
//
// In the writer's layout every piece starts where the one before it ends,
// and the check has found each string's slot, (L + 1) x 4 bytes, directly
// followed by the piece that the next link names. A source there carries
// `end`, the offset of the piece after the list or chain that it walks, so
// that a string's length is (slot end - slot) / 4 - 1 without a scan. An end
// of 0 (the image's last piece, or an image laid out otherwise) means: scan.
class ImageText {
 public:
  ImageText(std::span<const std::uint8_t> image, std::uint32_t offset, std::uint32_t slotEnd)
      : at_(image.data() + offset),
        length_(slotEnd != 0 ? (slotEnd - offset) / 4 - 1
                             : static_cast<std::size_t>(
                                   UnitsBeforeTerminator(image.data(), image.size(), offset))) {}
  std::size_t Length() const { return length_; }
  void CopyTo(WideChar* out) const { LoadUnits(out, at_, length_ + 1); }

 private:
  const std::uint8_t* at_;
  std::size_t length_;
};

// The first piece of `a`, `b`, `c` that exists (0 when none): what follows a
// piece in the writer's layout.
std::uint32_t FirstOf(std::uint32_t a, std::uint32_t b, std::uint32_t c = 0) {
  return a != 0 ? a : b != 0 ? b : c;
}

class ImageStrings {
 public:
  ImageStrings(std::span<const std::uint8_t> image, std::uint32_t offset, std::uint32_t end)
      : image_(image), offset_(offset), end_(end) {}
  bool IsNull() const { return offset_ == 0; }
  ImageText Text() const {
    return ImageText(image_, Field(kNodeText), end_ != 0 ? FirstOf(Field(kNodeNext), end_) : 0);
  }
  ImageStrings Next() const { return ImageStrings(image_, Field(kNodeNext), end_); }

 private:
  std::uint32_t Field(std::uint32_t at) const { return LoadU32(image_.data() + offset_ + at); }
  std::span<const std::uint8_t> image_;
  std::uint32_t offset_;
  std::uint32_t end_;
};

class ImageRecord {
 public:
  // `end`: 0 when lengths are scanned, else the piece after the chain.
  ImageRecord(std::span<const std::uint8_t> image, std::uint32_t offset, std::uint32_t end,
              bool writerLayout)
      : image_(image), offset_(offset), end_(end), writerLayout_(writerLayout) {}
  bool IsNull() const { return offset_ == 0; }
  std::uint32_t AppId() const { return Field(kRecordAppId); }
  std::uint32_t Features() const { return Field(kRecordFeatures); }
  std::int32_t FirstCount() const { return static_cast<std::int32_t>(Field(kRecordFirstCount)); }
  std::int32_t SecondCount() const { return static_cast<std::int32_t>(Field(kRecordSecondCount)); }
  ImageStrings FirstList() const {
    return ImageStrings(image_, Field(kRecordFirstList),
                        Ends(FirstOf(Field(kRecordSecondList), Field(kRecordNext), end_)));
  }
  ImageStrings SecondList() const {
    return ImageStrings(image_, Field(kRecordSecondList), Ends(FirstOf(Field(kRecordNext), end_)));
  }
  ImageRecord Next() const { return ImageRecord(image_, Field(kRecordNext), end_, writerLayout_); }

 private:
  std::uint32_t Field(std::uint32_t at) const { return LoadU32(image_.data() + offset_ + at); }
  std::uint32_t Ends(std::uint32_t end) const { return writerLayout_ ? end : 0; }
  std::span<const std::uint8_t> image_;
  std::uint32_t offset_;
  std::uint32_t end_;
  bool writerLayout_;
};

}  // namespace

Config* BuildTreeFromImage(std::span<const std::uint8_t> image, ImageShape shape) {
  const bool writerLayout = shape == ImageShape::kWriterLayout;
  const std::uint8_t* base = image.data();
  Config* head = nullptr;
  std::uint32_t block = 0;
  do {
    const std::uint32_t records = LoadU32(base + block + kConfigRecords);
    const std::uint32_t name = LoadU32(base + block + kConfigName);
    const std::uint32_t next = LoadU32(base + block + kConfigNext);
    Config* config =
        CopyConfigFrom(ImageRecord(image, records, next, writerLayout),
                       ImageText(image, name, writerLayout ? FirstOf(records, next) : 0));
    if (config == nullptr) {
      ReleaseConfigList(&head);
      return nullptr;
    }
    config->next = head;
    head = config;
    block = next;
  } while (block != 0);
  return head;
}

}  // namespace cvcdb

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
class ImageText {
 public:
  ImageText(std::span<const std::uint8_t> image, std::uint32_t offset)
      : at_(image.data() + offset),
        length_(
            static_cast<std::size_t>(UnitsBeforeTerminator(image.data(), image.size(), offset))) {}
  std::size_t Length() const { return length_; }
  void CopyTo(WideChar* out) const { LoadUnits(out, at_, length_ + 1); }

 private:
  const std::uint8_t* at_;
  std::size_t length_;
};

class ImageStrings {
 public:
  ImageStrings(std::span<const std::uint8_t> image, std::uint32_t offset)
      : image_(image), offset_(offset) {}
  bool IsNull() const { return offset_ == 0; }
  ImageText Text() const { return ImageText(image_, Field(kNodeText)); }
  ImageStrings Next() const { return ImageStrings(image_, Field(kNodeNext)); }

 private:
  std::uint32_t Field(std::uint32_t at) const { return LoadU32(image_.data() + offset_ + at); }
  std::span<const std::uint8_t> image_;
  std::uint32_t offset_;
};

class ImageRecord {
 public:
  ImageRecord(std::span<const std::uint8_t> image, std::uint32_t offset)
      : image_(image), offset_(offset) {}
  bool IsNull() const { return offset_ == 0; }
  std::uint32_t AppId() const { return Field(kRecordAppId); }
  std::uint32_t Features() const { return Field(kRecordFeatures); }
  std::int32_t FirstCount() const { return static_cast<std::int32_t>(Field(kRecordFirstCount)); }
  std::int32_t SecondCount() const { return static_cast<std::int32_t>(Field(kRecordSecondCount)); }
  ImageStrings FirstList() const { return ImageStrings(image_, Field(kRecordFirstList)); }
  ImageStrings SecondList() const { return ImageStrings(image_, Field(kRecordSecondList)); }
  ImageRecord Next() const { return ImageRecord(image_, Field(kRecordNext)); }

 private:
  std::uint32_t Field(std::uint32_t at) const { return LoadU32(image_.data() + offset_ + at); }
  std::span<const std::uint8_t> image_;
  std::uint32_t offset_;
};

}  // namespace

Config* BuildTreeFromImage(std::span<const std::uint8_t> image) {
  const std::uint8_t* base = image.data();
  Config* head = nullptr;
  std::uint32_t block = 0;
  do {
    Config* config = CopyConfigFrom(ImageRecord(image, LoadU32(base + block + kConfigRecords)),
                                    ImageText(image, LoadU32(base + block + kConfigName)));
    if (config == nullptr) {
      ReleaseConfigList(&head);
      return nullptr;
    }
    config->next = head;
    head = config;
    block = LoadU32(base + block + kConfigNext);
  } while (block != 0);
  return head;
}

}  // namespace cvcdb

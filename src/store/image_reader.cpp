#include "store/image_reader.h"

#include <algorithm>
#include <vector>

#include "platform/device_services.h"
#include "store/image_format.h"
#include "store/tree.h"
#include "store/tree_copy.h"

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
    const std::uint64_t end = begin + length;
    for (std::uint64_t i = begin; i < end;) {
      const std::uint64_t bit = i % 64;
      const std::uint64_t run = std::min<std::uint64_t>(64 - bit, end - i);
      const std::uint64_t mask = (run == 64 ? ~0ull : (1ull << run) - 1) << bit;
      std::uint64_t& word = bits_[i / 64];
      if ((word & mask) != 0) return false;
      word |= mask;
      i += run;
    }
    return true;
  }

 private:
  std::uint64_t size_;
  std::vector<std::uint64_t> bits_;
};

class Verifier {
 public:
  explicit Verifier(std::span<const std::uint8_t> image) : image_(image), claims_(image.size()) {}

  ImageFault Run() {
    if (image_.size() < kConfigBlockBytes) {
      Fault("image shorter than one Config block", 0);
      return fault_;
    }
    claims_.Claim(0, kConfigBlockBytes);
    for (std::uint32_t config = 0;;) {
      if (!String(Field(config + kConfigName), config + kConfigName, "Config name")) break;
      if (!Records(Field(config + kConfigRecords), config + kConfigRecords)) break;
      const std::uint32_t next = Field(config + kConfigNext);
      if (next == 0 || !Block(next, kConfigBlockBytes, config + kConfigNext, "Config")) break;
      config = next;
    }
    return fault_;
  }

 private:
  std::uint32_t Field(std::uint32_t offset) const { return LoadU32(image_.data() + offset); }

  bool Fault(const char* limit, std::uint64_t offset) {
    fault_.limit = limit;
    fault_.offset = offset;
    return false;
  }

  // A block named by the link at `link`.
  bool Block(std::uint32_t offset, std::uint32_t bytes, std::uint32_t link, const char* kind) {
    if (offset >= image_.size() || bytes > image_.size() - offset) {
      return Fault((std::string(kind) + " block outside the image").c_str(), link);
    }
    if (!claims_.Claim(offset, bytes)) {
      return Fault((std::string(kind) + " block overlaps another or is named twice").c_str(), link);
    }
    return true;
  }

  // The string named by the link at `link`, which must be nonzero.
  bool String(std::uint32_t offset, std::uint32_t link, const char* kind) {
    const std::string what(kind);
    if (offset == 0) return Fault((what + " offset is 0").c_str(), link);
    if (offset >= image_.size()) return Fault((what + " outside the image").c_str(), link);
    std::uint64_t end = offset;
    while (end + 2 <= image_.size() && LoadU16(image_.data() + end) != 0) end += 2;
    if (end + 2 > image_.size())
      return Fault((what + " not terminated in the image").c_str(), link);
    if (!claims_.Claim(offset, end + 2 - offset)) {
      return Fault((what + " overlaps another block or is named twice").c_str(), link);
    }
    return true;
  }

  bool Records(std::uint32_t record, std::uint32_t link) {
    for (; record != 0; link = record + kRecordNext, record = Field(link)) {
      if (!Block(record, kRecordBlockBytes, link, "AppRecord")) return false;
      if (!Strings(Field(record + kRecordFirstList), record + kRecordFirstList)) return false;
      if (!Strings(Field(record + kRecordSecondList), record + kRecordSecondList)) return false;
    }
    return true;
  }

  bool Strings(std::uint32_t node, std::uint32_t link) {
    for (; node != 0; link = node + kNodeNext, node = Field(link)) {
      if (!Block(node, kNodeBlockBytes, link, "StringNode")) return false;
      if (!String(Field(node + kNodeText), node + kNodeText, "StringNode text")) return false;
    }
    return true;
  }

  std::span<const std::uint8_t> image_;
  ByteClaims claims_;
  ImageFault fault_;
};

// Sources over a verified image, for the copy algorithms of the tree.
class ImageText {
 public:
  ImageText(const std::uint8_t* base, std::uint32_t offset) : at_(base + offset) {}
  std::size_t Length() const {
    std::size_t length = 0;
    while (LoadU16(at_ + 2 * length) != 0) ++length;
    return length;
  }
  void CopyTo(WideChar* out) const {
    for (std::size_t i = 0;; ++i) {
      out[i] = static_cast<WideChar>(LoadU16(at_ + 2 * i));
      if (out[i] == 0) return;
    }
  }

 private:
  const std::uint8_t* at_;
};

class ImageStrings {
 public:
  ImageStrings(const std::uint8_t* base, std::uint32_t offset) : base_(base), offset_(offset) {}
  bool IsNull() const { return offset_ == 0; }
  ImageText Text() const { return ImageText(base_, LoadU32(base_ + offset_ + kNodeText)); }
  ImageStrings Next() const { return ImageStrings(base_, LoadU32(base_ + offset_ + kNodeNext)); }

 private:
  const std::uint8_t* base_;
  std::uint32_t offset_;
};

class ImageRecord {
 public:
  ImageRecord(const std::uint8_t* base, std::uint32_t offset) : base_(base), offset_(offset) {}
  bool IsNull() const { return offset_ == 0; }
  std::uint32_t AppId() const { return Field(kRecordAppId); }
  std::uint32_t Features() const { return Field(kRecordFeatures); }
  std::int32_t FirstCount() const { return static_cast<std::int32_t>(Field(kRecordFirstCount)); }
  std::int32_t SecondCount() const { return static_cast<std::int32_t>(Field(kRecordSecondCount)); }
  ImageStrings FirstList() const { return ImageStrings(base_, Field(kRecordFirstList)); }
  ImageStrings SecondList() const { return ImageStrings(base_, Field(kRecordSecondList)); }
  ImageRecord Next() const { return ImageRecord(base_, Field(kRecordNext)); }

 private:
  std::uint32_t Field(std::uint32_t at) const { return LoadU32(base_ + offset_ + at); }
  const std::uint8_t* base_;
  std::uint32_t offset_;
};

// Releases a Config that is not linked into any list, with its records.
void ReleaseLoneConfig(Config* config) {
  config->next = nullptr;
  ReleaseConfigList(&config);
}

}  // namespace

ImageFault VerifyImage(std::span<const std::uint8_t> image) { return Verifier(image).Run(); }

Config* BuildTreeFromImage(std::span<const std::uint8_t> image) {
  const std::uint8_t* base = image.data();
  Config* head = nullptr;
  std::uint32_t block = 0;
  do {
    auto* config = static_cast<Config*>(platform::HeapAllocate(sizeof(Config)));
    if (config == nullptr) {
      platform::ShowErrorBox(OutOfMemoryText());
      ReleaseConfigList(&head);
      return nullptr;
    }
    config->records = nullptr;
    config->name = nullptr;
    config->next = nullptr;
    CopyRecordChainFrom(&config->records,
                        ImageRecord(base, LoadU32(base + block + kConfigRecords)));
    config->name = CopyNameBlockFrom(ImageText(base, LoadU32(base + block + kConfigName)));
    if (config->name == nullptr) {
      ReleaseLoneConfig(config);
      platform::ShowErrorBox(OutOfMemoryText());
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

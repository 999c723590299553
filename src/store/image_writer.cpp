#include "store/image_writer.h"

#include <cassert>
#include <cstring>

#include "platform/wide_string.h"
#include "store/image_format.h"

namespace cvcdb {
namespace {

using namespace image;

// Calls visit(node) for each string of a list that the image holds: the
// first `count` of them, or all when the list is shorter; none for count < 1.
template <class Visit>
void ForEachHeldString(std::int32_t count, const StringNode* list, Visit visit) {
  for (; count >= 1 && list != nullptr; --count, list = list->next) visit(list);
}

// Places blocks one after another in the image buffer, taking the strings'
// lengths in the order in which they were measured.
class Layout {
 public:
  Layout(std::span<std::uint8_t> buffer, const platform::WorkingVector<std::uint32_t>& lengths)
      : buffer_(buffer), length_(lengths.begin()) {}

  std::uint32_t Position() const { return position_; }
  void Set(std::uint32_t at, std::uint32_t value) { StoreU32(buffer_.data() + at, value); }

  // Reserves a block of `bytes` bytes, every field 0; returns its offset.
  std::uint32_t Block(std::uint32_t bytes) {
    const std::uint32_t at = position_;
    std::memset(buffer_.data() + at, 0, bytes);
    position_ += bytes;
    return at;
  }

  // Places a string slot of (L + 1) x 4 bytes: the L code units, then zeros
  // from the terminator to the end of the slot.
  std::uint32_t Slot(const WideChar* text) {
    const std::uint32_t at = position_;
    const std::uint32_t length = *length_++;
    std::uint8_t* out = buffer_.data() + at;
    if (length != 0) StoreUnits(out, text, length);
    std::memset(out + 2 * std::size_t{length}, 0, 2 * (std::size_t{length} + 2));
    position_ += 4 * (length + 1);
    return at;
  }

 private:
  std::span<std::uint8_t> buffer_;
  platform::WorkingVector<std::uint32_t>::const_iterator length_;
  std::uint32_t position_ = 0;
};

// Places the held strings of one list; `link` is the record's list field.
void LayOutStrings(Layout& layout, std::int32_t count, const StringNode* list, std::uint32_t link) {
  ForEachHeldString(count, list, [&](const StringNode* node) {
    const std::uint32_t block = layout.Block(kNodeBlockBytes);
    layout.Set(link, block);
    layout.Set(block + kNodeText, layout.Slot(node->text));
    link = block + kNodeNext;
  });
}

void LayOutRecord(Layout& layout, const AppRecord* record) {
  const std::uint32_t block = layout.Block(kRecordBlockBytes);
  layout.Set(block + kRecordAppId, record->appId);
  layout.Set(block + kRecordFeatures, record->features);
  layout.Set(block + kRecordFirstCount, static_cast<std::uint32_t>(record->firstCount));
  layout.Set(block + kRecordSecondCount, static_cast<std::uint32_t>(record->secondCount));
  LayOutStrings(layout, record->firstCount, record->firstList, block + kRecordFirstList);
  LayOutStrings(layout, record->secondCount, record->secondList, block + kRecordSecondList);
  if (record->next != nullptr) layout.Set(block + kRecordNext, layout.Position());
}

}  // namespace

bool ImageLayout::Measure(const Config* configs) {
  std::uint64_t total = 0;
  lengths_.clear();
  const auto add = [&](const WideChar* text, std::uint64_t blockBytes) {
    const std::size_t length = text != nullptr ? platform::WideLength(text) : 0;
    total += blockBytes + 4 * (static_cast<std::uint64_t>(length) + 1);
    lengths_.push_back(static_cast<std::uint32_t>(length));
  };
  const auto addText = [&](const StringNode* node) { add(node->text, kNodeBlockBytes); };
  for (const Config* config = configs; config != nullptr; config = config->next) {
    add(config->name, kConfigBlockBytes);
    for (const AppRecord* record = config->records; record != nullptr; record = record->next) {
      total += kRecordBlockBytes;
      ForEachHeldString(record->firstCount, record->firstList, addText);
      ForEachHeldString(record->secondCount, record->secondList, addText);
      // A string longer than 32 bits can count also makes the total too big.
      if (total > kMaxImageBytes) return false;
    }
    if (total > kMaxImageBytes) return false;
  }
  size_ = total;
  return true;
}

void ImageLayout::LayOut(const Config* configs, std::span<std::uint8_t> buffer) const {
  Layout layout(buffer, lengths_);
  for (const Config* config = configs; config != nullptr; config = config->next) {
    const std::uint32_t block = layout.Block(kConfigBlockBytes);
    layout.Set(block + kConfigName, layout.Slot(config->name));
    if (config->records != nullptr) layout.Set(block + kConfigRecords, layout.Position());
    for (const AppRecord* record = config->records; record != nullptr; record = record->next) {
      LayOutRecord(layout, record);
    }
    if (config->next != nullptr) layout.Set(block + kConfigNext, layout.Position());
  }
  assert(layout.Position() == buffer.size());
}

}  // namespace cvcdb

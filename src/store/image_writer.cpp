#include "store/image_writer.h"

#include <cassert>
#include <cstring>

#include "platform/wide_string.h"
#include "store/image_format.h"

namespace cvcdb {
namespace {

using namespace image;

std::size_t TextLength(const WideChar* text) {
  return text != nullptr ? platform::WideLength(text) : 0;
}

std::uint64_t SlotBytes(std::size_t length) { return 4 * (static_cast<std::uint64_t>(length) + 1); }

// Calls visit(node) for each string of a list that the image holds: the
// first `count` of them, or all when the list is shorter; none for count < 1.
template <class Visit>
void ForEachHeldString(std::int32_t count, const StringNode* list, Visit visit) {
  for (; count >= 1 && list != nullptr; --count, list = list->next) visit(list);
}

// Places blocks one after another in the image buffer.
class Layout {
 public:
  explicit Layout(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

  std::uint32_t Position() const { return position_; }
  void Set(std::uint32_t at, std::uint32_t value) { StoreU32(buffer_.data() + at, value); }

  // Reserves a block of `bytes` bytes, every field 0; returns its offset.
  std::uint32_t Block(std::uint32_t bytes) {
    const std::uint32_t at = position_;
    for (std::uint32_t i = 0; i < bytes; i += 4) Set(at + i, 0);
    position_ += bytes;
    return at;
  }

  // Places a string slot: the code units, the terminator, then zeros.
  std::uint32_t Slot(const WideChar* text) {
    const std::uint32_t at = position_;
    const std::size_t length = TextLength(text);
    std::uint8_t* out = buffer_.data() + at;
    for (std::size_t i = 0; i < length; ++i)
      StoreU16(out + 2 * i, static_cast<std::uint16_t>(text[i]));
    const std::size_t used = 2 * length;
    const std::size_t slot = 4 * (length + 1);
    for (std::size_t i = used; i < slot; ++i) out[i] = 0;
    position_ += static_cast<std::uint32_t>(slot);
    return at;
  }

 private:
  std::span<std::uint8_t> buffer_;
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

bool MeasureImage(const Config* configs, std::uint64_t& size) {
  std::uint64_t total = 0;
  const auto addString = [&total](const StringNode* node) {
    total += kNodeBlockBytes + SlotBytes(TextLength(node->text));
  };
  for (const Config* config = configs; config != nullptr; config = config->next) {
    total += kConfigBlockBytes + SlotBytes(TextLength(config->name));
    for (const AppRecord* record = config->records; record != nullptr; record = record->next) {
      total += kRecordBlockBytes;
      ForEachHeldString(record->firstCount, record->firstList, addString);
      ForEachHeldString(record->secondCount, record->secondList, addString);
    }
    if (total > kMaxImageBytes) return false;
  }
  size = total;
  return true;
}

void LayOutImage(const Config* configs, std::span<std::uint8_t> buffer) {
  Layout layout(buffer);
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

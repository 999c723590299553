// The copy algorithms, written once over a source that may be a tree in
// memory or a database image: the loader copies straight from the image with
// the same steps, the same allocations in the same order and the same
// failure rules as a copy between trees.
//
// The three kinds of source are the concepts below: a text, a list of
// strings and a chain of records. MemoryText, MemoryStrings and MemoryRecord
// read a tree; the loader's sources read an image.
#ifndef CVCDB_STORE_TREE_COPY_H
#define CVCDB_STORE_TREE_COPY_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cvcdb.h"
#include "platform/device_services.h"
#include "platform/wide_string.h"
#include "store/tree.h"

namespace cvcdb {

inline const WideChar* OutOfMemoryText() { return CVCDB_WIDE("Out of memory!!"); }

// A string: its length in code units, and a copy of it with its terminator.
template <class T>
concept TextSource = requires(const T text, WideChar* out) {
  { text.Length() } -> std::convertible_to<std::size_t>;
  text.CopyTo(out);
};

// A position in a list of strings; IsNull() at the end.
template <class T>
concept StringsSource = requires(const T strings) {
  { strings.IsNull() } -> std::convertible_to<bool>;
  { strings.Text() } -> TextSource;
  { strings.Next() } -> std::same_as<T>;
};

// A position in a chain of records; IsNull() at the end.
template <class T>
concept RecordSource = requires(const T record) {
  { record.IsNull() } -> std::convertible_to<bool>;
  { record.AppId() } -> std::convertible_to<std::uint32_t>;
  { record.Features() } -> std::convertible_to<std::uint32_t>;
  { record.FirstCount() } -> std::convertible_to<std::int32_t>;
  { record.SecondCount() } -> std::convertible_to<std::int32_t>;
  { record.FirstList() } -> StringsSource;
  { record.SecondList() } -> StringsSource;
  { record.Next() } -> std::same_as<T>;
};

template <TextSource Text>
WideChar* CopyNameBlockFrom(const Text& name) {
  const std::size_t length = name.Length();
  const std::size_t bytes = NameBlockBytes(length);
  auto* block = bytes != 0 ? static_cast<WideChar*>(platform::HeapAllocate(bytes)) : nullptr;
  if (block == nullptr) return nullptr;
  // The name fills the first half; the second half is zero, as in its slot.
  name.CopyTo(block);
  for (std::size_t i = length + 1; i < 2 * (length + 1); ++i) block[i] = 0;
  return block;
}

template <StringsSource Strings>
void CopyStringListFrom(std::int32_t count, Strings source, StringNode** destination) {
  *destination = nullptr;
  StringNode** tail = destination;
  for (; count >= 1 && !source.IsNull(); source = source.Next(), --count) {
    auto* node = static_cast<StringNode*>(platform::HeapAllocate(sizeof(StringNode)));
    if (node == nullptr) continue;  // this string is left out
    const auto text = source.Text();
    const std::size_t bytes = TextBlockBytes(text.Length());
    auto* block = bytes != 0 ? static_cast<WideChar*>(platform::HeapAllocate(bytes)) : nullptr;
    if (block == nullptr) {
      platform::HeapRelease(node);
      return;  // the copy ends here
    }
    text.CopyTo(block);
    node->text = block;
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
  }
}

template <RecordSource Record>
AppRecord* CopyRecordFrom(const Record& source) {
  auto* copy = static_cast<AppRecord*>(platform::HeapAllocate(sizeof(AppRecord)));
  if (copy == nullptr) {
    platform::ShowErrorBox(OutOfMemoryText());
    return nullptr;
  }
  copy->appId = source.AppId();
  copy->features = source.Features();
  copy->firstCount = source.FirstCount();
  copy->secondCount = source.SecondCount();
  copy->firstList = nullptr;
  copy->secondList = nullptr;
  copy->next = nullptr;
  if (copy->firstCount != 0) {
    CopyStringListFrom(copy->firstCount, source.FirstList(), &copy->firstList);
  }
  if (copy->secondCount != 0) {
    CopyStringListFrom(copy->secondCount, source.SecondList(), &copy->secondList);
  }
  return copy;
}

template <RecordSource Record>
void CopyRecordChainFrom(AppRecord** destination, Record source) {
  if (destination == nullptr) return;
  *destination = nullptr;
  AppRecord** tail = destination;
  for (; !source.IsNull(); source = source.Next()) {
    AppRecord* copy = CopyRecordFrom(source);
    if (copy == nullptr) return;  // CopyRecordFrom has shown the message
    *tail = copy;
    tail = &copy->next;
  }
}

// A new Config with a copy of a record chain and a name, not yet linked into
// any list: first the Config, then its records, then its name block, as the
// loader and the merge both build one. Null, after "Out of memory!!", when
// the Config or its name block cannot be allocated; nothing is left of it.
template <RecordSource Records, TextSource Name>
Config* CopyConfigFrom(Records records, const Name& name) {
  auto* config = static_cast<Config*>(platform::HeapAllocate(sizeof(Config)));
  if (config == nullptr) {
    platform::ShowErrorBox(OutOfMemoryText());
    return nullptr;
  }
  config->records = nullptr;
  config->name = nullptr;
  config->next = nullptr;
  CopyRecordChainFrom(&config->records, records);
  config->name = CopyNameBlockFrom(name);
  if (config->name == nullptr) {
    ReleaseConfigList(&config);  // it alone, with the records copied into it
    platform::ShowErrorBox(OutOfMemoryText());
    return nullptr;
  }
  return config;
}

// Sources over a tree in memory. A missing text reads as "". The length is
// measured once, and the copy takes it whole, terminator included.
class MemoryText {
 public:
  explicit MemoryText(const WideChar* text)
      : text_(text), length_(text != nullptr ? platform::WideLength(text) : 0) {}
  std::size_t Length() const { return length_; }
  void CopyTo(WideChar* out) const {
    if (text_ != nullptr) {
      std::memcpy(out, text_, (length_ + 1) * sizeof(WideChar));
    } else {
      out[0] = 0;
    }
  }

 private:
  const WideChar* text_;
  std::size_t length_;
};

class MemoryStrings {
 public:
  explicit MemoryStrings(const StringNode* node) : node_(node) {}
  bool IsNull() const { return node_ == nullptr; }
  MemoryText Text() const { return MemoryText(node_->text); }
  MemoryStrings Next() const { return MemoryStrings(node_->next); }

 private:
  const StringNode* node_;
};

class MemoryRecord {
 public:
  explicit MemoryRecord(const AppRecord* record) : record_(record) {}
  bool IsNull() const { return record_ == nullptr; }
  std::uint32_t AppId() const { return record_->appId; }
  std::uint32_t Features() const { return record_->features; }
  std::int32_t FirstCount() const { return record_->firstCount; }
  std::int32_t SecondCount() const { return record_->secondCount; }
  MemoryStrings FirstList() const { return MemoryStrings(record_->firstList); }
  MemoryStrings SecondList() const { return MemoryStrings(record_->secondList); }
  MemoryRecord Next() const { return MemoryRecord(record_->next); }

 private:
  const AppRecord* record_;
};

}  // namespace cvcdb

#endif  // CVCDB_STORE_TREE_COPY_H

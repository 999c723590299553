#include "tree_block.h"

#include <cstring>
#include <stdexcept>

#include "tree_heap.h"

namespace cvcdb::tool {
namespace {

class Writer {
 public:
  void Number(std::uint32_t value) { numbers_.push_back(value); }
  void Text(const WideChar* text) {
    if (text == nullptr) {
      nulls_.push_back(texts_);
    } else {
      for (const WideChar* unit = text; *unit != 0; ++unit) units_.push_back(*unit);
    }
    units_.push_back(0);
    ++texts_;
  }
  std::uint32_t Length(const StringNode* list) {
    std::uint32_t length = 0;
    for (; list != nullptr; list = list->next) ++length;
    return length;
  }
  void List(const StringNode* list) {
    for (; list != nullptr; list = list->next) Text(list->text);
  }
  std::vector<std::uint8_t> Block() {
    Number(static_cast<std::uint32_t>(nulls_.size()));
    for (std::uint32_t index : nulls_) Number(index);
    const std::uint64_t counts[2] = {numbers_.size(), units_.size()};
    std::vector<std::uint8_t> block(sizeof counts + numbers_.size() * 4 + units_.size() * 2);
    std::memcpy(block.data(), counts, sizeof counts);
    std::memcpy(block.data() + sizeof counts, numbers_.data(), numbers_.size() * 4);
    std::memcpy(block.data() + sizeof counts + numbers_.size() * 4, units_.data(),
                units_.size() * 2);
    return block;
  }

 private:
  std::vector<std::uint32_t> numbers_;
  std::vector<WideChar> units_;
  std::vector<std::uint32_t> nulls_;
  std::uint32_t texts_ = 0;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> block) {
    std::uint64_t counts[2];
    if (block.size() < sizeof counts) Refuse();
    std::memcpy(counts, block.data(), sizeof counts);
    const std::uint64_t room = block.size() - sizeof counts;
    if (counts[0] > room / 4 || counts[1] > (room - counts[0] * 4) / 2 ||
        sizeof counts + counts[0] * 4 + counts[1] * 2 != block.size()) {
      Refuse();
    }
    // Within the block's size, so within size_t.
    const auto numbers = static_cast<std::size_t>(counts[0] * 4);
    numbers_ = block.subspan(sizeof counts, numbers);
    units_ = block.subspan(sizeof counts + numbers);
  }
  std::uint32_t Number() {
    if (next_ * 4 >= numbers_.size()) Refuse();
    std::uint32_t value;
    std::memcpy(&value, numbers_.data() + next_++ * 4, 4);
    return value;
  }
  // The next text's code units, terminator included, and where it starts.
  std::span<const std::uint8_t> Text() {
    std::size_t end = unit_;
    for (;; end += 2) {
      if (end + 2 > units_.size()) Refuse();
      if (units_[end] == 0 && units_[end + 1] == 0) break;
    }
    const auto text = units_.subspan(unit_, end + 2 - unit_);
    unit_ = end + 2;
    return text;
  }
  bool AtEnd() const { return next_ * 4 == numbers_.size() && unit_ == units_.size(); }
  [[noreturn]] static void Refuse() {
    throw std::invalid_argument("the block does not hold what its counts say");
  }

 private:
  std::span<const std::uint8_t> numbers_, units_;
  std::size_t next_ = 0, unit_ = 0;
};

WideChar* TextBlock(std::span<const std::uint8_t> text, std::size_t factor) {
  auto* block = static_cast<WideChar*>(AllocateTreeBlock(text.size() / 2 * factor, 2));
  std::memcpy(block, text.data(), text.size());
  return block;
}

template <class T>
T* Allocate() {
  return static_cast<T*>(AllocateTreeBlock(1, sizeof(T)));
}

void ReadList(Reader& in, std::uint32_t length, StringNode** tail) {
  for (std::uint32_t i = 0; i < length; ++i) {
    StringNode* node = Allocate<StringNode>();
    *tail = node;
    tail = &node->next;
    node->text = TextBlock(in.Text(), 1);
  }
}

}  // namespace

std::vector<std::uint8_t> TreeBlock(const Config* configs) {
  Writer out;
  std::uint32_t count = 0;
  for (const Config* c = configs; c != nullptr; c = c->next) ++count;
  out.Number(count);
  for (const Config* c = configs; c != nullptr; c = c->next) {
    std::uint32_t records = 0;
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) ++records;
    out.Number(records);
    out.Text(c->name);
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
      out.Number(r->appId);
      out.Number(r->features);
      out.Number(static_cast<std::uint32_t>(r->firstCount));
      out.Number(static_cast<std::uint32_t>(r->secondCount));
      out.Number(out.Length(r->firstList));
      out.Number(out.Length(r->secondList));
      out.List(r->firstList);
      out.List(r->secondList);
    }
  }
  return out.Block();
}

Tree BuildTree(std::span<const std::uint8_t> block) {
  Reader in(block);
  Tree tree;
  Config** tail = nullptr;
  const std::uint32_t count = in.Number();
  for (std::uint32_t i = 0; i < count; ++i) {
    Config* config = Allocate<Config>();
    if (tail == nullptr) {
      tree.reset(config);
    } else {
      *tail = config;
    }
    tail = &config->next;
    const std::uint32_t records = in.Number();
    config->name = TextBlock(in.Text(), 2);
    AppRecord** record = &config->records;
    for (std::uint32_t j = 0; j < records; ++j) {
      AppRecord* r = Allocate<AppRecord>();
      *record = r;
      record = &r->next;
      r->appId = in.Number();
      r->features = in.Number();
      r->firstCount = static_cast<std::int32_t>(in.Number());
      r->secondCount = static_cast<std::int32_t>(in.Number());
      const std::uint32_t first = in.Number();
      const std::uint32_t second = in.Number();
      ReadList(in, first, &r->firstList);
      ReadList(in, second, &r->secondList);
    }
  }
  // A tree built here holds no null text.
  if (in.Number() != 0 || !in.AtEnd()) Reader::Refuse();
  return tree;
}

}  // namespace cvcdb::tool

#include "tree_snapshot.h"

namespace cvcdb::tool {
namespace {

// Writes a tree as 16-bit units: a tag before each node, 32-bit fields in
// two units, texts as their length and their units. An absent text and an
// empty one differ. The same walk both takes a snapshot and compares with
// one, so the two can never disagree on the form.
template <class Sink>
void Walk(const Config* configs, Sink& sink) {
  enum Tag : std::uint16_t { kConfig = 1, kRecord, kNode, kListEnd, kEnd };
  const auto word = [&](std::uint32_t value) {
    sink(static_cast<std::uint16_t>(value & 0xFFFFu));
    sink(static_cast<std::uint16_t>(value >> 16));
  };
  const auto text = [&](const WideChar* units) {
    if (units == nullptr) return word(0xFFFFFFFFu);
    std::uint32_t length = 0;
    while (units[length] != 0) ++length;
    word(length);
    for (std::uint32_t i = 0; i < length; ++i) sink(static_cast<std::uint16_t>(units[i]));
  };
  const auto list = [&](const StringNode* node) {
    for (; node != nullptr; node = node->next) {
      sink(kNode);
      text(node->text);
    }
    sink(kListEnd);
  };
  for (const Config* config = configs; config != nullptr; config = config->next) {
    sink(kConfig);
    text(config->name);
    for (const AppRecord* r = config->records; r != nullptr; r = r->next) {
      sink(kRecord);
      word(r->appId);
      word(r->features);
      word(static_cast<std::uint32_t>(r->firstCount));
      word(static_cast<std::uint32_t>(r->secondCount));
      list(r->firstList);
      list(r->secondList);
    }
  }
  sink(kEnd);
}

}  // namespace

TreeSnapshot::TreeSnapshot(const Config* configs) {
  // Counted first, so that the one block is of the size it needs and never
  // moves while it grows.
  std::size_t units = 0;
  auto count = [&](std::uint16_t) { ++units; };
  Walk(configs, count);
  units_.reserve(units);
  auto append = [this](std::uint16_t unit) { units_.push_back(unit); };
  Walk(configs, append);
}

bool TreeSnapshot::Matches(const Config* configs) const {
  std::size_t at = 0;
  bool same = true;
  auto compare = [&](std::uint16_t unit) {
    same = same && at < units_.size() && units_[at] == unit;
    ++at;
  };
  Walk(configs, compare);
  return same && at == units_.size();
}

}  // namespace cvcdb::tool

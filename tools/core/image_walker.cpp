// The tool reads the image on its own here, independently of the library's
// loader, so that it can say what it finds at every offset, even past the
// point where a load gives up. It applies the loader's limits: every block
// inside the image and named by one link only, no chain that comes back on
// itself, every string terminated inside the image (strings may be shared
// and may overlap blocks), and all of it within the loader's build budget.
#include "image_walker.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "cvcdb.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

// One bit per byte of the image, set and counted a word at a time.
class Bits {
 public:
  explicit Bits(std::size_t count) : words_((count + 63) / 64, 0) {}

  bool Test(std::size_t at) const { return (words_[at / 64] >> (at % 64) & 1) != 0; }
  void Set(std::size_t at) { words_[at / 64] |= std::uint64_t{1} << (at % 64); }
  // Sets the bits from `from` up to `to`, `to` left out.
  void SetRange(std::size_t from, std::size_t to) {
    if (from >= to) return;
    const std::size_t first = from / 64, last = (to - 1) / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (from % 64);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (to - 1) % 64);
    if (first == last) {
      words_[first] |= head & tail;
      return;
    }
    words_[first] |= head;
    for (std::size_t w = first + 1; w < last; ++w) words_[w] = ~std::uint64_t{0};
    words_[last] |= tail;
  }
  // Whether any bit from `from` up to `to` is set.
  bool AnyIn(std::size_t from, std::size_t to) const {
    if (from >= to) return false;
    const std::size_t first = from / 64, last = (to - 1) / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (from % 64);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (to - 1) % 64);
    if (first == last) return (words_[first] & head & tail) != 0;
    if ((words_[first] & head) != 0 || (words_[last] & tail) != 0) return true;
    for (std::size_t w = first + 1; w < last; ++w) {
      if (words_[w] != 0) return true;
    }
    return false;
  }
  std::uint64_t Count() const {
    std::uint64_t count = 0;
    for (const std::uint64_t word : words_) count += static_cast<std::uint64_t>(std::popcount(word));
    return count;
  }

 private:
  std::vector<std::uint64_t> words_;
};

class Walker {
 public:
  Walker(std::span<const std::uint8_t> image, const PieceSink& met)
      : image_(image),
        met_(met),
        starts_(image.size()),
        reached_(image.size()),
        // In 64 bits: on a 32-bit target the product of a large image's
        // size would wrap.
        budgetTotal_(std::min<std::uint64_t>(
            std::max<std::uint64_t>(std::uint64_t{CVCDB_BUILD_BUDGET_MULTIPLE} * image.size(),
                                    CVCDB_BUILD_BUDGET_FLOOR),
            CVCDB_BUILD_BUDGET_CEILING)),
        budget_(budgetTotal_) {
    report_.size = image.size();
  }

  ImageReport Run() {
    if (image_.size() < 12) {
      Fault("the image is shorter than one Config block (12 bytes)", 0);
      return report_;
    }
    if (Configs()) {
      report_.unreached = image_.size() - reached_.Count();
    }
    return report_;
  }

 private:
  // An offset that has been checked to lie inside the image, as an index.
  static std::size_t At(std::uint64_t offset) { return static_cast<std::size_t>(offset); }

  std::uint32_t Word(std::uint64_t at) const {
    const std::uint8_t* p = image_.data() + At(at);
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  std::uint16_t Unit(std::uint64_t at) const {
    const std::uint8_t* p = image_.data() + At(at);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }

  void Met(const Piece& piece) {
    ++report_.pieces;
    if (met_) met_(piece);
  }

  bool Fault(const std::string& what, std::uint64_t link) {
    report_.fault = ImageFault{what, link};
    return false;
  }

  void Reach(std::uint64_t offset, std::uint64_t size) {
    reached_.SetRange(At(offset), At(offset + size));
  }

  // What a load would build, charged as the loader charges it.
  bool Spend(std::uint64_t bytes, std::uint64_t link) {
    if (bytes <= budget_) {
      budget_ -= bytes;
      return true;
    }
    const std::string why = budgetTotal_ == CVCDB_BUILD_BUDGET_CEILING
                                ? "the most that any load builds"
                                : std::to_string(CVCDB_BUILD_BUDGET_MULTIPLE) + " times its size";
    return Fault("the image would build more than the load's budget of " +
                     std::to_string(budgetTotal_) + " bytes (" + why +
                     "; its strings are named too many times over)",
                 link);
  }

  // A block of `words` 32-bit fields, named by the link at `link`.
  bool Block(PieceKind kind, std::uint64_t offset, std::uint64_t words, std::uint64_t link) {
    const std::string name(KindName(kind));
    const std::uint64_t size = 4 * words;
    if (offset + size > image_.size()) {
      return Fault(name + " block at " + std::to_string(offset) + " does not lie inside the " +
                       std::to_string(image_.size()) + "-byte image",
                   link);
    }
    if (starts_.Test(At(offset))) {
      return Fault(name + " block at " + std::to_string(offset) +
                       " is named by a second link (a shared block or a cycle)",
                   link);
    }
    starts_.Set(At(offset));
    Reach(offset, size);
    Met(Piece{kind, offset, size, 0, image_});
    return Spend(size, link);
  }

  // A string copied `factor` bytes a code unit (4 for a name, 2 for a text).
  bool String(PieceKind kind, std::uint32_t offset, std::uint64_t link, std::uint64_t factor) {
    const std::string name(KindName(kind));
    if (offset == 0) return Fault(name + " offset is 0", link);
    if (offset >= image_.size()) {
      return Fault(name + " at " + std::to_string(offset) + " lies outside the image", link);
    }
    std::uint64_t end = offset;
    while (end + 2 <= image_.size() && Unit(end) != 0) end += 2;
    if (end + 2 > image_.size()) {
      return Fault(name + " at " + std::to_string(offset) + " is not terminated inside the image",
                   link);
    }
    const std::uint64_t used = end + 2 - offset;
    if (!Spend(factor * (used / 2), link)) return false;
    Piece piece{kind, offset, used, 0, image_};
    // The zero half of a slot as a writer lays it out, where no block starts.
    const std::size_t half = At(offset + used), slotEnd = At(offset + 2 * used);
    const bool padded = offset + 2 * used <= image_.size() &&
                        std::all_of(image_.begin() + static_cast<std::ptrdiff_t>(half),
                                    image_.begin() + static_cast<std::ptrdiff_t>(slotEnd),
                                    [](std::uint8_t byte) { return byte == 0; }) &&
                        !starts_.AnyIn(half, slotEnd);
    if (padded) piece.padding = used;
    Reach(offset, used + piece.padding);
    Met(piece);
    return true;
  }

  bool Configs() {
    std::uint64_t link = 0;
    for (std::uint32_t config = 0;;) {
      if (!Block(PieceKind::kConfig, config, 3, link)) return false;
      ++report_.configs;
      if (!String(PieceKind::kNameSlot, Word(config + 4), config + 4, 4)) return false;
      if (!Records(Word(config), config)) return false;
      link = config + 8;
      config = Word(config + 8);
      if (config == 0) return true;
    }
  }

  bool Records(std::uint32_t record, std::uint64_t link) {
    for (; record != 0; link = record + 24, record = Word(record + 24)) {
      if (!Block(PieceKind::kAppRecord, record, 7, link)) return false;
      ++report_.records;
      if (!Strings(Word(record + 16), record + 16)) return false;
      if (!Strings(Word(record + 20), record + 20)) return false;
    }
    return true;
  }

  bool Strings(std::uint32_t node, std::uint64_t link) {
    for (; node != 0; link = node + 4, node = Word(node + 4)) {
      if (!Block(PieceKind::kStringNode, node, 2, link)) return false;
      if (!String(PieceKind::kStringSlot, Word(node), node, 2)) return false;
      ++report_.strings;
    }
    return true;
  }

  std::span<const std::uint8_t> image_;
  const PieceSink& met_;
  Bits starts_;   // offsets at which a block was met
  Bits reached_;  // bytes in some block, string or slot padding
  std::uint64_t budgetTotal_;  // what a load of this image may build
  std::uint64_t budget_;       // what is left of it
  ImageReport report_;
};

}  // namespace

const char* KindName(PieceKind kind) {
  switch (kind) {
    case PieceKind::kConfig:
      return "Config";
    case PieceKind::kAppRecord:
      return "AppRecord";
    case PieceKind::kStringNode:
      return "StringNode";
    case PieceKind::kNameSlot:
      return "name slot";
    case PieceKind::kStringSlot:
      return "string slot";
  }
  return "?";
}

std::uint32_t Piece::Word(std::size_t index) const {
  const std::uint8_t* p = image.data() + offset + 4 * index;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

WideString Piece::Text() const {
  WideString text;
  text.reserve(static_cast<std::size_t>(Units()));
  const std::uint8_t* p = image.data() + offset;
  for (std::uint64_t i = 0; i < Units(); ++i, p += 2) {
    text += static_cast<WideChar>(p[0] | p[1] << 8);
  }
  return text;
}

ImageReport WalkImage(std::span<const std::uint8_t> image, const PieceSink& met) {
  return Walker(image, met).Run();
}

}  // namespace cvcdb::tool

// The tool reads the image on its own here, independently of the library's
// loader, so that it can say what it finds at every offset, even past the
// point where a load gives up. It applies the loader's limits: every block
// inside the image and named by one link only, no chain that comes back on
// itself, every string terminated inside the image (strings may be shared
// and may overlap blocks), and all of it within the loader's build budget.
#include "image_walker.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cvcdb.h"
#include "hex.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

class Inspector {
 public:
  Inspector(const std::vector<std::uint8_t>& image, std::ostream& out)
      : image_(image),
        starts_(image.size(), false),
        reached_(image.size(), false),
        budgetTotal_(std::max<std::uint64_t>(CVCDB_BUILD_BUDGET_MULTIPLE * image.size(),
                                             CVCDB_BUILD_BUDGET_FLOOR)),
        budget_(budgetTotal_),
        out_(out) {}

  bool Run() {
    out_ << "  offset    size  kind         content\n";
    if (image_.size() < 12)
      return Fault("the image is shorter than one Config block (12 bytes)", 0);
    std::uint64_t link = 0;
    for (std::uint32_t config = 0;;) {
      if (!Block(config, 12, "Config", link)) return false;
      Print(config, 12, "Config",
            "records=" + Num(Word(config)) + " name=" + Num(Word(config + 4)) +
                " next=" + Num(Word(config + 8)));
      ++configs_;
      if (!String(Word(config + 4), config + 4, "name slot", 4)) return false;
      if (!Records(Word(config), config)) return false;
      link = config + 8;
      config = Word(config + 8);
      if (config == 0) break;
    }
    const auto unused = std::count(reached_.begin(), reached_.end(), false);
    out_ << image_.size() << " bytes: " << configs_ << " Configs, " << records_ << " AppRecords, "
         << strings_ << " strings; well formed";
    if (unused != 0) out_ << " (" << unused << " bytes lie in no block or string)";
    out_ << "\n";
    return true;
  }

 private:
  std::uint32_t Word(std::uint64_t at) const {
    return static_cast<std::uint32_t>(image_[at]) |
           static_cast<std::uint32_t>(image_[at + 1]) << 8 |
           static_cast<std::uint32_t>(image_[at + 2]) << 16 |
           static_cast<std::uint32_t>(image_[at + 3]) << 24;
  }
  std::uint16_t Unit(std::uint64_t at) const {
    return static_cast<std::uint16_t>(image_[at] | image_[at + 1] << 8);
  }
  static std::string Num(std::uint32_t value) { return std::to_string(value); }

  void Print(std::uint64_t offset, std::uint64_t size, const char* kind, const std::string& text) {
    char head[48];
    std::snprintf(head, sizeof head, "%8llu  %6llu  %-11s  ",
                  static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
                  kind);
    out_ << head << text << "\n";
  }

  bool Fault(const std::string& what, std::uint64_t linkOffset) {
    out_ << "malformed: " << what << " (the link at offset " << linkOffset << ")\n";
    return false;
  }

  void Reach(std::uint64_t offset, std::uint64_t size) {
    std::fill(reached_.begin() + static_cast<std::ptrdiff_t>(offset),
              reached_.begin() + static_cast<std::ptrdiff_t>(offset + size), true);
  }

  // What a load would build, charged as the loader charges it.
  bool Spend(std::uint64_t bytes, std::uint64_t link) {
    if (bytes <= budget_) {
      budget_ -= bytes;
      return true;
    }
    return Fault("the image would build more than the load's budget of " +
                     std::to_string(budgetTotal_) + " bytes (" +
                     std::to_string(CVCDB_BUILD_BUDGET_MULTIPLE) +
                     " times its size; its strings are named too many times over)",
                 link);
  }

  bool Block(std::uint64_t offset, std::uint64_t size, const char* kind, std::uint64_t link) {
    const std::string name(kind);
    if (offset + size > image_.size()) {
      return Fault(name + " block at " + std::to_string(offset) + " does not lie inside the " +
                       std::to_string(image_.size()) + "-byte image",
                   link);
    }
    if (starts_[offset]) {
      return Fault(name + " block at " + std::to_string(offset) +
                       " is named by a second link (a shared block or a cycle)",
                   link);
    }
    starts_[offset] = true;
    Reach(offset, size);
    return Spend(size, link);
  }

  // A string copied `factor` bytes a code unit (4 for a name, 2 for a text).
  bool String(std::uint32_t offset, std::uint64_t link, const char* kind, std::uint64_t factor) {
    const std::string name(kind);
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
    WideString text;
    for (std::uint64_t at = offset; at < end; at += 2) text += static_cast<WideChar>(Unit(at));
    // Show the whole slot when its zero half is there too, as a writer lays it out.
    bool padded = offset + 2 * used <= image_.size();
    for (std::uint64_t i = offset + used; padded && i < offset + 2 * used; ++i) {
      padded = image_[i] == 0 && !starts_[i];
    }
    Reach(offset, padded ? 2 * used : used);
    Print(offset, padded ? 2 * used : used, kind,
          "\"" + ToDisplay(text.c_str()) + "\" (" + std::to_string(text.size()) + " code units)");
    return true;
  }

  bool Records(std::uint32_t record, std::uint64_t link) {
    for (; record != 0; link = record + 24, record = Word(record + 24)) {
      if (!Block(record, 28, "AppRecord", link)) return false;
      Print(record, 28, "AppRecord",
            "appId=" + HexWord(Word(record)) + " features=" + HexWord(Word(record + 4)) +
                " firstCount=" + std::to_string(static_cast<std::int32_t>(Word(record + 8))) +
                " secondCount=" + std::to_string(static_cast<std::int32_t>(Word(record + 12))) +
                " firstList=" + Num(Word(record + 16)) + " secondList=" + Num(Word(record + 20)) +
                " next=" + Num(Word(record + 24)));
      ++records_;
      if (!Strings(Word(record + 16), record + 16)) return false;
      if (!Strings(Word(record + 20), record + 20)) return false;
    }
    return true;
  }

  bool Strings(std::uint32_t node, std::uint64_t link) {
    for (; node != 0; link = node + 4, node = Word(node + 4)) {
      if (!Block(node, 8, "StringNode", link)) return false;
      Print(node, 8, "StringNode", "text=" + Num(Word(node)) + " next=" + Num(Word(node + 4)));
      if (!String(Word(node), node, "string slot", 2)) return false;
      ++strings_;
    }
    return true;
  }

  const std::vector<std::uint8_t>& image_;
  std::vector<bool> starts_;   // offsets at which a block was met
  std::vector<bool> reached_;  // bytes in some block, string or slot padding
  std::uint64_t budgetTotal_;  // what a load of this image may build
  std::uint64_t budget_;       // what is left of it
  std::ostream& out_;
  std::size_t configs_ = 0, records_ = 0, strings_ = 0;
};

}  // namespace

bool InspectImage(const std::vector<std::uint8_t>& image, std::ostream& out) {
  return Inspector(image, out).Run();
}

}  // namespace cvcdb::tool

// cvcdb_fleet: a fleet of device databases for the fleet benchmark
// (fleet.py), the same for the same seed. Each device has 3 to 40 Configs
// of one product line that it installed over time, each with 4 to 16 of
// two dozen applications and suites; ROM strings and file paths in their
// lists; now and then records whose counts are 0. About 3 % of the files
// are damaged (cut off, a link past the end, a chain that comes back on
// itself, empty) and about 2 % are copies of another device's file.
//
// Usage: cvcdb_fleet DIR COUNT [SEED]
// Writes DIR/fleet/NNN/NNNNNN.cvc, DIR/names.txt (the files, one a line,
// relative to DIR), DIR/update.cvc (an update to merge: the fix of one
// record in the Config that the devices of major version 5 came with, which
// some have already; the others get that Config new) and DIR/fleet.json
// (what was made: how many files, bytes, damaged and duplicated).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cvcdb_host.h"

namespace {

namespace fs = std::filesystem;

// The blocks of one tree, held by the containers: the image writer only
// reads the tree.
class TreeBuilder {
 public:
  WideChar* Text(const std::string& ascii) {
    std::vector<WideChar>& text = texts_.emplace_back(ascii.begin(), ascii.end());
    text.push_back(0);
    return text.data();
  }
  StringNode* List(const std::vector<std::string>& items) {
    StringNode* head = nullptr;
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      head = &nodes_.emplace_back(StringNode{Text(*item), head});
    }
    return head;
  }
  AppRecord* Record(std::uint32_t appId, std::uint32_t features,
                    const std::vector<std::string>& first, const std::vector<std::string>& second,
                    bool empty) {
    const auto count = [&](const std::vector<std::string>& list) {
      return empty ? 0 : static_cast<std::int32_t>(list.size());
    };
    return &records_.emplace_back(AppRecord{appId, features, count(first), count(second),
                                            List(first), List(second), nullptr});
  }
  Config* NewConfig(const std::string& name) {
    return &configs_.emplace_back(Config{nullptr, Text(name), nullptr});
  }

 private:
  std::deque<std::vector<WideChar>> texts_;
  std::deque<StringNode> nodes_;
  std::deque<AppRecord> records_;
  std::deque<Config> configs_;
};

constexpr std::uint32_t kApps[] = {0x1,   0x2,   0x4,   0x8,   0x10,  0x20,       0x40,
                                   0x80,  0x100, 0x200, 0x400, 0x800, 0x80000F9F, 0x80000060};

std::string Version(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                    std::uint32_t revision) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
         std::to_string(revision);
}

// The Config that every device of a major version came with; `patched`:
// with the update of application 0x10 already applied.
void Factory(TreeBuilder& tree, Config* config, std::uint32_t major, bool patched) {
  const std::string rom = std::to_string(major) + ".0.400 ROM";
  AppRecord* suite = tree.Record(0x80000F9F, 0x1, {rom, "Suite"}, {}, false);
  AppRecord* app = patched ? tree.Record(0x10, 0xF, {rom, "Patched"}, {"\\windows\\fix.dll"}, false)
                           : tree.Record(0x10, 0x3, {rom, "Mail"}, {"\\windows\\mail.exe"}, false);
  AppRecord* other = tree.Record(0x20, 0x1, {rom}, {}, false);
  app->next = other;
  other->next = suite;
  config->records = app;
}

// The image of one device's database.
std::vector<std::uint8_t> Device(std::mt19937_64& random) {
  TreeBuilder tree;
  const auto below = [&](std::uint64_t n) { return static_cast<std::uint32_t>(random() % n); };
  const std::uint32_t major = 4 + below(3);
  std::uint32_t minor = below(3), build = 400 + below(200);
  const std::uint32_t configs = 3 + below(38);
  Config* head = tree.NewConfig(Version(major, 0, 400, 0));
  Factory(tree, head, major, below(10) < 3);
  Config** tail = &head->next;
  for (std::uint32_t c = 1; c < configs; ++c) {
    build += 1 + below(120);
    if (below(8) == 0) ++minor;
    const std::string version = std::to_string(major) + "." + std::to_string(minor) + "." +
                                std::to_string(build);
    Config* config = tree.NewConfig(Version(major, minor, build, below(4) == 0 ? below(9) : 0));
    AppRecord** records = &config->records;
    const std::uint32_t count = 4 + below(13);
    const std::uint32_t start = below(std::size(kApps));
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint32_t appId = kApps[(start + r) % std::size(kApps)];
      std::vector<std::string> first, second;
      if (below(5) != 0) first.push_back(version + " ROM");
      for (std::uint32_t i = 0, n = below(3); i < n; ++i) {
        first.push_back("Component " + std::to_string(appId) + "-" + std::to_string(i));
      }
      for (std::uint32_t i = 0, n = below(4); i < n; ++i) {
        second.push_back("\\windows\\app" + std::to_string(appId) + "_" + std::to_string(i) +
                         ".dll");
      }
      *records = tree.Record(appId, below(16), first, second, below(20) == 0);
      records = &(*records)->next;
    }
    *tail = config;
    tail = &config->next;
  }
  std::size_t size = 0;
  void* image = CvcdbImageOf(head, &size);
  if (image == nullptr) std::abort();
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(image),
                                  static_cast<std::uint8_t*>(image) + size);
  CvcdbFreeImage(image);
  return bytes;
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Damage as backups show it.
void Damage(std::vector<std::uint8_t>& bytes, std::mt19937_64& random) {
  switch (random() % 4) {
    case 0:  // cut off where a copy stopped
      bytes.resize(random() % bytes.size());
      break;
    case 1:  // the first Config's records link past the end
      PutWord(bytes, 0, static_cast<std::uint32_t>(bytes.size() + random() % 4096));
      break;
    case 2: {  // the second Config's next names the second Config: a chain that comes back
      const std::uint32_t second = WordAt(bytes, 8);
      if (second != 0 && second + 12 <= bytes.size()) {
        PutWord(bytes, second + 8, second);
      } else {
        bytes.resize(bytes.size() / 2);
      }
      break;
    }
    default:  // empty: made, never written
      bytes.clear();
      break;
  }
}

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cvcdb_fleet: cannot write %s\n", file.c_str());
    std::exit(2);
  }
}

// The update: the fix of application 0x10 in the Config that the devices of
// major version 5 came with (some have it already).
std::vector<std::uint8_t> Update() {
  TreeBuilder tree;
  Config* fix = tree.NewConfig(Version(5, 0, 400, 0));
  fix->records = tree.Record(0x10, 0xF, {"5.0.400 ROM", "Patched"}, {"\\windows\\fix.dll"}, false);
  std::size_t size = 0;
  void* image = CvcdbImageOf(fix, &size);
  if (image == nullptr) std::abort();
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(image),
                                  static_cast<std::uint8_t*>(image) + size);
  CvcdbFreeImage(image);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cvcdb_fleet DIR COUNT [SEED]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 33;
  fs::create_directories(dir / "fleet");
  std::ofstream names(dir / "names.txt", std::ios::binary);
  std::size_t damaged = 0, duplicates = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> made;
  for (std::size_t i = 0; i < count; ++i) {
    // Each device from its own seed: the same file whatever the count.
    std::mt19937_64 random(seed * 1000003 + i);
    const std::uint64_t roll = random() % 100;
    std::vector<std::uint8_t> image;
    if (roll < 2 && !made.empty()) {
      std::ifstream in(dir / made[random() % made.size()], std::ios::binary);
      image.assign(std::istreambuf_iterator<char>(in), {});
      ++duplicates;
    } else {
      image = Device(random);
      if (roll >= 2 && roll < 5) {
        Damage(image, random);
        ++damaged;
      }
    }
    char folder[32], name[96];
    std::snprintf(folder, sizeof folder, "fleet/%03zu", i / 1000);
    std::snprintf(name, sizeof name, "%s/%06zu.cvc", folder, i);
    if (i % 1000 == 0) fs::create_directories(dir / folder);
    WriteFile(dir / name, image);
    names << name << "\n";
    made.push_back(name);
    bytes += image.size();
  }
  WriteFile(dir / "update.cvc", Update());
  std::ofstream(dir / "fleet.json") << "{\"files\": " << count << ", \"bytes\": " << bytes
                                     << ", \"damaged\": " << damaged
                                     << ", \"duplicates\": " << duplicates << "}\n";
  return names ? 0 : 2;
}

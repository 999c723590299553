/*
 * Builds a repeatable synthetic tree, predicts the blocks that a load of its image allocates and
 * the order of their release, and writes that image to a temporary file. The generator adds up
 * image bytes as it goes, and the planner walks the finished tree to derive the offsets again with
 * the same sizes. The release order names blocks by their position in the plan, so both walks must
 * count Configs, records and strings in step: a change to one sequence has to be made in the
 * other.
 */
#include "workload.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/device_services.h"
#include "platform/wide_string.h"
#include "store/image_writer.h"

namespace cvcdb::bench {
namespace {

// factor scales the allocation only. With 2, as for Config names, half of the block stays
// unwritten behind the terminator.
WideChar* Text(const std::string& ascii, std::size_t factor) {
  auto* block = static_cast<WideChar*>(platform::HeapAllocate((ascii.size() + 1) * 2 * factor));
  for (std::size_t i = 0; i < ascii.size(); ++i) block[i] = static_cast<WideChar>(ascii[i]);
  block[ascii.size()] = 0;
  return block;
}

StringNode* List(std::mt19937& random, std::int32_t count, std::uint32_t appId) {
  static const char* kinds[] = {"\\windows\\app", "5.2.", "\\Program Files\\Suite\\component",
                                "ROM "};
  StringNode* head = nullptr;
  StringNode** tail = &head;
  for (std::int32_t i = 0; i < count; ++i) {
    auto* node = static_cast<StringNode*>(platform::HeapAllocate(sizeof(StringNode)));
    node->text = Text(
        kinds[random() % 4] + std::to_string(appId * 7 + static_cast<std::uint32_t>(i)) + ".dll",
        1);
    node->next = nullptr;
    *tail = node;
    // Linking through the last next field keeps the strings in creation order and needs no special
    // case for the first.
    tail = &node->next;
  }
  return head;
}

// Image bytes of a text: 4 for each code unit and the terminator, so "5.2.1000.0" takes 4 * 11 =
// 44.
std::uint64_t Slot(const WideChar* text) { return 4 * (platform::WideLength(text) + 1); }

}  // namespace

Config* MakeDatabase(std::size_t imageBytes) {
  // The fixed seed gives the same tree for the same imageBytes on every run.
  std::mt19937 random(42);
  Config* head = nullptr;
  Config** tail = &head;
  std::uint64_t size = 0;
  for (std::uint32_t n = 0; size < imageBytes; ++n) {
    auto* config = static_cast<Config*>(platform::HeapAllocate(sizeof(Config)));
    config->name = Text("5.2." + std::to_string(1000 + n) + "." + std::to_string(n % 8), 2);
    config->records = nullptr;
    config->next = nullptr;
    size += 12 + Slot(config->name);
    AppRecord** records = &config->records;
    // The size is tested only before a whole Config or record is added, so the image can pass
    // imageBytes by part of one, and the last Config may have no records.
    for (std::uint32_t r = 0; r < 30 && size < imageBytes; ++r) {
      auto* record = static_cast<AppRecord*>(platform::HeapAllocate(sizeof(AppRecord)));
      // Records 11 and 23 share the identifier with the top bit set; the others get a distinct
      // single bit, 1 << 29 at most.
      record->appId = (r % 12 == 11) ? 0x80000F9F : (1u << (r % 31));
      record->features = static_cast<std::uint32_t>(random());
      record->firstCount = 1 + random() % 4;
      record->secondCount = 1 + random() % 4;
      record->firstList = List(random, record->firstCount, record->appId);
      record->secondList = List(random, record->secondCount, record->appId + 1);
      record->next = nullptr;
      size += 28;
      for (auto* list : {record->firstList, record->secondList}) {
        for (const StringNode* s = list; s != nullptr; s = s->next) size += 8 + Slot(s->text);
      }
      *records = record;
      records = &record->next;
    }
    *tail = config;
    tail = &config->next;
  }
  return head;
}

std::vector<BlockPlan> PlanBlocks(const Config* configs) {
  // Offsets follow the writer's layout; the loader's allocation order is
  // Config, its records with their strings, then the name block.
  std::vector<BlockPlan> plan;
  std::uint32_t offset = 0;
  for (const Config* c = configs; c != nullptr; c = c->next) {
    const std::uint32_t nameOffset = offset + 12;
    const std::size_t nameLength = platform::WideLength(c->name);
    offset = nameOffset + static_cast<std::uint32_t>(4 * (nameLength + 1));
    plan.push_back({sizeof(Config), 0, 0});
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
      plan.push_back({sizeof(AppRecord), 0, 0});
      offset += 28;
      for (auto* list : {r->firstList, r->secondList}) {
        for (const StringNode* s = list; s != nullptr; s = s->next) {
          const std::size_t length = platform::WideLength(s->text);
          plan.push_back({sizeof(StringNode), 0, 0});
          // The text follows its node's 8 bytes. With a 44-byte name the first record starts at
          // 56, its first node at 84 and that text at 92.
          plan.push_back({2 * (length + 1), offset + 8, 2 * (length + 1)});
          offset += 8 + static_cast<std::uint32_t>(4 * (length + 1));
        }
      }
    }
    plan.push_back({4 * (nameLength + 1), nameOffset, 2 * (nameLength + 1)});
  }
  return plan;
}

// A Config with one string in each list of its only record has the plan Config 0, record 1, node
// 2, text 3, node 4, text 5, name 6, and gives 6, 3, 2, 5, 4, 1, 0.
std::vector<std::size_t> TreeReleaseOrder(const Config* configs) {
  std::vector<std::vector<std::size_t>> perConfig;
  std::size_t index = 0;
  for (const Config* c = configs; c != nullptr; c = c->next) {
    const std::size_t configIndex = index++;
    std::vector<std::size_t> order;
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
      const std::size_t recordIndex = index++;
      for (auto* list : {r->firstList, r->secondList}) {
        for (const StringNode* s = list; s != nullptr; s = s->next) {
          order.push_back(index + 1);  // the text, allocated after its node
          order.push_back(index);
          index += 2;
        }
      }
      order.push_back(recordIndex);
    }
    order.insert(order.begin(), index++);  // the name, allocated last
    order.push_back(configIndex);
    perConfig.push_back(std::move(order));
  }
  std::vector<std::size_t> all;
  // Indices are handed out in list order, so the groups can be reversed only once all are
  // numbered.
  for (auto it = perConfig.rbegin(); it != perConfig.rend(); ++it) {
    all.insert(all.end(), it->begin(), it->end());
  }
  return all;
}

std::string WriteImageFile(const Config* configs, const std::string& name) {
  ImageLayout layout;
  // Measure comes first because Size, which sets the buffer's length, depends on it.
  layout.Measure(configs);
  std::vector<std::uint8_t> image(layout.Size());
  layout.LayOut(configs, image);
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), file);
  std::fclose(file);
  return path;
}

}  // namespace cvcdb::bench

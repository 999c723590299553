// Images that meet every limit while their strings share bytes, with each
// other or with blocks, load as their links say; and no image builds more
// than the budget allows, whose ceiling holds whatever the file's size.
#include <gtest/gtest.h>

#include <span>

#include "store/image_verifier.h"
#include "test_support.h"

namespace cvcdb {
namespace {

using test::ImageBytes;

ImageBytes WorkedExample() {
  ImageBytes image;
  image.bytes = test::WorkedExampleImage();
  return image;
}

struct SharedCase {
  const char* name;
  ImageBytes (*image)();
  const char* loaded;
};

const SharedCase kSharedCases[] = {
    {"three nodes name one text slot",
     [] {
       ImageBytes image;
       image.U32(24).U32(12).U32(0).Text("10").Zeros(6);
       image.U32(16).U32(0).U32(3).U32(0).U32(52).U32(0).U32(0);
       image.U32(76).U32(60).U32(76).U32(68).U32(76).U32(0);
       image.Text("ab").Zeros(6);
       return image;
     },
     "10{(0x10 [ab,ab,ab] [])}"},
    {"a text is the Config's name", [] { return WorkedExample().PutU32At(52, 12); },
     "10{(0x10 [10] [])}"},
    {"a text starts inside another string", [] { return WorkedExample().PutU32At(52, 62); },
     "10{(0x10 [b] [])}"},
    {"a text lies in an AppRecord block",
     [] { return WorkedExample().PutU32At(24, 0x41).PutU32At(52, 24); }, "10{(0x41 [A] [])}"},
    {"a StringNode block lies in the name slot",
     // The name "1<" ends in the code unit 60 and its terminator: read from
     // offset 14 they are a node whose text is at 60 and whose next is 0.
     [] {
       ImageBytes image;
       image.U32(24).U32(12).U32(0).Text("1<").Zeros(6);
       image.U32(16).U32(0).U32(1).U32(0).U32(14).U32(0).U32(0);
       image.U32(60).U32(0).Text("ab").Zeros(6);
       return image;
     },
     "1<{(0x10 [ab] [])}"},
    {"the name lies in the Config's own next field",
     [] {
       ImageBytes image;
       image.U32(0).U32(8).U32(0);
       return image;
     },
     "{}"},
};

class SharedStringsTest : public test::DeviceTest {
 protected:
  Config* LoadBytes(const std::vector<std::uint8_t>& bytes) {
    test::WriteBytes(root_ / "db.cvc", bytes);
    return Load(root_ / "db.cvc");
  }
};

TEST_F(SharedStringsTest, LoadAsTheLinksSay) {
  for (const SharedCase& c : kSharedCases) {
    const ImageBytes image = c.image();
    EXPECT_TRUE(VerifyImageInGeneral(std::span<const std::uint8_t>(image.bytes))) << c.name;
    Config* loaded = LoadBytes(image.bytes);
    EXPECT_EQ(test::Describe(loaded), c.loaded) << c.name;
    FreeDatabase(loaded);
    EXPECT_TRUE(messages_.empty()) << c.name;
    EXPECT_EQ(LiveBlocks(), 0) << c.name;
  }
}

// One Config "1" with one record whose `nodes` nodes all name one string of
// `units` code units, as a writer that stores each string once lays it out.
std::vector<std::uint8_t> SharingImage(std::uint32_t nodes, std::uint32_t units) {
  ImageBytes image;
  const std::uint32_t text = 48 + 8 * nodes;
  image.U32(20).U32(12).U32(0).Text("1").Zeros(4);
  image.U32(16).U32(0).U32(nodes).U32(0).U32(48).U32(0).U32(0);
  for (std::uint32_t i = 0; i < nodes; ++i) image.U32(text).U32(i + 1 < nodes ? 56 + 8 * i : 0);
  image.Text(std::string(units, 'x')).Zeros(2 * (units + 1));
  return image.bytes;
}

// What that image builds in bytes of the device's tree: the Config and its
// name block, the record, and each node with its own copy of the text.
std::uint64_t SharingTreeBytes(std::uint32_t nodes, std::uint32_t units) {
  return 12 + 4 * 2 + 28 + std::uint64_t{nodes} * (8 + 2 * (units + 1));
}

TEST_F(SharedStringsTest, ASharingWriterWithinTheBudgetLoads) {
  // A 100-unit path named from every record builds about 26 times its image.
  const auto image = SharingImage(2000, 100);
  EXPECT_GT(SharingTreeBytes(2000, 100), 25 * image.size());
  Config* loaded = LoadBytes(image);
  ASSERT_NE(loaded, nullptr);
  std::int32_t strings = 0;
  for (const StringNode* node = loaded->records->firstList; node != nullptr; node = node->next) {
    ++strings;
  }
  EXPECT_EQ(strings, 2000);
  FreeDatabase(loaded);
}

TEST_F(SharedStringsTest, ImagesJustInsideAndJustOverTheBudget) {
  constexpr std::uint32_t kUnits = 1000;
  std::uint32_t nodes = 1;
  while (SharingTreeBytes(nodes + 1, kUnits) <=
         BuildBudget(SharingImage(nodes + 1, kUnits).size())) {
    ++nodes;
  }
  Config* inside = LoadBytes(SharingImage(nodes, kUnits));
  EXPECT_NE(inside, nullptr) << nodes << " nodes build just within the budget";
  FreeDatabase(inside);
  EXPECT_EQ(LoadBytes(SharingImage(nodes + 1, kUnits)), nullptr)
      << nodes + 1 << " nodes build just over the budget";
  EXPECT_TRUE(messages_.empty());
}

// The budget: the multiple of the file's size between the floor and the
// ceiling, for every size that a load takes.
TEST(BuildBudget, IsTheMultipleBetweenTheFloorAndTheCeiling) {
  struct Row {
    std::uint64_t size;
    std::uint64_t budget;
  } rows[] = {
      {0, 66 * 1024},
      {12, 66 * 1024},
      {1024, 66 * 1024},
      {1025, 66 * 1025},
      {1 << 20, 66ull << 20},
      {16268815, 1073741790},      // the largest size whose multiple is below the ceiling
      {16268816, 1ull << 30},      // its multiple, 1073741856, is over it
      {64ull << 20, 1ull << 30},   // 4.4 GB without the ceiling
      {0xFFFFFFFFull, 1ull << 30}, // the largest image
  };
  EXPECT_EQ(kBuildBudgetCeiling, 1ull << 30);
  for (const Row& row : rows) {
    EXPECT_EQ(BuildBudget(static_cast<std::size_t>(row.size)), row.budget) << row.size;
  }
}

// About 24 MB of nodes that all name one path of MAX_PATH length would build
// 1.5 GiB, which the multiple of its size allows: the ceiling refuses it
// while the image is checked, so that no block of the tree is ever asked for.
TEST_F(SharedStringsTest, AnImageThatWouldBuildMoreThanTheCeilingBuildsNothing) {
  constexpr std::uint32_t kUnits = 259;
  constexpr std::uint32_t kNodes = 3050403;
  const auto image = SharingImage(kNodes, kUnits);
  ASSERT_GE(SharingTreeBytes(kNodes, kUnits), 3ull << 29);
  ASSERT_LE(SharingTreeBytes(kNodes, kUnits), kBuildBudgetMultiple * image.size());
  CvcdbFailAllocation(2, 1);  // the file's buffer, and nothing after it
  EXPECT_EQ(LoadBytes(image), nullptr);
  EXPECT_EQ(CvcdbFaultsFired(), 0) << "a block of the tree was asked for";
  CvcdbFailAllocation(0, 0);
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace cvcdb

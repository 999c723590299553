// Every allocation of a load fails in turn, once and from then on; each time
// the result and the messages are the promised ones and nothing leaks.
#include <gtest/gtest.h>

#include "test_support.h"

namespace cvcdb {
namespace {

// The file holds Config a, then b. A load allocates, in this order:
//  1 file buffer   2 Config a   3 record 1   4 node x   5 text x   6 name a
//  7 Config b      8 record 2   9 node y    10 text y  11 node z  12 text z
// 13 node w       14 text w    15 name b
constexpr const char* kTree = "a{(1 [x] [])}; b{(2 [y,z] [w])}";
constexpr std::int64_t kAllocations = 15;

struct SweepCase {
  std::int64_t failing;
  const char* loaded;  // null: the load gives nothing
  int transientMessages;
  int persistentMessages;
};

const SweepCase kSweep[] = {
    {1, nullptr, 1, 1},
    {2, nullptr, 1, 1},
    {3, "b{(0x2 [y,z] [w])}; a{}", 1, 2},
    {4, "b{(0x2 [y,z] [w])}; a{(0x1 []#1 [])}", 0, 1},
    {5, "b{(0x2 [y,z] [w])}; a{(0x1 []#1 [])}", 0, 1},
    {6, nullptr, 1, 1},
    {7, nullptr, 1, 1},
    {8, "b{}; a{(0x1 [x] [])}", 1, 2},
    {9, "b{(0x2 [z]#2 [w])}; a{(0x1 [x] [])}", 0, 1},
    {10, "b{(0x2 []#2 [w])}; a{(0x1 [x] [])}", 0, 1},
    {11, "b{(0x2 [y]#2 [w])}; a{(0x1 [x] [])}", 0, 1},
    {12, "b{(0x2 [y]#2 [w])}; a{(0x1 [x] [])}", 0, 1},
    {13, "b{(0x2 [y,z] []#1)}; a{(0x1 [x] [])}", 0, 1},
    {14, "b{(0x2 [y,z] []#1)}; a{(0x1 [x] [])}", 0, 1},
    {15, nullptr, 1, 1},
    {16, "b{(0x2 [y,z] [w])}; a{(0x1 [x] [])}", 0, 0},
};

class LoadSweepTest : public test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    Config* tree = test::BuildTree(kTree);
    ASSERT_EQ(Save(file(), tree), 1);
    FreeDatabase(tree);
  }
  std::filesystem::path file() const { return root_ / "sweep.cvc"; }

  std::vector<std::string> OutOfMemory(int count) {
    return std::vector<std::string>(static_cast<std::size_t>(count), test::kOutOfMemory);
  }
};

TEST_F(LoadSweepTest, TheSweepCoversEveryAllocation) {
  const std::int64_t before = CvcdbCountLiveBlocks();
  CvcdbFailAllocation(kAllocations + 1, 1);
  Config* loaded = Load(file());
  CvcdbFailAllocation(0, 0);
  // Fourteen live blocks: the tree, the file buffer having gone back.
  EXPECT_EQ(CvcdbCountLiveBlocks() - before, kAllocations - 1);
  EXPECT_NE(loaded, nullptr);
  FreeDatabase(loaded);
  CvcdbFailAllocation(kAllocations, 0);
  EXPECT_EQ(Load(file()), nullptr) << "allocation 15 is the last one";
}

TEST_F(LoadSweepTest, TransientFailures) {
  for (const SweepCase& c : kSweep) {
    messages_.clear();
    CvcdbFailAllocation(c.failing, 0);
    Config* loaded = Load(file());
    CvcdbFailAllocation(0, 0);
    if (c.loaded == nullptr) {
      EXPECT_EQ(loaded, nullptr) << "allocation " << c.failing;
    } else {
      EXPECT_EQ(test::Describe(loaded), c.loaded) << "allocation " << c.failing;
    }
    EXPECT_EQ(messages_, OutOfMemory(c.transientMessages)) << "allocation " << c.failing;
    FreeDatabase(loaded);
    EXPECT_EQ(LiveBlocks(), 0) << "allocation " << c.failing;
  }
}

TEST_F(LoadSweepTest, PersistentFailures) {
  for (const SweepCase& c : kSweep) {
    messages_.clear();
    CvcdbFailAllocation(c.failing, 1);
    Config* loaded = Load(file());
    CvcdbFailAllocation(0, 0);
    // From any allocation on, the last name block fails too.
    if (c.failing <= kAllocations) {
      EXPECT_EQ(loaded, nullptr) << "allocation " << c.failing;
    } else {
      EXPECT_NE(loaded, nullptr);
    }
    EXPECT_EQ(messages_, OutOfMemory(c.persistentMessages)) << "allocation " << c.failing;
    FreeDatabase(loaded);
    EXPECT_EQ(LiveBlocks(), 0) << "allocation " << c.failing;
  }
}

}  // namespace
}  // namespace cvcdb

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
  EXPECT_EQ(CvcdbFaultsFired(), 0) << "a load makes no allocation after the 15th";
  CvcdbFailAllocation(0, 0);
  // Fourteen live blocks: the tree, the file buffer having gone back.
  EXPECT_EQ(CvcdbCountLiveBlocks() - before, kAllocations - 1);
  EXPECT_NE(loaded, nullptr);
  FreeDatabase(loaded);
  CvcdbFailAllocation(kAllocations, 0);
  EXPECT_EQ(Load(file()), nullptr) << "allocation 15 is the last one";
  EXPECT_EQ(CvcdbFaultsFired(), 1);
  CvcdbFailAllocation(0, 0);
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

// Working memory (path strings, the loader's scratch, the writer's string
// lengths, file state) fails at each of its requests in turn, once and from
// then on, until a request number is reached that no load or save makes.
// Each failure is a clean one: null or 0, one "Out of memory!!", the file as
// it was, nothing left allocated and no stray file.
class WorkingMemorySweepTest : public LoadSweepTest {
 protected:
  // `live`: the heap blocks that the caller holds throughout.
  template <class Attempt>
  void Sweep(const char* what, Attempt attempt, std::int64_t live = 0) {
    const auto before = test::ReadBytes(file());
    for (const int persistent : {0, 1}) {
      std::int64_t nth = 1;
      for (;; ++nth) {
        messages_.clear();
        CvcdbFailWorkingMemory(nth, persistent);
        const bool succeeded = attempt();
        const std::int64_t fired = CvcdbFaultsFired();
        CvcdbFailWorkingMemory(0, 0);
        if (fired == 0) {
          EXPECT_TRUE(succeeded) << what << ": nothing failed at request " << nth;
          break;
        }
        EXPECT_FALSE(succeeded) << what << ", request " << nth << ", persistent " << persistent;
        EXPECT_EQ(messages_, OutOfMemory(1)) << what << ", request " << nth;
        EXPECT_EQ(LiveBlocks(), live) << what << ", request " << nth;
        EXPECT_EQ(test::ReadBytes(file()), before) << what << ", request " << nth;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1)
            << what << ", request " << nth;
      }
      EXPECT_GT(nth, 1) << what << " takes working memory";
    }
  }
};

TEST_F(WorkingMemorySweepTest, LoadFailsCleanlyAtEveryRequest) {
  Sweep("load", [&] {
    Config* loaded = Load(file());
    FreeDatabase(loaded);
    return loaded != nullptr;
  });
}

TEST_F(WorkingMemorySweepTest, LoadOfAnImageOutsideTheWritersLayoutFailsCleanly) {
  // The worked example with its record moved behind a gap: the general check.
  test::ImageBytes image;
  image.bytes = test::WorkedExampleImage();
  image.PutU32At(0, 76);
  image.Zeros(4);
  const auto record = test::WorkedExampleImage();
  image.bytes.insert(image.bytes.end(), record.begin() + 24, record.begin() + 52);
  image.PutU32At(76 + 16, 52);
  test::WriteBytes(file(), image.bytes);
  Sweep("load", [&] {
    Config* loaded = Load(file());
    FreeDatabase(loaded);
    return loaded != nullptr;
  });
}

TEST_F(WorkingMemorySweepTest, SaveFailsCleanlyAtEveryRequest) {
  Config* tree = test::BuildTree(kTree);
  const std::int64_t treeBlocks = LiveBlocks();
  Sweep(
      "save",
      // The tree is the one that the file was saved from: same bytes again.
      [&] { return Save(file(), tree) == 1; }, treeBlocks);
  FreeDatabase(tree);
}

// A save through a dangling link creates the file that the link names
// before it writes: working memory that runs out at any request leaves no
// such file behind.
TEST_F(WorkingMemorySweepTest, SaveThroughADanglingLinkFailsCleanly) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: a save through a dangling symbolic link";
#endif
  const auto link = root_ / "link.cvc";
  const auto named = root_ / "named.cvc";
  std::filesystem::create_symlink("named.cvc", link);
  Config* tree = test::BuildTree(kTree);
  const std::int64_t treeBlocks = LiveBlocks();
  std::int64_t nth = 1;
  for (;; ++nth) {
    messages_.clear();
    CvcdbFailWorkingMemory(nth, 1);
    const std::int32_t saved = Save(link, tree);
    const std::int64_t fired = CvcdbFaultsFired();
    CvcdbFailWorkingMemory(0, 0);
    if (fired == 0) {
      EXPECT_EQ(saved, 1) << "nothing failed at request " << nth;
      break;
    }
    EXPECT_EQ(saved, 0) << "request " << nth;
    EXPECT_EQ(messages_, OutOfMemory(1)) << "request " << nth;
    EXPECT_FALSE(std::filesystem::exists(named)) << "request " << nth;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 2)
        << "request " << nth;
    EXPECT_EQ(LiveBlocks(), treeBlocks) << "request " << nth;
  }
  EXPECT_GT(nth, 1) << "the save takes working memory";
  EXPECT_EQ(test::ReadBytes(named), test::ReadBytes(file()));
  FreeDatabase(tree);
}

TEST_F(WorkingMemorySweepTest, DeviceDatabaseQueriesFailCleanly) {
  MakeFolder("\\windows");
  std::filesystem::copy_file(file(), HostPath("\\windows\\zrapps1.cvc"));
  std::filesystem::remove(file());
  for (std::int64_t nth = 1;; ++nth) {
    messages_.clear();
    CvcdbFailWorkingMemory(nth, 1);
    WideChar version[CVCDB_VERSION_TEXT_UNITS] = {0x7777, 0};
    WideChar suite[CVCDB_VERSION_TEXT_UNITS] = {0x7777, 0};
    const std::int32_t found = GetLatestVersionStr(1, version, suite);
    const std::int64_t fired = CvcdbFaultsFired();
    CvcdbFailWorkingMemory(0, 0);
    if (fired == 0) {
      EXPECT_EQ(found, 1);
      break;
    }
    EXPECT_EQ(found, 0) << "request " << nth;
    EXPECT_EQ(version[0], 0x7777) << "request " << nth;
    EXPECT_EQ(messages_, OutOfMemory(1)) << "request " << nth;
    EXPECT_EQ(LiveBlocks(), 0) << "request " << nth;
  }
}

}  // namespace
}  // namespace cvcdb

// ConvertConfiguration on a real database file in a temporary device root.
#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"

namespace cvcdb {
namespace {

using test::BuildTree;
using test::Describe;

// Store and Stored go through the null path, which stands for the file below \windows that file_
// names on the host. The folder has to exist before the first save.
class ConvertTest : public test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    MakeFolder("\\windows");
    file_ = HostPath("\\windows\\zrapps1.cvc");
  }
  void Store(const std::string& tree) {
    Config* configs = BuildTree(tree);
    ASSERT_EQ(SaveDatabase(nullptr, configs), 1);
    FreeDatabase(configs);
  }
  std::string Stored() {
    Config* configs = OpenDatabase(nullptr);
    const std::string text = Describe(configs);
    FreeDatabase(configs);
    return text;
  }
  std::filesystem::path file_;
};

TEST_F(ConvertTest, NoDatabaseGivesZero) {
  std::filesystem::remove(file_);
  EXPECT_EQ(ConvertConfiguration(1, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(ConvertTest, NothingMatchingLeavesTheFileUnwritten) {
  Store("a{(1 [x] [])}; b{(0x80000002 [] [])}");
  const auto bytes = test::ReadBytes(file_);
  // Equal bytes alone would not rule out a rewrite with the same content, so the modification time
  // is compared too; the pause makes a later write carry another time.
  const auto inode = std::filesystem::last_write_time(file_);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ConvertConfiguration(2, 9), 1);  // differs from 0x80000002 in bit 31
  EXPECT_EQ(test::ReadBytes(file_), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(file_), inode);
}

TEST_F(ConvertTest, ChangesEveryMatchAndReversesTheConfigs) {
  // Stored as a, b, c (saved once from c, b, a).
  Store("c{(1 [] [])}; b{(5 [p] [q]) (1:0x3 [r]#2 [])}; a{(1 [] []) (9 [] [])}");
  // A load gives the Configs in the reverse of their stored order: c, b, a goes in and a, b, c
  // comes out. The conversion loads a, b, c and writes that, so the next load starts with c.
  ASSERT_EQ(Stored(),
            "a{(0x1 [] []) (0x9 [] [])}; b{(0x5 [p] [q]) (0x1:0x3 [r]#2 [])}; c{(0x1 [] [])}");
  EXPECT_EQ(ConvertConfiguration(1, 9), 1);
  // A Config that already held 9 now holds two records of 9, not combined.
  EXPECT_EQ(Stored(),
            "c{(0x9 [] [])}; b{(0x5 [p] [q]) (0x9:0x3 [r]#2 [])}; a{(0x9 [] []) (0x9 [] [])}");
}

TEST_F(ConvertTest, SameIdentifierWithAMatchCountsAsAChange) {
  Store("b{(0x80000060 [] [])}; a{}");
  const auto before = test::ReadBytes(file_);
  EXPECT_EQ(ConvertConfiguration(0x80000060, 0x80000060), 1);
  EXPECT_NE(test::ReadBytes(file_), before) << "written back, hence reversed";
  // Store wrote b, a; the conversion loaded a, b and wrote that; this load turns it round to b, a
  // again.
  EXPECT_EQ(Stored(), "b{(0x80000060 [] [])}; a{}");
}

TEST_F(ConvertTest, AFailedSaveStillGivesOneAndKeepsTheFile) {
  Store("a{(1 [] [])}");
  const auto before = test::ReadBytes(file_);
  // Set after Store, which has to succeed. The result stays 1 although the file was not replaced,
  // so here the error box is what tells of the failure.
  CvcdbFailWrites(1);
  EXPECT_EQ(ConvertConfiguration(1, 2), 1);
  CvcdbFailWrites(0);
  EXPECT_EQ(messages_, std::vector<std::string>{test::kDiskFull});
  EXPECT_EQ(test::ReadBytes(file_), before);
}

// Each allocation of the call failed in turn: the file either holds the
// whole converted tree or stays as it was, never a tree that a failed
// allocation left a string or a record short of.
TEST_F(ConvertTest, AFailedAllocationNeverSavesAShortenedTree) {
  const std::string tree = "b{(1 [p,q,r] [s]) (2 [t] [u,v])}; a{(1 [w] [x]) (3 [] [y])}";
  Store(tree);
  const auto before = test::ReadBytes(file_);
  ASSERT_EQ(ConvertConfiguration(1, 9), 1);
  const auto whole = test::ReadBytes(file_);
  ASSERT_NE(whole, before);
  bool refused = false;
  for (std::int64_t nth = 1;; ++nth) {
    ASSERT_LT(nth, 1000) << "the failures never end";
    Store(tree);
    messages_.clear();
    CvcdbFailAllocation(nth, 0);
    const int32_t loaded = ConvertConfiguration(1, 9);
    const std::int64_t fired = CvcdbFaultsFired();
    CvcdbFailAllocation(0, 0);
    const auto after = test::ReadBytes(file_);
    if (fired == 0) {
      EXPECT_EQ(after, whole) << nth;
      break;
    }
    if (after == whole) continue;
    refused = refused || loaded == 1;
    EXPECT_EQ(after, before) << "a shortened tree was saved at allocation " << nth;
    // At most the load's or the save's own "Out of memory!!".
    EXPECT_LE(messages_.size(), 1u) << nth;
  }
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace cvcdb

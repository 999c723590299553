// The device services of every platform, and the fault injection that tests
// drive them with.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/device_services.h"
#include "test_support.h"

namespace cvcdb::platform {
namespace {

using test::W;

TEST(Heap, FailsTheNthAllocationOnceOrFromThenOn) {
  const std::int64_t live = CvcdbCountLiveBlocks();
  // The first argument counts allocations from this call on, the second says whether the later
  // ones fail too: with 2 and 0 just the second of the three fails.
  CvcdbFailAllocation(2, 0);
  void* first = HeapAllocate(8);
  void* second = HeapAllocate(8);
  void* third = HeapAllocate(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(CvcdbCountLiveBlocks(), live + 2);
  HeapRelease(first);
  HeapRelease(third);

  // Counting starts anew: one block is granted, then the five requests of the loop fail, until 0
  // and 0 lift the fault.
  CvcdbFailAllocation(2, 1);
  void* kept = HeapAllocate(1);
  EXPECT_NE(kept, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(HeapAllocate(1), nullptr);
  CvcdbFailAllocation(0, 0);
  void* again = HeapAllocate(0);  // a zero-byte request still yields a block
  EXPECT_NE(again, nullptr);
  HeapRelease(kept);
  HeapRelease(again);
  // Releasing null has to leave the count as it is.
  HeapRelease(nullptr);
  EXPECT_EQ(CvcdbCountLiveBlocks(), live);
}

TEST(Heap, CountsStayExactUnderThreads) {
  CVCDB_SKIP_ON_WASM("no threads");
  const std::int64_t live = CvcdbCountLiveBlocks();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      // Each of the four threads makes 2000 pairs; one lost update of the counter would leave the
      // total off.
      for (int i = 0; i < 2000; ++i) HeapRelease(HeapAllocate(16));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(CvcdbCountLiveBlocks(), live);
}

class DeviceServicesTest : public test::DeviceTest {};

TEST_F(DeviceServicesTest, ErrorBoxGoesToTheSinkWithTheCaptionError) {
  ShowErrorBox(W("Out of memory!!").c_str());
  EXPECT_EQ(messages_, std::vector<std::string>{test::kOutOfMemory});
}

TEST_F(DeviceServicesTest, FolderProbeAnswersBelowTheDeviceRoot) {
  EXPECT_FALSE(FolderExists(W("\\IPSM\\windows").c_str()));
  MakeFolder("\\IPSM\\windows");
  EXPECT_TRUE(FolderExists(W("\\IPSM\\windows").c_str()));
  EXPECT_FALSE(FolderExists(W("\\Storage\\windows").c_str()));
}

TEST_F(DeviceServicesTest, ReplacerLeavesTheTargetUntilCommitAndNoStrayFile) {
  const auto target = root_ / "db";
  test::WriteBytes(target, {1, 2, 3});
  {
    // The block ends the replacer's life without Commit, which has to drop the new bytes and the
    // file that held them.
    FileReplacer replacer(W(target.string()).c_str());
    ASSERT_TRUE(replacer.IsOpen());
    const std::uint8_t data[] = {9, 9};
    ASSERT_TRUE(replacer.Write(data, sizeof data));
    EXPECT_EQ(test::ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
  }  // dropped without Commit
  EXPECT_EQ(test::ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
  // One entry in the folder means the target alone, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);

  FileReplacer replacer(W(target.string()).c_str());
  const std::uint8_t data[] = {7};
  ASSERT_TRUE(replacer.Write(data, 1));
  // The replacer is still alive during the checks below, so they see the work of Commit and not of
  // the destructor.
  EXPECT_EQ(replacer.Commit(), FileReplacer::CommitResult::kDone);
  EXPECT_EQ(test::ReadBytes(target), std::vector<std::uint8_t>{7});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);
}

}  // namespace
}  // namespace cvcdb::platform

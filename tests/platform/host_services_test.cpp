// The host's device services and the hooks that tests drive them with.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/device_services.h"
#include "platform/host/device_root.h"
#include "platform/host/utf8.h"
#include "test_support.h"

namespace cvcdb::platform {
namespace {

using test::W;

TEST(DeviceRoot, DevicePathsLieBelowTheRootAndHostPathsStand) {
  SetDeviceRoot("/tmp/device/");
  EXPECT_EQ(host::ResolvePath(W("\\IPSM\\windows\\zrapps1.cvc").c_str()),
            "/tmp/device/IPSM/windows/zrapps1.cvc");
  EXPECT_EQ(host::ResolvePath(W("relative\\name").c_str()), "relative\\name");
  EXPECT_EQ(host::ResolvePath(W("/abs/file").c_str()), "/abs/file");
  SetDeviceRoot("");
  EXPECT_EQ(host::ResolvePath(W("\\windows").c_str()), "/windows");
  SetDeviceRoot(nullptr);
  EXPECT_EQ(host::ResolvePath(W("\\windows").c_str()), "/windows");
}

TEST(Utf8, ConvertsPairsAndReplacesLoneSurrogates) {
  const WideChar text[] = {u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(host::ToUtf8(text),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(host::ToUtf8(nullptr), "");
}

TEST(Heap, FailsTheNthAllocationOnceOrFromThenOn) {
  const std::int64_t live = CountLiveBlocks();
  FailAllocation(2, 0);
  void* first = HeapAllocate(8);
  void* second = HeapAllocate(8);
  void* third = HeapAllocate(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(CountLiveBlocks(), live + 2);
  HeapRelease(first);
  HeapRelease(third);

  FailAllocation(2, 1);
  void* kept = HeapAllocate(1);
  EXPECT_NE(kept, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(HeapAllocate(1), nullptr);
  FailAllocation(0, 0);
  void* again = HeapAllocate(0);  // a zero-byte request still yields a block
  EXPECT_NE(again, nullptr);
  HeapRelease(kept);
  HeapRelease(again);
  HeapRelease(nullptr);
  EXPECT_EQ(CountLiveBlocks(), live);
}

TEST(Heap, CountsStayExactUnderThreads) {
  const std::int64_t live = CountLiveBlocks();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) HeapRelease(HeapAllocate(16));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(CountLiveBlocks(), live);
}

class ErrorBoxTest : public test::DeviceTest {};

TEST_F(ErrorBoxTest, GoesToTheSinkWithTheCaptionError) {
  ShowErrorBox(W("Out of memory!!").c_str());
  EXPECT_EQ(messages_, std::vector<std::string>{test::kOutOfMemory});
}

TEST_F(ErrorBoxTest, WithoutASinkPrintsOneLineOnStderr) {
  SetErrorBoxSink(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  ShowErrorBox(W("Run out of disk space!!").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Run out of disk space!!\n");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ErrorBoxTest, FolderProbeAnswersBelowTheDeviceRoot) {
  EXPECT_FALSE(FolderExists(W("\\IPSM\\windows").c_str()));
  MakeFolder("\\IPSM\\windows");
  EXPECT_TRUE(FolderExists(W("\\IPSM\\windows").c_str()));
  EXPECT_FALSE(FolderExists(W("\\Storage\\windows").c_str()));
}

TEST_F(ErrorBoxTest, ReplacerLeavesTheTargetUntilCommitAndNoStrayFile) {
  const auto target = root_ / "db";
  test::WriteBytes(target, {1, 2, 3});
  {
    FileReplacer replacer(W(target.string()).c_str());
    ASSERT_TRUE(replacer.IsOpen());
    const std::uint8_t data[] = {9, 9};
    ASSERT_TRUE(replacer.Write(data, sizeof data));
    EXPECT_EQ(test::ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
  }  // dropped without Commit
  EXPECT_EQ(test::ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);

  FileReplacer replacer(W(target.string()).c_str());
  const std::uint8_t data[] = {7};
  ASSERT_TRUE(replacer.Write(data, 1));
  EXPECT_EQ(replacer.Commit(), FileReplacer::CommitResult::kDone);
  EXPECT_EQ(test::ReadBytes(target), std::vector<std::uint8_t>{7});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);
}

}  // namespace
}  // namespace cvcdb::platform

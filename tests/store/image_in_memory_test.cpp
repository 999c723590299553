// The in-memory load and save: the same bytes and the same tree as through a
// file, the same refusals, and every failed allocation made known.
#include <gtest/gtest.h>

#include <cerrno>

#include "test_support.h"

namespace cvcdb {
namespace {

class ImageInMemoryTest : public test::DeviceTest {};

TEST_F(ImageInMemoryTest, BytesAndFilesAgree) {
  Config* tree = test::BuildTree("a{(1 [x] [])}; b{(0x2:0x9 [y,z]#3 [w])}; c{}");
  ASSERT_EQ(Save(root_ / "db.cvc", tree), 1);
  std::size_t size = 0;
  void* image = CvcdbImageOf(tree, &size);
  ASSERT_NE(image, nullptr);
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + size), test::ReadBytes(root_ / "db.cvc"));

  Config* fromBytes = CvcdbLoadImage(image, size);
  Config* fromFile = Load(root_ / "db.cvc");
  EXPECT_EQ(test::Describe(fromBytes), test::Describe(fromFile));
  EXPECT_EQ(test::Describe(fromBytes), "c{}; b{(0x2:0x9 [y,z]#3 [w])}; a{(0x1 [x] [])}");
  CvcdbFreeImage(image);
  FreeDatabase(fromBytes);
  FreeDatabase(fromFile);
  FreeDatabase(tree);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ImageInMemoryTest, RefusesWhatTheLoaderRefuses) {
  const std::vector<std::uint8_t> worked = test::WorkedExampleImage();
  std::vector<std::uint8_t> pointsOutside = worked;
  pointsOutside[4] = 0xF0;  // the name slot of the Config, past the end
  EXPECT_EQ(CvcdbLoadImage(worked.data(), 11), nullptr) << "shorter than a Config block";
  EXPECT_EQ(CvcdbLoadImage(pointsOutside.data(), pointsOutside.size()), nullptr);
  EXPECT_EQ(CvcdbLoadImage(nullptr, 72), nullptr);
  Config* loaded = CvcdbLoadImage(worked.data(), worked.size());
  EXPECT_EQ(test::Describe(loaded), "10{(0x10 [ab] [])}");
  FreeDatabase(loaded);

  std::size_t size = 99;
  errno = 0;
  EXPECT_EQ(CvcdbImageOf(nullptr, &size), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(size, 0u);
  CvcdbFreeImage(nullptr);
}

// A load from bytes allocates as a load from a file does, less the file's
// buffer: a tree of "a{(1 [x] [])}; b{(2 [y,z] [w])}" takes 14 blocks. Each
// failing allocation is counted for the calling thread, also where the load
// goes on without a word and hands back a tree shorter than the image.
TEST_F(ImageInMemoryTest, EveryFailedAllocationIsCounted) {
  Config* tree = test::BuildTree("a{(1 [x] [])}; b{(2 [y,z] [w])}");
  std::size_t size = 0;
  void* image = CvcdbImageOf(tree, &size);
  FreeDatabase(tree);
  ASSERT_NE(image, nullptr);
  const std::string whole = "b{(0x2 [y,z] [w])}; a{(0x1 [x] [])}";
  int partialTrees = 0;
  for (std::int64_t nth = 1; nth <= 15; ++nth) {
    CvcdbTakeAllocationFailures();
    CvcdbFailAllocation(nth, 0);
    Config* loaded = CvcdbLoadImage(image, size);
    const std::int64_t fired = CvcdbFaultsFired();
    CvcdbFailAllocation(0, 0);
    EXPECT_EQ(CvcdbTakeAllocationFailures(), fired) << "allocation " << nth;
    EXPECT_EQ(CvcdbTakeAllocationFailures(), 0) << "the count starts again";
    EXPECT_EQ(fired, nth <= 14 ? 1 : 0) << "allocation " << nth;
    if (loaded != nullptr && fired != 0) ++partialTrees;
    if (fired == 0) {
      EXPECT_EQ(test::Describe(loaded), whole);
    }
    FreeDatabase(loaded);
  }
  EXPECT_GT(partialTrees, 0) << "some failures leave a tree that is not null";
  CvcdbFreeImage(image);
  messages_.clear();
  EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(ImageInMemoryTest, AnImageThatCannotBeAllocatedSaysSo) {
  Config* tree = test::BuildTree("a{(1 [x] [])}");
  std::size_t size = 99;
  CvcdbFailAllocation(1, 0);
  errno = 0;
  EXPECT_EQ(CvcdbImageOf(tree, &size), nullptr);
  CvcdbFailAllocation(0, 0);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(messages_, std::vector<std::string>{test::kOutOfMemory});
  FreeDatabase(tree);
}

}  // namespace
}  // namespace cvcdb

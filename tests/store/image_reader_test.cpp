// In the writer's layout the loader reads each string's length from where
// its slot ends: the tree is the one that scanning for every terminator
// gives, whatever the last piece of the image is.
#include <gtest/gtest.h>

#include "store/image_reader.h"
#include "store/image_verifier.h"
#include "test_support.h"

namespace cvcdb {
namespace {

struct SlotCase {
  const char* tree;
  std::size_t trailingBytes;  // nonzero bytes after the last piece
};

const SlotCase kSlotCases[] = {
    {"a{}", 0},
    {"{}", 0},
    {"5.2.1059.0{(1 [] [])}", 0},
    {"a{(1 [x] [])}; b{}", 0},
    {"a{}; b{(2 [] [yy])}", 0},
    {"a{(1 [x,yy,zzz] [w])}; b{(2:0x7 [p,q,r]#2 [s]#5) (3 [] [t,u])}; c{}", 0},
    {"a{(1 [,x,] [])}; b{(2 [~] [~,v])}", 0},
    {"a{(1 [x] [y])}", 8},
    {"a{}; b{}", 6},
};

class ImageReaderTest : public test::DeviceTest {};

TEST_F(ImageReaderTest, LengthsFromSlotEndsAreTheScannedLengths) {
  for (const SlotCase& c : kSlotCases) {
    Config* tree = test::BuildTree(c.tree);
    ASSERT_EQ(Save(root_ / "db.cvc", tree), 1);
    FreeDatabase(tree);
    std::vector<std::uint8_t> bytes = test::ReadBytes(root_ / "db.cvc");
    bytes.insert(bytes.end(), c.trailingBytes, 0x41);
    const std::span<const std::uint8_t> image(bytes);
    ASSERT_EQ(CheckImage(image), ImageShape::kWriterLayout) << c.tree;
    Config* scanned = BuildTreeFromImage(image, ImageShape::kOther);
    Config* fromSlots = BuildTreeFromImage(image, ImageShape::kWriterLayout);
    EXPECT_EQ(test::Describe(fromSlots), test::Describe(scanned)) << c.tree;
    FreeDatabase(scanned);
    FreeDatabase(fromSlots);
  }
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace cvcdb
